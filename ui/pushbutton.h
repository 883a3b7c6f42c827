#pragma once

#include <QPushButton>

namespace zentavo {

// A push button that Enter and Return press too while it has the focus, as
// Space does. It looks like any other push button: it is not made a default
// button, which some styles draw with a frame of its own. Only a focus that
// came by the keyboard adds a mark of its own: a black frame inside the
// button, plain to see against its face and against the buttons around it;
// a button the mouse pressed looks as the style draws it.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(const QString &text, QWidget *parent = nullptr);

    // Whether the last press came from the keyboard rather than the mouse.
    [[nodiscard]] bool pressedByKeyboard() const { return m_pressedByKeyboard; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressedByKeyboard = false;
    bool m_keyboardFocus = false;
};

} // namespace zentavo
