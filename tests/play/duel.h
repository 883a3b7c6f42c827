#pragma once

// Two copies of the game in one process, host and guest, joined over
// loopback; boxes answered by a script, sounds recorded instead of played.

#include "core/game.h"
#include "core/wire.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"
#include "ui/boardview.h"
#include "ui/panel.h"
#include "ui/statusbar.h"

#include <QDialog>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <optional>

namespace zentavo::test {

struct Cue {
    QString file;
    SoundMode mode;
    friend bool operator==(const Cue &, const Cue &) = default;
};

inline QString toString(const Cue &cue)
{
    return cue.file
           + (cue.mode == SoundMode::Synchronous ? QStringLiteral(" sync")
                                                 : QStringLiteral(" async"));
}

class RecordingSound final : public SoundDevice {
public:
    RecordingSound() { SetSoundDevice(this); }
    ~RecordingSound() override { SetSoundDevice(nullptr); }
    void play(const QString &fileName, SoundMode mode) override { cues.append({fileName, mode}); }

    // The cues so far as "File.wav sync|async" lines, and forgets them.
    QStringList take()
    {
        QStringList lines;
        for (const Cue &cue : std::as_const(cues))
            lines << toString(cue);
        cues.clear();
        return lines;
    }
    QList<Cue> cues;
};

struct ShownBox {
    OpenBox::Kind kind;
    QString title;
    QString text;
    QWidget *owner; // the window that showed it, if any
};

// Answers every box the moment it is up: OK to notices, errors and
// confirmations (unless told otherwise), the host address to the input box.
// A hook may take a box over and answer it later.
class BoxScript {
public:
    BoxScript()
    {
        OpenBox::setResponder([this](OpenBox &box) { respond(box); });
    }
    ~BoxScript() { OpenBox::setResponder({}); }

    QString hostToType = QStringLiteral("127.0.0.1");
    bool confirm = true;
    bool cancelInput = false;
    // Returns true when it has taken the box over.
    std::function<bool(OpenBox &)> hook;
    QList<ShownBox> shown;

    QStringList texts() const
    {
        QStringList all;
        for (const ShownBox &b : shown)
            all << b.text;
        return all;
    }
    QStringList take()
    {
        const QStringList all = texts();
        shown.clear();
        return all;
    }

private:
    void respond(OpenBox &box)
    {
        shown.append({box.kind(), box.title(), box.text(),
                      box.dialog() ? box.dialog()->parentWidget() : nullptr});
        if (hook && hook(box))
            return;
        switch (box.kind()) {
        case OpenBox::Kind::Input:
            if (cancelInput) {
                box.reject();
            } else {
                box.setInput(hostToType);
                box.accept();
            }
            break;
        case OpenBox::Kind::Confirmation:
            confirm ? box.accept() : box.reject();
            break;
        case OpenBox::Kind::Notice:
        case OpenBox::Kind::Error:
            box.accept();
            break;
        }
    }
};

inline QString caption(const Panel *panel)
{
    return panel->caption();
}
inline QString status(const TForm1 &w)
{
    return w.StatusBar1->simpleText();
}

// Both copies hold the same physical board, each from its own side.
inline bool mirrored(const Game &a, const Game &b)
{
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const auto p = a.cell(x, y);
            const auto q = b.cell(x, y);
            const bool ok = (p == Empty && q == Empty) || (p == Mine && q == Theirs)
                            || (p == Theirs && q == Mine);
            if (!ok)
                return false;
        }
    }
    return a.YourBlocks == b.EnemyBlocks && a.EnemyBlocks == b.YourBlocks;
}

// The first cell, columns outer and rows inner, where the move rule lets the
// local player move; or the last one.
inline std::optional<QPoint> legalMove(const Game &game, bool last = false)
{
    std::optional<QPoint> found;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            Game trial = game;
            if (trial.TryMove(x, y)) {
                found = QPoint(x, y);
                if (!last)
                    return found;
            }
        }
    }
    return found;
}

// What a well-behaved guest would send back on the host's board: its first
// legal move.
inline QByteArray guestReply(const TForm1 &host)
{
    Game seenByHost = host.game;
    Game guest;
    DecodeBoard(guest, MoveMessage(seenByHost, 0, 0));
    const auto cell = legalMove(guest);
    guest.TryMove(cell->x(), cell->y());
    return QByteArray::fromStdString(MoveMessage(guest, cell->x(), cell->y()));
}

inline void pressCell(TForm1 &w, QPoint cell, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w.Image2, button, {}, QPoint(40 * cell.x() + 20, 40 * cell.y() + 20));
}

class Duel {
public:
    Duel() : host(options()), guest(options())
    {
        host.show();
        guest.show();
    }

    static WindowOptions options()
    {
        WindowOptions o;
        o.port = 0; // the system picks a free port for each suite
        o.showSplash = false;
        return o;
    }

    // Host creates its server (unless it is listening already), guest joins
    // it: both in a game.
    bool connect()
    {
        if (!host.ServerSocket1->Active())
            host.Button1->click();
        if (!host.ServerSocket1->Active())
            return false;
        guest.ClientSocket1->Port = host.ServerSocket1->ListeningPort();
        guest.Button2->click();
        return QTest::qWaitFor([&] {
            return guest.ClientSocket1->Active() && host.game.GameStarted && guest.game.GameStarted;
        });
    }

    // Waits until `w` has the turn (the peer's message has been played).
    static bool waitForTurn(TForm1 &w)
    {
        return QTest::qWaitFor([&] { return w.game.YourTurn; });
    }

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host;
    TForm1 guest;
};

} // namespace zentavo::test
