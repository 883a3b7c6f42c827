#pragma once

#include <QPushButton>

namespace zentavo {

// A push button that Enter and Return press too while it has the focus, as
// Space does. It looks like any other push button: it is not made a default
// button, which some styles draw with a frame of its own.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(const QString &text, QWidget *parent = nullptr);

    // Whether the last press came from the keyboard rather than the mouse.
    [[nodiscard]] bool pressedByKeyboard() const { return m_pressedByKeyboard; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_pressedByKeyboard = false;
};

} // namespace zentavo
