// One version everywhere: the files that state the version of a release by
// hand carry the project's version (CMakeLists.txt), which the program prints
// and the package carries.

#include <QtTest/QTest>

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

QByteArray contents(const char *path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The version of the first <release> in AppStream metadata, the newest.
QString newestRelease(const QByteArray &metainfo)
{
    QXmlStreamReader xml(metainfo);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"release")
            return xml.attributes().value(QLatin1String("version")).toString();
    }
    return {};
}

// The version of the top entry of a Debian changelog: "zentavo (1.0.0) ...".
QString newestChangelogEntry(const QByteArray &changelog)
{
    static const QRegularExpression entry(QStringLiteral("^zentavo \\(([^)]+)\\) "));
    return entry.match(QString::fromUtf8(changelog)).captured(1);
}

// The version in a manual page's title line: .TH ZENTAVO 6 <date> "Zentavo 1.0.0" ...
QString manualPageVersion(const QByteArray &page)
{
    static const QRegularExpression title(
        QStringLiteral("^\\.TH ZENTAVO 6 \\S+ \"Zentavo ([^\"]+)\""),
        QRegularExpression::MultilineOption);
    return title.match(QString::fromUtf8(page)).captured(1);
}

} // namespace

class TestVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statedVersion_data();
    void statedVersion();
};

void TestVersion::statedVersion_data()
{
    QTest::addColumn<QString>("stated");
    QTest::newRow("AppStream metainfo, newest release")
        << newestRelease(contents(ZENTAVO_METAINFO));
    QTest::newRow("Debian changelog, top entry")
        << newestChangelogEntry(contents(ZENTAVO_CHANGELOG));
    QTest::newRow("manual page, title line") << manualPageVersion(contents(ZENTAVO_MANUAL_PAGE));
}

void TestVersion::statedVersion()
{
    QFETCH(QString, stated);
    QCOMPARE(stated, QStringLiteral(ZENTAVO_VERSION));
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
