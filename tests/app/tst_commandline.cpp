// The game's command line, run the way a user runs it from a shell: --help
// and --version answer and end without opening a window, with or without a
// display; anything else is refused with a message and status 1.

#include <QtTest/QTest>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// Long enough for a slow machine to start the program; a program that opens
// its window instead of answering never ends by itself.
constexpr int AnswerLimitMs = 20'000;

// What one run of the program left behind. The defaults are those of a failure, so a run cut off
// at the time limit can pass neither the check for a normal exit nor a comparison with exit code
// 0.
struct Answer {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program without a display: neither X11 nor Wayland is reachable,
// and the platform plugin is the one given, or Qt's default when empty.
Answer run(const QStringList &arguments, const QString &platform)
{
    // A copy of the test's own environment: the changes reach the child process alone, and later
    // runs start from the unchanged one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Removing the variable matters as much as setting it. A value inherited from the shell that
    // runs the tests would otherwise replace Qt's default in the rows meant to try it.
    if (platform.isEmpty())
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    QProcess program;
    program.setProcessEnvironment(environment);
    // The arguments go to the program as a list, with no shell between, so brackets, colons and
    // percent signs arrive exactly as written in the table.
    program.start(QStringLiteral(ZENTAVO_PROGRAM), arguments);
    Answer answer;
    if (!program.waitForFinished(AnswerLimitMs)) {
        // The second wait lets the killed process end before the QProcess is destroyed. The exit
        // status and code keep their failing defaults, and only the explanation is filled in.
        program.kill();
        program.waitForFinished();
        answer.err = QStringLiteral("(still running after %1 ms)").arg(AnswerLimitMs);
        return answer;
    }
    answer.status = program.exitStatus();
    answer.exitCode = program.exitCode();
    // QProcess has gathered both streams while waiting, so they can be read whole after the
    // program has ended. They are kept apart because the rows check which stream an answer is
    // written to.
    answer.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    answer.err = QString::fromLocal8Bit(program.readAllStandardError());
    return answer;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the two by name: answers_data() fills the table, then answers() runs once for
    // each row.
    void answers_data();
    void answers();
    void helpTellsOfTheComputer();
};

void TestCommandLine::answers_data()
{
    // The names and types here must match the QFETCH lines in answers(), and their order must
    // match the values streamed into each row at the end of this function.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // patterns the whole output must match
    QTest::addColumn<QString>("err");

    // In this raw string \n is left for the regular expression to read. \S* lets a path stand
    // before the program's name, and (.|\n)* lets other options come in between, but the help and
    // version lines must be the last two, each with a description.
    const QString usage = QStringLiteral(
        R"(^Usage: \S*zentavo \[options\]\n(.|\n)*  -h, --help +\S.*\n  -v, --version +\S.*\n$)");
    // The version is escaped so that a dot in it matches only a dot.
    const QString version = QStringLiteral("^Zentavo %1\\n$")
                                .arg(QRegularExpression::escape(QStringLiteral(ZENTAVO_VERSION)));
    // Builds the two lines of a refusal: the message, then the pointer to --help. The message is
    // escaped because it holds characters such as brackets and dots. With a single arg() call, the
    // %2 in one of the messages is not taken for a placeholder and stays as text.
    const auto refused = [](const QString &message) {
        return QStringLiteral("^Zentavo: %1\\nTry '\\S*zentavo --help'\\.\\n$")
            .arg(QRegularExpression::escape(message));
    };
    // Successful answers must leave the error stream empty, and refusals must leave standard
    // output empty.
    const QString nothing = QStringLiteral("^$");

    // One command line and its expected answer. The platform is left out because each case is
    // repeated on all of them.
    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString out;
        QString err;
    };
    // The limits are tried from just outside: levels 0 and 6 around 1 to 5, and port 65536 after
    // 65535. Values are given both as a separate argument and after an equals sign. An unknown
    // option beside --help is refused, so asking for help does not hide a mistake. The
    // initialisers follow the order of the fields in Case.
    const QList<Case> cases = {
        {"--help", {QStringLiteral("--help")}, 0, usage, nothing},
        {"-h", {QStringLiteral("-h")}, 0, usage, nothing},
        {"--version", {QStringLiteral("--version")}, 0, version, nothing},
        {"-v", {QStringLiteral("-v")}, 0, version, nothing},
        {"unknown option",
         {QStringLiteral("--fullscreen")},
         1,
         nothing,
         refused(QStringLiteral("Unknown option 'fullscreen'."))},
        {"unknown short option",
         {QStringLiteral("-x")},
         1,
         nothing,
         refused(QStringLiteral("Unknown option 'x'."))},
        {"Qt's longer help",
         {QStringLiteral("--help-all")},
         1,
         nothing,
         refused(QStringLiteral("Unknown option 'help-all'."))},
        {"an unknown option next to --help",
         {QStringLiteral("--help"), QStringLiteral("--server")},
         1,
         nothing,
         refused(QStringLiteral("Unknown option 'server'."))},
        {"a host to join",
         {QStringLiteral("192.168.1.20")},
         1,
         nothing,
         refused(QStringLiteral("Unexpected argument '192.168.1.20'."))},
        {"a level above the strongest",
         {QStringLiteral("--computer"), QStringLiteral("--level"), QStringLiteral("6")},
         1,
         nothing,
         refused(QStringLiteral("Invalid level '6': it goes from 1 to 5."))},
        {"a level below the first",
         {QStringLiteral("--play-computer"), QStringLiteral("--level"), QStringLiteral("0")},
         1,
         nothing,
         refused(QStringLiteral("Invalid level '0': it goes from 1 to 5."))},
        {"a level that is no number",
         {QStringLiteral("--computer"), QStringLiteral("--level=three")},
         1,
         nothing,
         refused(QStringLiteral("Invalid level 'three': it goes from 1 to 5."))},
        {"a level that reads like a placeholder",
         {QStringLiteral("--computer"), QStringLiteral("--level=%2")},
         1,
         nothing,
         refused(QStringLiteral("Invalid level '%2': it goes from 1 to 5."))},
        {"a level with no value",
         {QStringLiteral("--computer"), QStringLiteral("--level")},
         1,
         nothing,
         refused(QStringLiteral("Missing value after '--level'."))},
        {"a level for no computer",
         {QStringLiteral("--level"), QStringLiteral("2")},
         1,
         nothing,
         refused(QStringLiteral("--level goes with --computer or --play-computer."))},
        {"a join for no computer",
         {QStringLiteral("--join"), QStringLiteral("192.168.1.20")},
         1,
         nothing,
         refused(QStringLiteral("--join goes with --computer."))},
        {"the computer moving first with no game against it",
         {QStringLiteral("--computer"), QStringLiteral("--second")},
         1,
         nothing,
         refused(QStringLiteral("--second goes with --play-computer."))},
        {"the computer with and without a window",
         {QStringLiteral("--computer"), QStringLiteral("--play-computer")},
         1,
         nothing,
         refused(QStringLiteral("--computer and --play-computer exclude each other."))},
        {"a port beyond the last",
         {QStringLiteral("--computer"), QStringLiteral("--join"), QStringLiteral("laptop:65536")},
         1,
         nothing,
         refused(QStringLiteral("Invalid address to join 'laptop:65536': give HOST or "
                                "HOST:PORT, with a port from 1 to 65535."))},
        {"a port and no host",
         {QStringLiteral("--computer"), QStringLiteral("--join=:8888")},
         1,
         nothing,
         refused(QStringLiteral("Invalid address to join ':8888': give HOST or HOST:PORT, "
                                "with a port from 1 to 65535."))},
        {"an IPv6 address left open",
         {QStringLiteral("--computer"), QStringLiteral("--join=[::1:8888")},
         1,
         nothing,
         refused(QStringLiteral("Invalid address to join '[::1:8888': give HOST or "
                                "HOST:PORT, with a port from 1 to 65535."))},
    };
    // Qt's default platform and xcb abort the program when it reaches for the
    // missing display; offscreen would let it open its window and stay.
    for (const QString &platform :
         {QString(), QStringLiteral("xcb"), QStringLiteral("offscreen")}) {
        // An empty platform would leave a gap in the row's name, so it is shown as "default".
        // Names must tell the rows apart: 21 cases on 3 platforms give 63 rows, such as "-h, xcb
        // platform".
        const QString shownPlatform = platform.isEmpty() ? QStringLiteral("default") : platform;
        for (const Case &c : cases)
            QTest::addRow("%s, %s platform", c.name, qPrintable(shownPlatform))
                << c.arguments << platform << c.exitCode << c.out << c.err;
    }
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Answer answer = run(arguments, platform);
    // Checked first, because the exit code and output mean little after a crash or a timeout. The
    // message carries the error stream, or the note that the program was still running.
    QVERIFY2(answer.status == QProcess::NormalExit,
             qPrintable(QStringLiteral("did not end by itself: ") + answer.err));
    QCOMPARE(answer.exitCode, exitCode);
    // On a mismatch the actual text is printed, since a bare failed match would not show what the
    // program said.
    QVERIFY2(QRegularExpression(out).match(answer.out).hasMatch(), qPrintable(answer.out));
    QVERIFY2(QRegularExpression(err).match(answer.err).hasMatch(), qPrintable(answer.err));
}

void TestCommandLine::helpTellsOfTheComputer()
{
    // Offscreen needs no display, so this run is about the help text alone.
    const Answer answer = run({QStringLiteral("--help")}, QStringLiteral("offscreen"));
    QCOMPARE(answer.exitCode, 0);
    // The newline and two spaces tie each option to the start of its line, and the closing space
    // ends its name. Without them "--computer" would also be found inside "--play-computer", and a
    // missing line could go unnoticed.
    for (const char *option : {"\n  --play-computer ", "\n  --computer ", "\n  --level <N> ",
                               "\n  --join <HOST[:PORT]> ", "\n  --second "})
        QVERIFY2(answer.out.contains(QLatin1String(option)), option);
    QVERIFY(answer.out.contains(QStringLiteral("play against the computer")));
}

// The guiless main creates a QCoreApplication, so the test itself needs no display or platform
// plugin; only the program it starts deals with those.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
