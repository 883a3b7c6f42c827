#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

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
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget *parent);

    // Adds a sentence to the utterance being put together.
    void say(const QString &sentence);

    // The last utterance spoken, empty before the first.
    [[nodiscard]] QString lastSpoken() const { return accessibleName(); }

Q_SIGNALS:
    // An utterance has just been handed to the screen reader.
    void spoken(const QString &utterance);

private:
    void speak();

    QStringList m_pending;
};

} // namespace zentavo
