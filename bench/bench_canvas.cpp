// Where one repaint of the board spends its time: RepaintMap as the board
// view draws it, the two canvas operations it is made of, what a piece image
// costs in the format the canvas keeps it in, the fixed cost each operation
// pays for a painter of its own, and, as the reference, the very same pixels
// drawn through one painter with the piece images premultiplied.

#include "core/game.h"
#include "ui/boardview.h"
#include "ui/canvas.h"
#include "ui/pieces.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace zentavo;

namespace {

const QColor Black(0x00, 0x00, 0x00);
const QColor Teal(0x00, 0x80, 0x80);

// A board with `pieces` of the 64 cells taken, alternately by either side, in
// the order the board is painted in.
Game boardWith(int pieces)
{
    Game game;
    for (int i = 0; i < pieces; ++i)
        game.setCell(i / BoardSize, i % BoardSize, i % 2 == 0 ? Mine : Theirs);
    return game;
}

// The board view's RepaintMap: each cell a rectangle, each piece an image,
// every operation with a painter of its own.
void BM_RepaintMap(benchmark::State &state)
{
    const Game game = boardWith(static_cast<int>(state.range(0)));
    BoardView view;
    view.resize(BoardPixels, BoardPixels);
    for (auto _ : state) {
        view.paintBoard(game);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RepaintMap)->Arg(0)->Arg(32)->Arg(64);

void BM_CanvasRectangle(benchmark::State &state)
{
    Canvas canvas(QSize(BoardPixels, BoardPixels), 1.0);
    canvas.setBrushColor(Black);
    canvas.setPenColor(Teal);
    for (auto _ : state) {
        canvas.rectangle(120, 120, 160, 160);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRectangle);

void BM_CanvasDrawPiece(benchmark::State &state)
{
    Canvas canvas(QSize(BoardPixels, BoardPixels), 1.0);
    const ImageList images = PieceImages();
    for (auto _ : state) {
        canvas.draw(120, 120, images[BlueDisc]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasDrawPiece);

// One piece drawn through a painter that stays open: from the ARGB32 image
// the canvas keeps (Arg 0), which is converted on every draw, and from the
// same image premultiplied once (Arg 1).
void BM_DrawPieceFormat(benchmark::State &state)
{
    const bool premultiplied = state.range(0) == 1;
    const QImage piece = PieceImages()[BlueDisc].masked().convertToFormat(
        premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    QImage image(BoardPixels, BoardPixels, QImage::Format_RGB32);
    QPainter painter(&image);
    for (auto _ : state) {
        painter.drawImage(QPoint(120, 120), piece);
        benchmark::ClobberMemory();
    }
    state.SetLabel(premultiplied ? "premultiplied" : "ARGB32");
}
BENCHMARK(BM_DrawPieceFormat)->Arg(0)->Arg(1);

// What every canvas operation pays before it draws a pixel.
void BM_PainterBeginEnd(benchmark::State &state)
{
    QImage image(BoardPixels, BoardPixels, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        benchmark::DoNotOptimize(painter.isActive());
    }
}
BENCHMARK(BM_PainterBeginEnd);

// The same pixels as RepaintMap: the same five fills a cell and the same
// piece images, premultiplied once, all through one painter.
class OnePainterBoard {
public:
    OnePainterBoard() : m_image(BoardPixels, BoardPixels, QImage::Format_RGB32)
    {
        const ImageList images = PieceImages();
        for (std::size_t i = 0; i < images.size(); ++i)
            m_pieces[i] = images[i].masked().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::white);
    }

    void paint(const Game &game)
    {
        QPainter painter(&m_image);
        for (int x = 0; x < BoardSize; ++x) {
            for (int y = 0; y < BoardSize; ++y) {
                const QRect cell(x * CellPixels, y * CellPixels, CellPixels, CellPixels);
                painter.fillRect(cell, Black);
                painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), 1), Teal);
                painter.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), Teal);
                painter.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), Teal);
                painter.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), Teal);
                switch (game.cell(x, y)) {
                case Mine:
                    painter.drawImage(cell.topLeft(), m_pieces[BlueDisc]);
                    break;
                case Theirs:
                    painter.drawImage(cell.topLeft(), m_pieces[RedDisc]);
                    break;
                default:
                    break;
                }
            }
        }
    }

    [[nodiscard]] const QImage &image() const { return m_image; }

private:
    QImage m_image;
    std::array<QImage, 2> m_pieces;
};

void BM_OnePainterBoard(benchmark::State &state)
{
    const Game game = boardWith(static_cast<int>(state.range(0)));
    OnePainterBoard board;

    // Like for like: both draw exactly the same picture.
    BoardView view;
    view.resize(BoardPixels, BoardPixels);
    view.paintBoard(game);
    board.paint(game);
    if (board.image() != view.image().convertToFormat(QImage::Format_RGB32))
        state.SkipWithError("the reference draws a different picture from RepaintMap");

    for (auto _ : state) {
        board.paint(game);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OnePainterBoard)->Arg(0)->Arg(32)->Arg(64);

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the board view is a widget
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
