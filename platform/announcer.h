#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTimer;

namespace zentavo {

// Speaks through the screen reader without moving the keyboard focus: an
// object that assistive technologies see as a notification and sighted
// players never see (it has no size and paints nothing). Each utterance
// becomes its accessible name, and the object is hidden and shown again,
// which a screen reader takes as a new notification and reads out.
//
// What is said during one pass of the event loop (one flow of play: a move,
// its counts, the turn) is joined into one utterance, spoken when the loop
// comes back; a flow that says nothing stays silent.
//
// A screen reader reads the notification's name when it gets round to the
// event, so a name replaced too soon is never heard: each utterance stays
// at least Gap before the next replaces it, and the ones that come sooner
// wait their turn, in order (a long queue is joined into its last one).
class Announcer : public QWidget {
    Q_OBJECT
public:
    static constexpr int GapMs = 500;
    static constexpr qsizetype MaxWaiting = 4;

    explicit Announcer(QWidget *parent);

    // Adds a sentence to the utterance being put together.
    void say(const QString &sentence);

    // Whether anything said is still waiting to be spoken.
    [[nodiscard]] bool busy() const { return !m_pending.isEmpty() || !m_waiting.isEmpty(); }

    // The last utterance spoken, empty before the first.
    [[nodiscard]] QString lastSpoken() const { return accessibleName(); }

Q_SIGNALS:
    // An utterance has just been handed to the screen reader.
    void spoken(const QString &utterance);

private:
    void speak();
    void speakNext();

    QStringList m_pending; // sentences of the utterance being put together
    QStringList m_waiting; // whole utterances waiting for the gap
    QElapsedTimer m_lastShown;
    QTimer *m_gapTimer;
};

} // namespace zentavo
