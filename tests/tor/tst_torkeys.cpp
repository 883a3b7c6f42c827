// What the tor library reads and writes without a tor: the keys of client
// authorization (against RFC 7748's published x25519 pair), base32 as RFC
// 4648 has it, and the words of tor's control replies.

#include "net/tor/controlconnection.h"
#include "net/tor/keys.h"

#include <QtTest>

using namespace zentavo::tor;

// Checks conversions between bytes and text, key handling and the parsing of control lines, all
// through the library's free functions and value types, with no connection opened. Most checks are
// pairs of slots: the one ending in _data fills a table, and Qt Test then runs its partner once
// for each row, which fetches the columns by name and type. A renamed or retyped column must
// therefore change in both. The class keeps no state, so a slot or row can run alone and in any
// order.
class TestTorKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void base32_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        // RFC 4648's vectors, without the padding.
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // "f" is 01100110: cut into fives it gives 01100 (M) and 110, filled with zeros to 11000
        // (Y).
        QTest::newRow("f") << QByteArray("f") << QByteArray("MY");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("MZXQ");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("MZXW6");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("MZXW6YQ");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("MZXW6YTB");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("MZXW6YTBOI");
    }
    void base32()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(Base32(bytes), text);
        // The expected value is an optional that holds something, so the empty row demands a
        // successful decode to no bytes, not a refusal.
        QCOMPARE(FromBase32(text), std::optional<QByteArray>(bytes));
        // Encoding yields upper case, yet decoding must take lower case too.
        QCOMPARE(FromBase32(text.toLower()), std::optional<QByteArray>(bytes));
    }

    void notBase32_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a digit outside the alphabet") << QByteArray("MZ1W6");
        QTest::newRow("padding") << QByteArray("MY======");
        // M and Z are 01100 11001: eight bits make "f" and 01 remains. Taking it would give "f" a
        // second spelling beside MY.
        QTest::newRow("bits left over that are not zero") << QByteArray("MZ");
        // Six characters carry 30 bits, which is three bytes and six bits over, more than a whole
        // character; no number of bytes encodes to that length.
        QTest::newRow("a character too many") << QByteArray("MZXW6Y");
    }
    void notBase32()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!FromBase32(text));
    }

    void keys()
    {
        // RFC 7748, section 6.1: Alice's private and public keys.
        const SecretBytes alice(QByteArray::fromHex(
            "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
        QCOMPARE(PublicKeyOf(alice).toHex(),
                 QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        // A key one byte short yields an empty result.
        QVERIFY(PublicKeyOf(SecretBytes(QByteArray(31, 'x'))).isEmpty());

        const auto one = NewClientKeyPair();
        const auto two = NewClientKeyPair();
        // QVERIFY leaves the slot on failure, so the dereferences below only meet pairs that were
        // made.
        QVERIFY(one && two);
        QCOMPARE(one->privateKey.bytes().size(), KeySize);
        QCOMPARE(PublicKeyOf(one->privateKey), one->publicKey);
        // A generator returning one fixed pair would pass the checks above; only this comparison
        // catches it.
        QVERIFY(one->privateKey.bytes() != two->privateKey.bytes());

        // 32 bytes are 256 bits, which at five bits a character need 52 characters without
        // padding.
        QCOMPARE(ClientAuthV3(one->publicKey).size(), 52);
        const QByteArray secret = ClientAuthPrivate(one->privateKey).bytes();
        // Must come before sliced(7), which requires at least the seven characters of this prefix.
        QVERIFY(secret.startsWith("x25519:"));
        QCOMPARE(QByteArray::fromBase64(secret.sliced(7)), one->privateKey.bytes());

        SecretBytes wiped = one->privateKey;
        wiped.wipe();
        QVERIFY(wiped.isEmpty());
        QCOMPARE(one->privateKey.bytes().size(), KeySize); // a copy's wipe leaves the original
    }

    void serviceIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("v3") << QByteArray(
            "aebagbafaydqqcikbmga2dqpcaireeyuculbogazdinryhi6d4qcmeqd")
                            << true;
        QTest::newRow("short") << QByteArray(
            "aebagbafaydqqcikbmga2dqpcaireeyuculbogazdinryhi6d4qcme")
                               << false;
        // Only the last character differs from the valid id: d to c turns the final byte, the
        // version, from 3 to 2.
        QTest::newRow("another version")
            << QByteArray("aebagbafaydqqcikbmga2dqpcaireeyuculbogazdinryhi6d4qcmeqc") << false;
        QTest::newRow("v2") << QByteArray("expyuzz4wqqyqhjn") << false;
    }
    void serviceIds()
    {
        QFETCH(QByteArray, id);
        QFETCH(bool, valid);
        const auto bytes = ServiceIdBytes(id);
        QCOMPARE(bool(bytes), valid);
        // Refused ids hold nothing to convert back. Accepted ones must return in the same lower
        // case.
        if (bytes)
            QCOMPARE(ServiceIdText(*bytes), id);
    }

    void keywords_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        const QByteArray bootstrap
            = "NOTICE BOOTSTRAP PROGRESS=45 TAG=requesting_descriptors SUMMARY=\"Asking for relay "
              "descriptors, PROGRESS=99\" WARNING=\"a \\\"quoted\\\" word\"";
        QTest::newRow("a word") << bootstrap << QByteArray("PROGRESS") << QByteArray("45");
        QTest::newRow("quoted, with a key inside")
            << bootstrap << QByteArray("SUMMARY")
            << QByteArray("Asking for relay descriptors, PROGRESS=99");
        // On the wire each inner quote follows a backslash; it must neither end the value nor keep
        // the backslash.
        QTest::newRow("escapes undone")
            << bootstrap << QByteArray("WARNING") << QByteArray("a \"quoted\" word");
        // A missing key gives an empty value, not an error.
        QTest::newRow("not there") << bootstrap << QByteArray("RECOMMENDATION") << QByteArray();
        QTest::newRow("a cookie file")
            << QByteArray(
                   "AUTH METHODS=COOKIE,SAFECOOKIE COOKIEFILE=\"/run/tor/control.authcookie\"")
            << QByteArray("COOKIEFILE") << QByteArray("/run/tor/control.authcookie");
        // Without a closing quote, the value runs to the end of the line.
        QTest::newRow("an unclosed quote")
            << QByteArray("SUMMARY=\"no end") << QByteArray("SUMMARY") << QByteArray("no end");
    }
    void keywords()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QCOMPARE(KeywordValue(line, key), value);
    }

    void endpoints_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("parsed"); // empty: not an endpoint
        QTest::newRow("IPv4") << QByteArray("127.0.0.1:9050") << QStringLiteral("127.0.0.1:9050");
        QTest::newRow("IPv6") << QByteArray("[::1]:9050") << QStringLiteral("[::1]:9050");
        QTest::newRow("unix") << QByteArray("unix:/run/tor/socks")
                              << QStringLiteral("unix:/run/tor/socks");
        // The quotes enclose the unix: prefix as well as the path, and the space inside survives.
        QTest::newRow("unix, quoted")
            << QByteArray("\"unix:/a b/socks\"") << QStringLiteral("unix:/a b/socks");
        QTest::newRow("relative path") << QByteArray("unix:socks") << QString();
        QTest::newRow("port 0") << QByteArray("127.0.0.1:0") << QString();
        QTest::newRow("no port") << QByteArray("127.0.0.1") << QString();
        // Only numeric addresses are accepted, even for a name as common as this.
        QTest::newRow("a name") << QByteArray("localhost:9050") << QString();
    }
    void endpoints()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, parsed);
        const Endpoint endpoint = Endpoint::parse(text);
        // A null endpoint is mapped to the empty string, so one column covers both refusal and the
        // normalized text.
        QCOMPARE(endpoint.isNull() ? QString() : endpoint.toString(), parsed);
    }
};

QTEST_GUILESS_MAIN(TestTorKeys)
#include "tst_torkeys.moc"
