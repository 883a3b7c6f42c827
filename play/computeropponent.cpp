#include "play/computeropponent.h"

#include "computer/computerguest.h"
#include "computer/computerhost.h"
#include "computer/computerplayer.h"
#include "play/form1.h"

#include <QRandomGenerator>

namespace zentavo {

namespace {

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
    m_level = choice.level;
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
    m_window.host({QHostAddress::LocalHost, 0});
    auto *guest = new ComputerGuest(level, freshSeed(), this);
    guest->player().setPause(ComputerPlayer::WindowPause);
    m_peer = guest;
    connect(guest, &ComputerGuest::ended, guest, &QObject::deleteLater);
    guest->join(Loopback, m_window.ServerSocket1->ListeningPort());
}

// The computer moves first, so it hosts, on loopback alone; the window joins
// it as after Join Server (an address needs no lookup: the attempt starts at
// once).
void ComputerOpponent::joinComputer(int level)
{
    auto *host = new ComputerHost(level, freshSeed(), this);
    host->player().setPause(ComputerPlayer::WindowPause);
    m_peer = host;
    connect(host, &ComputerHost::guestLeft, host, &QObject::deleteLater);
    host->listen(QHostAddress::LocalHost, 0);
    m_window.join({Loopback, host->port()});
}

} // namespace zentavo
