// The invitation a host copies and a guest pastes: what it holds comes back
// whole, it stays one line of characters no chat program changes, a single
// address is that address as typed today, and a damaged one says what is
// wrong with it. The crafted invitations were made with Python's zlib and
// base64, apart from this code.

#include "net/invitation.h"

#include <QtTest>

using namespace zentavo;

Q_DECLARE_METATYPE(Invitation)

namespace {

// A v3 onion's id (its checksum made with Python's hashlib) and a client key.
const QByteArray Onion = "aebagbafaydqqcikbmga2dqpcaireeyuculbogazdinryhi6d4qcmeqd";
QByteArray clientKey()
{
    QByteArray key;
    for (int byte = 100; byte < 100 + 32; ++byte)
        key.append(char(byte));
    return key;
}

Invitation::Address at(const char *address, quint16 port = 8888)
{
    return {QHostAddress(QString::fromLatin1(address)), port};
}

Invitation with(QList<Invitation::Address> addresses, bool onion)
{
    return {std::move(addresses), onion ? Onion : QByteArray(), onion ? clientKey() : QByteArray()};
}

// The same, made by hand: 81.2.3.4:8889 and the onion.
const QString Crafted = QStringLiteral(
    "zentavo-invitation-aecfcaqdaqrls3ybaibqibiga4eascqlbqgq4dyqcejbgfavcylrqgi2dmob2hq7ebsgkzthnb"
    "uwu23mnvxg64drojzxi5lwo54hs6t3pr6x474aqgbighnvjxba");

} // namespace

class TestInvitation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<Invitation>("invitation");
        QTest::addColumn<QString>("plain"); // what it is when it is a bare address

        QTest::newRow("the internet address alone, as today")
            << with({at("81.2.3.4")}, false) << QStringLiteral("81.2.3.4");
        QTest::newRow("the internet address on another port")
            << with({at("81.2.3.4", 8889)}, false) << QStringLiteral("81.2.3.4:8889");
        QTest::newRow("the IPv6 address alone")
            << with({at("2001:db8::1")}, false) << QStringLiteral("2001:db8::1");
        QTest::newRow("the IPv6 address on another port")
            << with({at("2001:db8::1", 9000)}, false) << QStringLiteral("[2001:db8::1]:9000");
        QTest::newRow("the onion alone") << with({}, true) << QString();
        QTest::newRow("an address and the onion")
            << with({at("81.2.3.4", 8889)}, true) << QString();
        QTest::newRow("every way")
            << with({at("81.2.3.4"), at("2a01:4f8:1:2::7")}, true) << QString();
        QTest::newRow("two addresses, no onion")
            << with({at("81.2.3.4"), at("2a01:4f8:1:2::7", 40000)}, false) << QString();
        QTest::newRow("ports at the ends")
            << with({at("1.2.3.4", 1), at("255.255.255.255", 65535)}, false) << QString();
    }
    void roundTrip()
    {
        QFETCH(Invitation, invitation);
        QFETCH(QString, plain);
        const QString text = InvitationText(invitation);
        if (!plain.isEmpty()) {
            QCOMPARE(text, plain);
            QVERIFY(!LooksLikeInvitation(text));
            return;
        }
        QVERIFY(LooksLikeInvitation(text));
        // One word of lowercase letters, digits and hyphens: nothing a chat
        // program, a mail client or a shell reads as anything but text.
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z2-7-]+$")).match(text).hasMatch(),
                 qPrintable(text));
        const auto parsed = ParseInvitation(text);
        const auto *damage = std::get_if<InvitationDamage>(&parsed);
        QVERIFY2(!damage, damage ? qPrintable(damage->text) : "");
        QCOMPARE(std::get<Invitation>(parsed), invitation);
        // Shouted, wrapped by a mail program, or pasted with spaces around.
        QString wrapped = text.toUpper();
        wrapped.insert(40, QStringLiteral("\r\n"));
        const auto again = ParseInvitation(QStringLiteral("  ") + wrapped + QStringLiteral("\n"));
        QVERIFY(std::holds_alternative<Invitation>(again));
        QCOMPARE(std::get<Invitation>(again), invitation);
    }

    void madeElsewhere()
    {
        QCOMPARE(InvitationText(with({at("81.2.3.4", 8889)}, true)), Crafted);
        const auto parsed = ParseInvitation(Crafted);
        QVERIFY(std::holds_alternative<Invitation>(parsed));
        QCOMPARE(std::get<Invitation>(parsed).onionHost(),
                 QString::fromLatin1(Onion) + QStringLiteral(".onion"));
    }

    void damaged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named"); // what the text names

        QString changed = Crafted;
        changed[40] = changed[40] == u'a' ? u'b' : u'a';
        QString swapped = Crafted;
        std::swap(swapped[50], swapped[51]);
        if (swapped == Crafted)
            std::swap(swapped[52], swapped[54]);
        QTest::newRow("a character changed") << changed << QStringLiteral("changed on its way");
        QTest::newRow("two characters swapped") << swapped << QStringLiteral("changed on its way");
        QTest::newRow("a character lost")
            << QString(Crafted).remove(60, 1) << QStringLiteral("changed on its way");
        QTest::newRow("one too many")
            << QString(Crafted).insert(60, u'q') << QStringLiteral("changed on its way");
        QTest::newRow("cut short")
            << Crafted.left(Crafted.size() - 30) << QStringLiteral("cut short");
        QTest::newRow("nothing after the prefix")
            << QStringLiteral("zentavo-invitation-") << QStringLiteral("cut short");
        QTest::newRow("a digit that is no letter")
            << QString(Crafted).replace(30, 1, u'0') << QStringLiteral("'0', character 12 ");
        QTest::newRow("a chat program's bold")
            << QStringLiteral("*") + Crafted.mid(1) << QStringLiteral("not an invitation");
        QTest::newRow("a star inside")
            << QString(Crafted).replace(25, 1, u'*') << QStringLiteral("'*', character 7 ");
        QTest::newRow("a newer version")
            << QStringLiteral("zentavo-invitation-aicfcaqdaqrls3xjhyhq")
            << QStringLiteral("newer version");
        QTest::newRow("a way this version does not know")
            << QStringLiteral("zentavo-invitation-aeeqaaaaaaaaapaqtisa")
            << QStringLiteral("does not know");
        QTest::newRow("port 0") << QStringLiteral("zentavo-invitation-aecfcaqdaqaab5ljotsa")
                                << QStringLiteral("port 0");
        QTest::newRow("no way at all")
            << QStringLiteral("zentavo-invitation-agsqlxy3") << QStringLiteral("no way to reach");
    }
    void damaged()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        const auto parsed = ParseInvitation(text);
        QVERIFY2(std::holds_alternative<InvitationDamage>(parsed), qPrintable(text));
        const QString told = std::get<InvitationDamage>(parsed).text;
        QVERIFY2(told.contains(named), qPrintable(told));
    }

    // Only the prefix makes an invitation: host names stay host names.
    void whatIsAnInvitation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("invitation");
        QTest::newRow("host") << QStringLiteral("zentavo-pc") << false;
        QTest::newRow("address") << QStringLiteral("81.2.3.4:8889") << false;
        QTest::newRow("prefix") << QStringLiteral("zentavo-invitation-x") << true;
        QTest::newRow("shouted, spaced") << QStringLiteral(" ZENTAVO-INVITATION-X") << true;
    }
    void whatIsAnInvitation()
    {
        QFETCH(QString, typed);
        QFETCH(bool, invitation);
        QCOMPARE(LooksLikeInvitation(typed), invitation);
    }
};

QTEST_GUILESS_MAIN(TestInvitation)
#include "tst_invitation.moc"
