#include "play/computeropponent.h"

#include "computer/computerguest.h"
#include "computer/computerhost.h"
#include "play/form1.h"
#include "ui/panel.h"

#include <QPushButton>
#include <QRandomGenerator>

namespace zentavo {

namespace {

// Sets a value for the length of a call, and back after it, however it ends.
template <typename Value>
class Borrowed {
public:
    Borrowed(Value &place, Value value) : m_place(place), m_saved(std::exchange(place, value)) {}
    ~Borrowed() { m_place = std::move(m_saved); }
    Borrowed(const Borrowed &) = delete;
    Borrowed &operator=(const Borrowed &) = delete;

private:
    Value &m_place;
    Value m_saved;
};

const QString Loopback = QStringLiteral("127.0.0.1");

std::uint64_t freshSeed()
{
    return QRandomGenerator::global()->generate64();
}

} // namespace

ComputerOpponent::ComputerOpponent(TForm1 &window) : QObject(&window), m_window(window) {}

ComputerOpponent::~ComputerOpponent() = default;

void ComputerOpponent::start(const ComputerChoice &choice)
{
    stop();
    if (choice.youMoveFirst)
        hostForComputer(choice.level);
    else
        joinComputer(choice.level);
}

void ComputerOpponent::stop()
{
    delete m_peer.data();
}

// The player moves first, so the window hosts, as after Create Server, on a
// port of loopback that only this process is told; the computer joins it.
void ComputerOpponent::hostForComputer(int level)
{
    if (!m_window.ClientSocket1->Active())
        m_window.ClientSocket1->SetActive(false); // an attempt to join gives way
    TServerSocket &server = *m_window.ServerSocket1;
    m_window.Button1->setText(QStringLiteral("Close Server"));
    m_window.SetGamePanel(QStringLiteral("Waiting Player"));
    {
        const Borrowed address(server.Address, QHostAddress(QHostAddress::LocalHost));
        const Borrowed port(server.Port, quint16{0});
        server.SetActive(true);
    }
    auto *guest = new ComputerGuest(level, freshSeed(), this);
    m_peer = guest;
    connect(guest, &ComputerGuest::ended, guest, &QObject::deleteLater);
    guest->join(Loopback, server.ListeningPort());
}

// The computer moves first, so it hosts, on loopback alone; the window joins
// it as after Join Server.
void ComputerOpponent::joinComputer(int level)
{
    auto *host = new ComputerHost(level, freshSeed(), this);
    m_peer = host;
    connect(host, &ComputerHost::guestLeft, host, &QObject::deleteLater);
    host->listen(QHostAddress::LocalHost, 0);

    TClientSocket &client = *m_window.ClientSocket1;
    client.Host = Loopback;
    {
        // An address needs no lookup: the attempt starts, on this port, inside SetActive.
        const Borrowed port(client.Port, host->port());
        client.SetActive(true);
    }
    m_window.Button2->setText(QStringLiteral("Disconnect"));
}

} // namespace zentavo
