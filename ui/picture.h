#pragma once

#include "ui/canvas.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace zentavo {

// A picture control. It holds one picture and shows it unscaled at its
// top-left corner; the picture keeps what is drawn on it, and the control
// only copies it to the screen, so drawing happens when the content changes,
// never when the screen needs repainting.
//
// The picture is made blank, at the control's size and its screen's pixel
// ratio, the first time its canvas is asked for, and keeps that size when
// the control is resized later.
class Picture : public QWidget {
    Q_OBJECT
public:
    explicit Picture(QWidget *parent = nullptr);

    // The canvas to draw on. Asking for it schedules a repaint of the control.
    Canvas &canvas();

    // The picture as drawn so far: null before anything has been drawn.
    [[nodiscard]] QImage image() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Canvas> m_canvas;
};

} // namespace zentavo
