#include "ui/boardview.h"

#include "ui/boardtable.h"
#include "ui/colors.h"
#include "ui/fonts.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QtMath>

#include <algorithm>

namespace zentavo {

using namespace colors;

namespace {

// The cursor is a white frame inside the cell, two pixels wide and two
// pixels in from the cell's edge: clear of the outline (teal, or the lime or
// yellow of a highlighted move) and of the black margin beside it. White is
// drawn nowhere else on the board, and shows on black and on both discs.
constexpr int CursorInset = 2;
constexpr int CursorWidth = 2;
// The marks: a dot of a legal move, small enough to tell from a disc, and
// the ring of a hint, inside the cursor's frame.
constexpr qreal MarkRadius = 4;
constexpr qreal HintRadius = 11;

constexpr QRect cellRect(QPoint cell)
{
    return {cell.x() * CellPixels, cell.y() * CellPixels, CellPixels, CellPixels};
}

// "A1" for the top-left cell, "H8" for the bottom-right one.
QString cellName(QPoint cell)
{
    return QChar(static_cast<char16_t>(u'A' + cell.x())) + QString::number(cell.y() + 1);
}

QString contentName(std::uint8_t code)
{
    switch (code) {
    case Mine:
        return QStringLiteral("your piece");
    case Theirs:
        return QStringLiteral("enemy piece");
    default:
        return QStringLiteral("empty");
    }
}

struct Banner {
    QString text;
    int left;
};

Banner banner(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Win:
        return {QStringLiteral("You Win!"), 50};
    case Outcome::Loss:
        return {QStringLiteral("You Lost!"), 50};
    case Outcome::Draw:
        break;
    }
    return {QStringLiteral("Equals!"), 60};
}

} // namespace

BoardView::BoardView(QWidget *parent) : Picture(parent), m_images(PieceImages(devicePixelRatioF()))
{
    setFocusPolicy(Qt::TabFocus);
    updateAccessibleText();
}

void BoardView::paintBoard(const Game &game)
{
    Canvas &canvas = this->canvas();
    const Canvas::Batch batch(canvas);
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const int left = x * CellPixels;
            const int top = y * CellPixels;
            canvas.setBrushColor(Black);
            canvas.setPenColor(Teal);
            canvas.rectangle(left, top, left + CellPixels, top + CellPixels);
            const std::uint8_t code = game.cell(x, y);
            switch (code) {
            case Mine:
                canvas.draw(left, top, m_images[BlueDisc]);
                break;
            case Theirs:
                canvas.draw(left, top, m_images[RedDisc]);
                break;
            default:
                break; // any other code is an empty cell
            }
            m_shown[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = code;
        }
    }
    m_highlight.reset();
    m_banner.reset();
    updateAccessibleText();
}

void BoardView::highlight(int x, int y, QColor outline, PieceImageIndex image)
{
    Canvas &canvas = this->canvas();
    canvas.setBrushColor(Black);
    canvas.setPenColor(outline);
    if (!Game::onBoard(x, y))
        return;
    const int left = x * CellPixels;
    const int top = y * CellPixels;
    canvas.rectangle(left, top, left + CellPixels, top + CellPixels);
    canvas.draw(left, top, m_images[static_cast<std::size_t>(image)]);
    m_shown[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = image == BlueDisc ? Mine
                                                                                          : Theirs;
    m_highlight = Highlight{{x, y}, image};
    updateAccessibleText();
}

void BoardView::drawBanner(Outcome outcome)
{
    const Banner shown = banner(outcome);
    Canvas &canvas = this->canvas();
    canvas.setFont(fonts::arial(53), Yellow); // 40 points at 96 dpi
    canvas.setBrushStyle(BrushStyle::Clear);
    canvas.textOut(shown.left, 140, shown.text);
    canvas.setBrushStyle(BrushStyle::Solid);
    m_banner = outcome;
    updateAccessibleText();
}

void BoardView::setMarks(const QList<QPoint> &cells)
{
    if (cells == m_marks)
        return;
    m_marks = cells;
    update();
    updateAccessibleText();
}

void BoardView::setHint(std::optional<QPoint> cell)
{
    if (cell == m_hint)
        return;
    m_hint = cell;
    update();
    updateAccessibleText();
}

void BoardView::takeFocus(bool showCursor)
{
    setKeyboardInUse(showCursor);
    setFocus(Qt::OtherFocusReason);
}

bool BoardView::cursorShown() const
{
    return m_keyboardInUse && hasFocus();
}

void BoardView::mousePressEvent(QMouseEvent *event)
{
    setKeyboardInUse(false);
    const QPoint pixel(qFloor(event->position().x()), qFloor(event->position().y()));
    if (!QRect(0, 0, BoardPixels, BoardPixels).contains(pixel))
        return;
    moveCursor(cellAt(pixel));
    Q_EMIT pressed(event->button(), event->modifiers(), pixel.x(), pixel.y());
}

void BoardView::keyPressEvent(QKeyEvent *event)
{
    // Keys held with Control, Alt or Meta belong to the desktop's shortcuts.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        Picture::keyPressEvent(event);
        return;
    }
    constexpr int last = BoardSize - 1;
    QPoint cell = m_cursor;
    switch (event->key()) {
    case Qt::Key_Left:
        cell.rx() -= 1;
        break;
    case Qt::Key_Right:
        cell.rx() += 1;
        break;
    case Qt::Key_Up:
        cell.ry() -= 1;
        break;
    case Qt::Key_Down:
        cell.ry() += 1;
        break;
    case Qt::Key_Home:
        cell.setX(0);
        break;
    case Qt::Key_End:
        cell.setX(last);
        break;
    case Qt::Key_PageUp:
        cell.setY(0);
        break;
    case Qt::Key_PageDown:
        cell.setY(last);
        break;
    case Qt::Key_A:
    case Qt::Key_B:
    case Qt::Key_C:
    case Qt::Key_D:
    case Qt::Key_E:
    case Qt::Key_F:
    case Qt::Key_G:
    case Qt::Key_H:
        cell.setX(event->key() - Qt::Key_A);
        break;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
    case Qt::Key_7:
    case Qt::Key_8:
        cell.setY(event->key() - Qt::Key_1);
        break;
    case Qt::Key_S:
        setKeyboardInUse(true);
        if (!event->isAutoRepeat())
            Q_EMIT summaryAsked();
        return;
    case Qt::Key_P:
        setKeyboardInUse(true);
        if (!event->isAutoRepeat())
            Q_EMIT passAsked();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        setKeyboardInUse(true);
        if (event->isAutoRepeat())
            return; // one press for one stroke, however long the key is held
        const QPoint centre = cellRect(m_cursor).topLeft() + QPoint(CellPixels / 2, CellPixels / 2);
        Q_EMIT pressed(Qt::NoButton, event->modifiers(), centre.x(), centre.y());
        return;
    }
    default:
        Picture::keyPressEvent(event);
        return;
    }
    setKeyboardInUse(true);
    moveCursor({std::clamp(cell.x(), 0, last), std::clamp(cell.y(), 0, last)});
}

void BoardView::focusInEvent(QFocusEvent *event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_keyboardInUse = true;
    Picture::focusInEvent(event); // repaints, and with it the cursor
    // Qt tells of the focus on the board after this handler; the cell is
    // told after that, so that a screen reader ends on the cell.
    QMetaObject::invokeMethod(this, &BoardView::tellCursorFocus, Qt::QueuedConnection);
}

void BoardView::paintEvent(QPaintEvent *event)
{
    Picture::paintEvent(event);
    if (!m_marks.isEmpty() || m_hint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Gray);
        for (const QPoint &cell : std::as_const(m_marks))
            painter.drawEllipse(QRectF(cellRect(cell)).center(), MarkRadius, MarkRadius);
        if (m_hint) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Aqua, 3));
            painter.drawEllipse(QRectF(cellRect(*m_hint)).center(), HintRadius, HintRadius);
        }
    }
    if (!cursorShown())
        return;
    // Whole logical pixels without antialiasing: the bands cover whole device
    // pixels at any pixel ratio, on the same grid as the picture's outlines.
    const QRect frame = cellRect(m_cursor).adjusted(CursorInset, CursorInset, -CursorInset,
                                                    -CursorInset);
    QPainter painter(this);
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), CursorWidth), White);
    painter.fillRect(
        QRect(frame.left(), frame.bottom() + 1 - CursorWidth, frame.width(), CursorWidth), White);
    painter.fillRect(QRect(frame.left(), frame.top(), CursorWidth, frame.height()), White);
    painter.fillRect(
        QRect(frame.right() + 1 - CursorWidth, frame.top(), CursorWidth, frame.height()), White);
}

void BoardView::moveCursor(QPoint cell)
{
    if (cell == m_cursor)
        return;
    update(cellRect(m_cursor));
    m_cursor = cell;
    m_cursorText = cellText(m_cursor);
    update(cellRect(m_cursor));
    tellCursorFocus();
}

void BoardView::setKeyboardInUse(bool inUse)
{
    if (inUse == m_keyboardInUse)
        return;
    m_keyboardInUse = inUse;
    update(cellRect(m_cursor));
}

QString BoardView::cellText(QPoint cell) const
{
    const std::uint8_t code = Game::onBoard(cell.x(), cell.y())
                                  ? m_shown[static_cast<std::size_t>(cell.x())]
                                           [static_cast<std::size_t>(cell.y())]
                                  : 0;
    QString text = cellName(cell) + QStringLiteral(", ") + contentName(code);
    if (m_hint == cell)
        text += QStringLiteral(", the hint");
    else if (m_marks.contains(cell))
        text += QStringLiteral(", you may move here");
    return text;
}

void BoardView::tellCursorFocus()
{
    if (!hasFocus())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(BoardTableInterface::indexOfCell(m_cursor.x(), m_cursor.y()));
    QAccessible::updateAccessibility(&event);
}

// What lies over the pieces is the table's description, set only when it
// changes (setting it tells assistive technologies). A change under the
// cursor is told as a new name of the cursor's cell.
void BoardView::updateAccessibleText()
{
    const QString cursorText = cellText(m_cursor);
    if (cursorText != m_cursorText) {
        const bool told = !m_cursorText.isEmpty();
        m_cursorText = cursorText;
        if (told) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            event.setChild(BoardTableInterface::indexOfCell(m_cursor.x(), m_cursor.y()));
            QAccessible::updateAccessibility(&event);
        }
    }

    QStringList over;
    if (m_highlight) {
        over << (m_highlight->image == BlueDisc ? QStringLiteral("Your move: ")
                                                : QStringLiteral("Enemy move: "))
                    + cellName(m_highlight->cell);
    }
    if (m_banner)
        over << banner(*m_banner).text;
    const QString description = over.join(QStringLiteral(". "));
    if (description != accessibleDescription())
        setAccessibleDescription(description);
}

} // namespace zentavo
