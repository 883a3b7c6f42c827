// The list of games found: one row per name however many times a game is
// seen, the address it is joined at, its order, and its bound. Every case runs
// under QAbstractItemModelTester, which checks each change the list signals.

#include "net/foundgames.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace zentavo;

namespace {

using Where = FoundGames::Where;
// Four distinct places where a name can be seen. Those on the same interface share the first
// number, and those of the same IP version the second, so one name can have up to four instances
// in these tests.
constexpr Where Eth0IPv4{2, 0};
constexpr Where Eth0IPv6{2, 1};
constexpr Where Wlan0IPv4{3, 0};
constexpr Where Wlan0IPv6{3, 1};

// Names come back in row order, so comparing the result with a list checks the sorting and the row
// count as well.
QStringList names(const FoundGames &games)
{
    QStringList listed;
    for (int row = 0; row < games.rowCount(); ++row)
        listed << games.index(row).data().toString();
    return listed;
}

// A list with its tester, which fails the test on any inconsistent signal.
struct Checked {
    // Must stay before the tester, which is given its address: members are built in this order and
    // destroyed in reverse, so the tester never outlives the list it watches.
    FoundGames games;
    QAbstractItemModelTester tester{&games, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

// Each test builds its own list, so none depends on what ran before it. A slot ending in _data
// fills the table for the test of the same name, which runs once for each row.
class TestFoundGames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listedOnceResolved();
    void oneRowPerNameUntilItsLastInstanceGoes();
    void joinedAtTheBestAddress_data();
    void joinedAtTheBestAddress();
    void resolvedAgainChangesTheRow();
    void unusableResolutionIsLost();
    void unjoinableAddressIsNoGame_data();
    void unjoinableAddressIsNoGame();
    void labelsShowEveryCharacter_data();
    void labelsShowEveryCharacter();
    void lookalikesToldApart();
    void lookalikesAtALinkLocalAddress();
    void sortedByName();
    void clearedAndFilledAgain();
    void boundedByMaxInstances();
};

void TestFoundGames::listedOnceResolved()
{
    Checked c;
    QVERIFY(!c.games.find(QStringLiteral("alice on laptop")));
    c.games.resolved(QStringLiteral("alice on laptop"), Eth0IPv4,
                     QHostAddress(QStringLiteral("192.168.1.5")), 8888);

    QCOMPARE(c.games.rowCount(), 1);
    const QModelIndex row = c.games.index(0);
    QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("alice on laptop"));
    QCOMPARE(row.data(Qt::EditRole).toString(),
             QStringLiteral("alice on laptop")); // what a completer puts in a field
    QCOMPARE(row.data(FoundGames::HostRole).toString(), QStringLiteral("192.168.1.5"));
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("192.168.1.5"));
    QCOMPARE(row.data(FoundGames::PortRole).toUInt(), 8888u);

    const auto game = c.games.find(QStringLiteral("alice on laptop"));
    QVERIFY(game);
    QCOMPARE(game->name, QStringLiteral("alice on laptop"));
    QCOMPARE(game->host, QStringLiteral("192.168.1.5"));
    QCOMPARE(game->port, quint16{8888});
    QVERIFY(!c.games.find(QStringLiteral("Alice on laptop"))); // names are exact
}

void TestFoundGames::oneRowPerNameUntilItsLastInstanceGoes()
{
    Checked c;
    const QString name = QStringLiteral("bob on desk");
    c.games.resolved(name, Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.2")), 8888);
    c.games.resolved(name, Eth0IPv6, QHostAddress(QStringLiteral("fe80::2%eth0")), 8888);
    c.games.resolved(name, Wlan0IPv4, QHostAddress(QStringLiteral("10.1.0.2")), 8888);
    QCOMPARE(names(c.games), QStringList{name});

    c.games.lost(name, Eth0IPv4);
    QCOMPARE(c.games.rowCount(), 1);
    QCOMPARE(c.games.find(name)->host, QStringLiteral("10.1.0.2"));
    c.games.lost(name, Wlan0IPv6); // never seen there: nothing happens
    c.games.lost(QStringLiteral("nobody"), Eth0IPv4);
    QCOMPARE(c.games.rowCount(), 1);
    c.games.lost(name, Wlan0IPv4);
    QCOMPARE(c.games.find(name)->host, QStringLiteral("fe80::2%eth0"));

    // Made after the earlier losses, so it counts just the removal caused by the last instance
    // going.
    QSignalSpy removed(&c.games, &QAbstractItemModel::rowsRemoved);
    c.games.lost(name, Eth0IPv6);
    QCOMPARE(c.games.rowCount(), 0);
    QCOMPARE(removed.size(), 1);
    QVERIFY(!c.games.find(name));
}

void TestFoundGames::joinedAtTheBestAddress_data()
{
    QTest::addColumn<QStringList>("addresses"); // in the order resolved, one instance each
    QTest::addColumn<QString>("joined");

    // The best address comes last here, so a list that kept the first one it saw would fail.
    QTest::newRow("IPv4 first") << QStringList{"fe80::1%eth0", "fd00::2", "192.168.1.5"}
                                << "192.168.1.5";
    QTest::newRow("then a routable IPv6") << QStringList{"fe80::1%eth0", "fd00::2"} << "fd00::2";
    QTest::newRow("then link-local, with its interface")
        << QStringList{"fe80::1%eth0"} << "fe80::1%eth0";
    QTest::newRow("the first resolved of equals")
        << QStringList{"10.0.0.1", "10.0.0.2"} << "10.0.0.1";
}

void TestFoundGames::joinedAtTheBestAddress()
{
    QFETCH(QStringList, addresses);
    const std::array<Where, 4> places{Eth0IPv6, Eth0IPv4, Wlan0IPv6, Wlan0IPv4};
    // The loop takes places by the same index, so a row with more than four addresses would read
    // past the array.
    QVERIFY(std::size_t(addresses.size()) <= places.size());

    Checked c;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        c.games.resolved(QStringLiteral("carol"), places[std::size_t(i)],
                         QHostAddress(addresses[i]), 8888);
    QCOMPARE(c.games.rowCount(), 1);
    QTEST(c.games.find(QStringLiteral("carol"))->host, "joined");
    QTEST(c.games.index(0).data(FoundGames::HostRole).toString(), "joined");
}

void TestFoundGames::resolvedAgainChangesTheRow()
{
    Checked c;
    c.games.resolved(QStringLiteral("dave"), Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.4")),
                     8888);
    QSignalSpy changed(&c.games, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&c.games, &QAbstractItemModel::rowsInserted);
    // The same name at the same place replaces the earlier instance: the new address and port are
    // announced together in one dataChanged, with no new row.
    c.games.resolved(QStringLiteral("dave"), Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.40")),
                     9999);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(c.games.find(QStringLiteral("dave"))->host, QStringLiteral("10.0.0.40"));
    QCOMPARE(c.games.find(QStringLiteral("dave"))->port, quint16{9999});
}

// A resolution without an address or a port (say, an IPv6 link-local address
// whose interface is unknown) takes that instance off the list.
void TestFoundGames::unusableResolutionIsLost()
{
    Checked c;
    c.games.resolved(QStringLiteral("erin"), Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.5")),
                     8888);
    c.games.resolved(QStringLiteral("erin"), Eth0IPv4, QHostAddress(), 8888);
    QCOMPARE(c.games.rowCount(), 0);
    // The list is already empty, so this checks the other half: a good address with port 0 adds no
    // row.
    c.games.resolved(QStringLiteral("erin"), Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.5")), 0);
    QCOMPARE(c.games.rowCount(), 0);
}

void TestFoundGames::unjoinableAddressIsNoGame_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("0.0.0.0") << QStringLiteral("0.0.0.0");
    QTest::newRow("::") << QStringLiteral("::");
    QTest::newRow("IPv4 multicast") << QStringLiteral("224.0.0.251");
    QTest::newRow("IPv6 multicast") << QStringLiteral("ff02::fb");
    QTest::newRow("broadcast") << QStringLiteral("255.255.255.255");
    // The IPv4 address inside the mapped form has to be looked at: as an IPv6 address this differs
    // from ::, so comparing with that alone would let it through.
    QTest::newRow("0.0.0.0 mapped to IPv6") << QStringLiteral("::ffff:0.0.0.0");
}

// Resolved to an address no game can be joined at: not listed, and a game
// listed before that goes.
void TestFoundGames::unjoinableAddressIsNoGame()
{
    QFETCH(QString, address);
    Checked c;
    c.games.resolved(QStringLiteral("trap"), Eth0IPv4, QHostAddress(address), 8888);
    QCOMPARE(c.games.rowCount(), 0);
    c.games.resolved(QStringLiteral("erin"), Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.5")),
                     8888);
    c.games.resolved(QStringLiteral("erin"), Eth0IPv4, QHostAddress(address), 8888);
    QCOMPARE(c.games.rowCount(), 0);
}

void TestFoundGames::labelsShowEveryCharacter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("plain") << QStringLiteral("alice on laptop")
                           << QStringLiteral("alice on laptop");
    // Escaping is for characters that do not show or that break the line, not for whatever lies
    // outside ASCII.
    QTest::newRow("accents and CJK stay")
        << QStringLiteral("zoë on 笔记本") << QStringLiteral("zoë on 笔记本");
    QTest::newRow("newline") << QStringLiteral("two\nrows") << QStringLiteral("two\\nrows");
    QTest::newRow("tab and carriage return")
        << QStringLiteral("a\tb\rc") << QStringLiteral("a\\tb\\rc");
    // Left as it is, this character would make the text after it display from right to left, so
    // the name could pass for another.
    QTest::newRow("bidi override")
        << QStringLiteral("\u202Etxt evil") << QStringLiteral("\\u202Etxt evil");
    QTest::newRow("zero-width space")
        << QStringLiteral("alice\u200B on laptop") << QStringLiteral("alice\\u200B on laptop");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
    QTest::newRow("escape and NUL")
        << QString::fromUtf8("a\x1b[2Jb\0c", 8) << QStringLiteral("a\\u001B[2Jb\\u0000c");
    QTest::newRow("blanks at either end")
        << QStringLiteral("  bob on desk  ") << QStringLiteral("bob on desk");
}

// What the list shows of a name: one line, in its own order, nothing hidden;
// and the game is found again by what is shown.
void TestFoundGames::labelsShowEveryCharacter()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(GameLabel(name), label);
    Checked c;
    c.games.resolved(name, Eth0IPv4, QHostAddress(QStringLiteral("10.0.0.5")), 8888);
    QCOMPARE(names(c.games), QStringList{label});
    const auto game = c.games.find(label);
    QVERIFY(game);
    // The name kept is the one announced, not the label, so "  bob on desk  " keeps its blanks
    // although the list shows none at the ends.
    QCOMPARE(game->name, name);
}

// Names that would look the same in the list get the address beside them,
// and the port too where that is the same; each label finds its own game.
void TestFoundGames::lookalikesToldApart()
{
    Checked c;
    const QHostAddress first(QStringLiteral("10.0.0.5"));
    const QHostAddress second(QStringLiteral("10.0.0.6"));
    c.games.resolved(QStringLiteral("alice on laptop"), Eth0IPv4, first, 8888);
    QCOMPARE(names(c.games), QStringList{"alice on laptop"});
    // The label of a row already listed changes too: the first game, shown plain so far, gets its
    // address and port once the others look like it.
    c.games.resolved(QStringLiteral("alice on laptop "), Eth0IPv4, second, 8888);
    c.games.resolved(QStringLiteral("alice  on laptop"), Eth0IPv4, first, 8889);
    const QStringList shown = names(c.games);
    QCOMPARE(shown.size(), 3);
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 3);
    QVERIFY(shown.contains(QStringLiteral("alice on laptop (10.0.0.6)")));
    QVERIFY(shown.contains(QStringLiteral("alice on laptop (10.0.0.5, port 8888)")));
    QVERIFY(shown.contains(QStringLiteral("alice  on laptop (10.0.0.5, port 8889)")));
    QCOMPARE(c.games.find(QStringLiteral("alice on laptop (10.0.0.6)"))->name,
             QStringLiteral("alice on laptop "));
    QCOMPARE(c.games.find(QStringLiteral("alice  on laptop (10.0.0.5, port 8889)"))->port,
             quint16{8889});

    // Alone again, a name is shown as it is.
    c.games.lost(QStringLiteral("alice on laptop "), Eth0IPv4);
    // With this the second lookalike is gone too, and the remaining label must be rebuilt without
    // its address and port.
    c.games.lost(QStringLiteral("alice  on laptop"), Eth0IPv4);
    QCOMPARE(names(c.games), QStringList{"alice on laptop"});
}

// A link-local address with a numeric scope ("%1") is shown as it is, not
// read as a placeholder for the port.
void TestFoundGames::lookalikesAtALinkLocalAddress()
{
    Checked c;
    const QHostAddress address(QStringLiteral("fe80::1%1"));
    QCOMPARE(address.toString(), QStringLiteral("fe80::1%1"));
    // Both games share the address, so their labels need the port. Filling it in with a second
    // arg() on text that already holds the address would replace the %1 of the scope: fe80::1%1
    // would become fe80::18888.
    c.games.resolved(QStringLiteral("alice on laptop"), Eth0IPv6, address, 8888);
    c.games.resolved(QStringLiteral("alice on laptop "), Eth0IPv6, address, 8889);
    const QStringList shown = names(c.games);
    QVERIFY2(shown.contains(QStringLiteral("alice on laptop (fe80::1%1, port 8888)")),
             qPrintable(shown.join(u'|')));
    QVERIFY2(shown.contains(QStringLiteral("alice on laptop (fe80::1%1, port 8889)")),
             qPrintable(shown.join(u'|')));
}

void TestFoundGames::sortedByName()
{
    Checked c;
    const QHostAddress address(QStringLiteral("10.0.0.9"));
    // Added out of order, at one address and port. Sorting ignores case first, or Alice and Bob #2
    // would come before aaron; names equal but for case are still two games, the capital first.
    for (const char *name : {"bob", "carol", "Alice", "alice", "Bob #2", "aaron"})
        c.games.resolved(QString::fromLatin1(name), Eth0IPv4, address, 8888);
    QCOMPARE(names(c.games), (QStringList{"aaron", "Alice", "alice", "bob", "Bob #2", "carol"}));
    c.games.lost(QStringLiteral("alice"), Eth0IPv4);
    QCOMPARE(names(c.games), (QStringList{"aaron", "Alice", "bob", "Bob #2", "carol"}));
}

void TestFoundGames::clearedAndFilledAgain()
{
    Checked c;
    const QHostAddress address(QStringLiteral("10.0.0.9"));
    c.games.clear(); // empty: harmless
    for (const char *name : {"x", "y"})
        c.games.resolved(QString::fromLatin1(name), Eth0IPv4, address, 8888);
    c.games.clear();
    QCOMPARE(c.games.rowCount(), 0);
    QVERIFY(!c.games.find(QStringLiteral("x")));
    // y was known before clear(), which must have forgotten its instance as well as its row, or
    // this would not insert a row again.
    c.games.resolved(QStringLiteral("y"), Eth0IPv4, address, 8888);
    QCOMPARE(names(c.games), QStringList{"y"});
}

// Whatever the network announces, the list stays bounded: instances beyond
// the bound are not kept, and there is room again once some have gone.
void TestFoundGames::boundedByMaxInstances()
{
    Checked c;
    const QHostAddress address(QStringLiteral("10.0.0.9"));
    // Pads the number with zeros to four digits: game(7) is "game 0007".
    const auto game = [](std::size_t i) {
        return QStringLiteral("game %1").arg(i, 4, 10, QLatin1Char('0'));
    };
    // One instance for each name, so rows and instances are equal in number when the bound is
    // reached.
    for (std::size_t i = 0; i < FoundGames::MaxInstances; ++i)
        c.games.resolved(game(i), Eth0IPv4, address, 8888);
    QCOMPARE(std::size_t(c.games.rowCount()), FoundGames::MaxInstances);

    c.games.resolved(QStringLiteral("one too many"), Eth0IPv4, address, 8888);
    // The bound counts instances, not names, so this one is refused although it would add no row.
    c.games.resolved(game(0), Eth0IPv6, address, 8888); // a further instance of a listed game
    QCOMPARE(std::size_t(c.games.rowCount()), FoundGames::MaxInstances);
    QVERIFY(!c.games.find(QStringLiteral("one too many")));
    c.games.lost(game(0), Eth0IPv6);
    QCOMPARE(std::size_t(c.games.rowCount()), FoundGames::MaxInstances); // it was never kept

    c.games.lost(game(7), Eth0IPv4);
    // One instance has gone, so there is room for one more. The refused name has to be resolved
    // again to take it.
    c.games.resolved(QStringLiteral("one too many"), Eth0IPv4, address, 8888);
    QVERIFY(c.games.find(QStringLiteral("one too many")));
}

QTEST_GUILESS_MAIN(TestFoundGames)
#include "tst_foundgames.moc"
