#pragma once

#include <QColor>
#include <QLabel>

namespace zentavo {

// A label: one line of text in a font and a colour, sized to its text, with
// no background of its own, so whatever lies under it shows around the
// letters.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString &text, const QFont &font, QColor color, QWidget *parent = nullptr);

    [[nodiscard]] QColor color() const;

    // Replaces the text and sizes the label to it again.
    void setCaption(const QString &text);

    // A link label is reached by Tab too (a mouse click never gives it the
    // focus), and Enter, Return or Space clicks it while it has the focus,
    // which the style's focus frame shows meanwhile. Assistive technologies
    // see a link they can press. Any label is clicked by the mouse.
    void setLink(bool link);
    [[nodiscard]] bool isLink() const { return m_link; }

    // A shadow copy of another label, drawn beside it: assistive technologies
    // leave it out, so the text is read once.
    void setShadow(bool shadow) { m_shadow = shadow; }
    [[nodiscard]] bool isShadow() const { return m_shadow; }

    // Clicks the label, as the mouse or the keyboard does.
    void click();

Q_SIGNALS:
    // The left button was pressed on the label and released over it, or the
    // label was clicked from the keyboard.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_link = false;
    bool m_shadow = false;
};

} // namespace zentavo
