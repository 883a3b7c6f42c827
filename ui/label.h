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

Q_SIGNALS:
    // The left button was pressed on the label and released over it.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace zentavo
