#pragma once

// The games found on the local network: one row per game, by name, sorted,
// with the address and port to join it at.
//
// A game is seen once per network interface and IP protocol it is announced
// on; each sighting ("instance") is resolved to an address on its own. A game
// is listed once, under its name, while at least one of its instances is
// resolved, and it is joined by the best of their addresses: IPv4 first, then
// a routable IPv6 address, then an IPv6 link-local one with its interface
// ("fe80::1%eth0").
//
// What the network announces is untrusted: at most MaxInstances instances are
// kept; further ones are ignored until some have gone. An instance that
// resolves to an address no game can be joined at (unspecified, multicast,
// broadcast) is not a game. A name is shown as a label (GameLabel) that no
// control or format character can break, reverse or hide; games whose labels
// would look the same are told apart by their address (and port) beside
// them. A game is looked up by the label it is shown under.

#include <QAbstractListModel>
#include <QHostAddress>
#include <QString>

#include <optional>
#include <vector>

namespace zentavo {

struct FoundGame {
    QString name; // as announced: "alice on laptop"
    QString host; // the address to join: "192.168.1.5", "fe80::1%eth0"
    quint16 port = 0;
};

// Text from another machine as it can be shown on one line, in a list or on a
// terminal: control, format and separator characters (newline, escape, bell,
// bidi overrides, zero-width spaces...) written out as escapes ("\n",
// "\u001B", "\u202E").
QString OneLineText(const QString &text);

// A name as it is listed: OneLineText, blanks at either end left out.
QString GameLabel(const QString &name);

// Whether games can be joined at `address`: not null, unspecified, multicast
// or broadcast.
bool IsJoinableAddress(const QHostAddress &address);

class FoundGames final : public QAbstractListModel {
    Q_OBJECT
public:
    // The label is the display and edit role; these give the rest.
    enum Role { HostRole = Qt::UserRole + 1, PortRole };

    // Where an instance was seen: the interface index and the protocol
    // (Avahi's numbers: the protocol of the announcement, not of its address).
    struct Where {
        int interfaceIndex = 0;
        int protocol = 0;
        friend bool operator==(const Where &, const Where &) = default;
    };

    static constexpr std::size_t MaxInstances = 256;

    explicit FoundGames(QObject *parent = nullptr);
    ~FoundGames() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // The game listed under `label`, if any.
    [[nodiscard]] std::optional<FoundGame> find(const QString &label) const;

    // An instance of `name` seen at `where` was resolved to `address` and
    // `port` (again, perhaps with other values).
    void resolved(const QString &name, Where where, const QHostAddress &address, quint16 port);
    // That instance is no longer announced, or no longer resolves.
    void lost(const QString &name, Where where);
    // Every game goes (the browsing stopped, or the daemon went away).
    void clear();

private:
    struct Instance {
        Where where;
        QHostAddress address;
        quint16 port = 0;
    };
    struct Game {
        QString name;
        std::vector<Instance> instances; // in the order they were resolved
        QString label;                   // as shown
    };

    // Brings every label up to date, telling which have changed.
    void relabel();

    // The instance whose address is joined.
    static const Instance &best(const Game &game);
    // The row of `name`, or where it would be inserted.
    [[nodiscard]] std::vector<Game>::const_iterator lowerBound(const QString &name) const;

    std::vector<Game> m_games; // sorted by name
    std::size_t m_instances = 0;
};

} // namespace zentavo
