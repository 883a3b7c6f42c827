#pragma once

// Helpers for the long runs: waiting on the event loop without sleeping,
// reading back what a window shows, and printing two copies side by side
// when they disagree.

#include "core/boardtext.h"
#include "play/duel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace zentavo::soak {

using test::picture;

// Runs the event loop until `done` holds. The loop blocks until the next
// event arrives instead of sleeping between looks, so a run of thousands of
// turns spends its time playing. False when `timeoutMs` passes first.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 10'000)
{
    bool expired = false;
    QTimer alarm; // its expiry is an event too: it wakes the blocked loop
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer);
    QObject::connect(&alarm, &QTimer::timeout, [&expired] { expired = true; });
    alarm.start(timeoutMs);
    while (!done()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The offscreen platform warns that it cannot size a window each time a box
// comes up: thousands of lines in these runs, which would push the messages
// that matter past Qt Test's limit on warnings. Drops that one message.
inline void dropSizeHintWarnings()
{
    static QtMessageHandler next = nullptr;
    next = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg
                && text == QLatin1StringView("This plugin does not support propagateSizeHints()"))
                return;
            if (next)
                next(type, context, text);
        });
}

// Every cell where the move rule lets the local player move.
inline QList<QPoint> legalCells(const Game &game)
{
    QList<QPoint> cells;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            if (Game trial = game; trial.TryMove(x, y))
                cells << QPoint(x, y);
        }
    }
    return cells;
}

// The board as the window paints it, read from the centre pixel of each cell
// in the picture format of picture(): 'X' a blue disc, 'O' a red one, '.' a
// black cell, '?' anything else (a banner letter, say).
inline QByteArray shownBoard(const TForm1 &w)
{
    const QImage image = w.Image2->image();
    if (image.isNull())
        return {};
    const qreal ratio = image.devicePixelRatio();
    QByteArray rows;
    for (int y = 0; y < BoardSize; ++y) {
        if (y)
            rows += '/';
        for (int x = 0; x < BoardSize; ++x) {
            const QPoint centre(qRound((x * CellPixels + CellPixels / 2) * ratio),
                                qRound((y * CellPixels + CellPixels / 2) * ratio));
            const QRgb rgb = image.pixel(centre);
            if (qRed(rgb) < 64 && qGreen(rgb) < 64 && qBlue(rgb) >= 192)
                rows += 'X';
            else if (qRed(rgb) >= 192 && qGreen(rgb) < 64 && qBlue(rgb) < 64)
                rows += 'O';
            else if (qRed(rgb) < 64 && qGreen(rgb) < 64 && qBlue(rgb) < 64)
                rows += '.';
            else
                rows += '?';
        }
    }
    return rows;
}

// The board as it should be painted: a code other than 1 and 2 is an empty
// cell.
inline QByteArray paintedBoard(const Game &game)
{
    Game plain = game;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            if (plain.cell(x, y) != Mine && plain.cell(x, y) != Theirs)
                plain.setCell(x, y, Empty);
        }
    }
    return picture(plain);
}

// The first thing a window shows that its game state contradicts, or an
// empty text. The counters always show the counts; while a game runs the
// game panel says so, the turn indicator names whose turn it is, and the
// board is painted from Map (no banner can be on it then).
inline QString disagreement(const TForm1 &w)
{
    const Game &g = w.game;
    if (test::caption(w.YourPanel) != QString::number(g.YourBlocks)
        || test::caption(w.EnemyPanel) != QString::number(g.EnemyBlocks))
        return QStringLiteral("the counters show %1 : %2, the counts are %3 : %4")
            .arg(test::caption(w.YourPanel), test::caption(w.EnemyPanel))
            .arg(g.YourBlocks)
            .arg(g.EnemyBlocks);
    if (!g.GameStarted)
        return {};
    if (test::caption(w.Panel3) != QStringLiteral("Game Started"))
        return QStringLiteral("a game runs, the game panel says \"%1\"")
            .arg(test::caption(w.Panel3));
    const QString turn = g.YourTurn ? QStringLiteral("YourTurn") : QStringLiteral("EnemyTurn");
    if (test::caption(w.Panel5) != turn)
        return QStringLiteral("the turn indicator says \"%1\", not \"%2\"")
            .arg(test::caption(w.Panel5), turn);
    if (shownBoard(w) != paintedBoard(g))
        return QStringLiteral("the board shows %1, Map holds %2")
            .arg(QString::fromLatin1(shownBoard(w)), QString::fromLatin1(paintedBoard(g)));
    return {};
}

// One copy's state and indicators, eight board rows and a few lines more.
inline QStringList portrait(const TForm1 &w)
{
    QStringList lines = QString::fromLatin1(picture(w.game)).split(u'/');
    lines
        << QStringLiteral("counts %1 : %2").arg(w.game.YourBlocks).arg(w.game.EnemyBlocks)
        << QStringLiteral("GameStarted %1 YourTurn %2").arg(w.game.GameStarted).arg(w.game.YourTurn)
        << QStringLiteral("counters %1 : %2")
               .arg(test::caption(w.YourPanel), test::caption(w.EnemyPanel))
        << QStringLiteral("turn \"%1\"").arg(test::caption(w.Panel5))
        << QStringLiteral("game \"%1\"").arg(test::caption(w.Panel3))
        << QStringLiteral("status \"%1\"").arg(test::status(w));
    return lines;
}

// Host and guest side by side.
inline QString sideBySide(const TForm1 &host, const TForm1 &guest)
{
    const QStringList left = portrait(host);
    const QStringList right = portrait(guest);
    QString text = QStringLiteral("%1 | guest\n").arg(QStringLiteral("host"), -34);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i)
        text += QStringLiteral("%1 | %2\n").arg(left.value(i), -34).arg(right.value(i));
    return text;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
inline qint64 statusKb(const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A file of /proc has no size to tell its end by: read it whole.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The board picture a window shows after a game that ended with the move at
// `cell`: the board, that move's highlight and the verdict's banner, drawn in
// the same order on `reference`, a window of its own.
inline QImage endPicture(MainWindow &reference, const Game &game, QPoint cell, bool ownMove,
                         Outcome outcome)
{
    reference.game = game;
    reference.RepaintMap();
    if (ownMove)
        reference.HighlightOwnMove(cell.x(), cell.y());
    else
        reference.HighlightEnemyMove(cell.x(), cell.y());
    reference.ShowResultBanner(outcome);
    return reference.Image2->image();
}

} // namespace zentavo::soak
