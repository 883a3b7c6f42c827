// A bare Qt window with the widgets of the game's main window, after the
// same splash: the reference the game's start-up time and memory are
// measured against (bench/startup.sh). Plain Qt widgets only, nothing of the
// game, and no instrumentation: it is timed from outside, like the game.
//
// Like for like: the same Qt modules linked (Widgets, Network), the same
// fonts, the same sizes and children; panels are plain frames with palettes,
// no style sheets. The game's sound libraries (libpulse, libsndfile) are not
// linked: what they cost at start-up counts against the game. The
// splash, 216 x 197 without a border, is shown modally first and closes
// itself on the 21st tick of a 100 ms timer; then the main window, 411 x 339,
// is shown. Both are centred on the screen.

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>

// The game links Network, so the loader maps it and runs its initialisers;
// so it does here. A reference, which the linker keeps, is all it takes:
// nothing here uses it.
extern const QMetaObject *const LinkedModules[];
const QMetaObject *const LinkedModules[] = {&QTcpServer::staticMetaObject};

namespace {

const QString Sans = QStringLiteral("Liberation Sans");
const QString Serif = QStringLiteral("Liberation Serif");

QFont fontOf(const QString &family, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QLabel *label(QWidget *parent, const QString &text, const QFont &font, QColor color, QPoint at)
{
    auto *created = new QLabel(text, parent);
    created->setFont(font);
    QPalette colours = created->palette();
    colours.setColor(QPalette::WindowText, color);
    created->setPalette(colours);
    created->adjustSize();
    created->move(at);
    return created;
}

// A coloured, bevelled frame with a centred caption.
QLabel *panel(QWidget *parent, const QString &caption, QColor color, QColor textColor,
              const QRect &geometry, QFrame::Shadow shadow = QFrame::Raised)
{
    auto *created = new QLabel(caption, parent);
    created->setFrameStyle(QFrame::Panel | shadow);
    created->setLineWidth(1);
    created->setAlignment(Qt::AlignCenter);
    created->setFont(fontOf(Sans, 11, QFont::Bold));
    created->setAutoFillBackground(true);
    QPalette colours = created->palette();
    colours.setColor(QPalette::Window, color);
    colours.setColor(QPalette::WindowText, textColor);
    created->setPalette(colours);
    created->setGeometry(geometry);
    return created;
}

QPushButton *button(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *created = new QPushButton(text, parent);
    created->setGeometry(geometry);
    return created;
}

// A picture: a label showing a pixmap drawn once, a vertical gradient of one
// colour per row.
QLabel *gradient(QWidget *parent, const QRect &geometry, QColor (*rowColour)(int row))
{
    QPixmap pixmap(geometry.size());
    QPainter painter(&pixmap);
    for (int row = 0; row < geometry.height(); ++row) {
        painter.setPen(rowColour(row));
        painter.drawLine(0, row, geometry.width() - 1, row);
    }
    painter.end();
    auto *created = new QLabel(parent);
    created->setPixmap(pixmap);
    created->setGeometry(geometry);
    return created;
}

// The board as the window first shows it: 64 empty cells, black outlined
// in teal.
QLabel *board(QWidget *parent)
{
    QPixmap pixmap(320, 320);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x00, 0x80, 0x80));
    painter.setBrush(Qt::black);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y)
            painter.drawRect(x * 40, y * 40, 39, 39);
    }
    painter.end();
    auto *created = new QLabel(parent);
    created->setPixmap(pixmap);
    created->setGeometry(0, 0, 320, 320);
    return created;
}

void centre(QWidget &window)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(available.center() - window.rect().center());
}

class Splash : public QDialog {
public:
    explicit Splash(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setWindowTitle(QStringLiteral("Bare splash"));
        setFixedSize(216, 197);
        gradient(this, rect(), [](int row) { return QColor(32, 32, 32 + row % 255); });
        const QFont title = fontOf(Sans, 24, QFont::Black);
        const QFont maker = fontOf(Serif, 33);
        const QFont author = fontOf(Serif, 19);
        const QFont small = fontOf(Sans, 11, QFont::Bold);
        const QFont medium = fontOf(Sans, 13, QFont::Bold);
        const QString authorLine = QStringLiteral("Author: Quorvane Team");
        label(this, QStringLiteral("Zen"), title, Qt::blue, {80, -1});
        label(this, QStringLiteral("Quorvane"), maker, Qt::cyan, {48, 59});
        label(this, QStringLiteral("Quorvane"), maker, QColor(0x00, 0x80, 0x80), {47, 58});
        label(this, authorLine, author, Qt::cyan, {17, 116});
        label(this, authorLine, author, QColor(0x00, 0x00, 0x80), {16, 115});
        label(this, QStringLiteral("v.1.0"), small, Qt::yellow, {175, 38});
        label(this, QStringLiteral("e-mail: team@quorvane.test"), medium, Qt::green, {23, 138});
        label(this, QStringLiteral("www.quorvane.test"), medium, Qt::yellow, {35, 99});
        label(this, QStringLiteral("tavo"), title, Qt::red, {54, 23});
        button(this, QStringLiteral("CLoSE"), {14, 162, 189, 22})->hide();

        auto *timer = new QTimer(this);
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (++m_ticks <= 20)
                return;
            timer->stop();
            accept();
        });
        timer->start();
    }

private:
    int m_ticks = 0;
};

void buildMainWindow(QWidget &window)
{
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setFont(fontOf(Sans, 11));
    window.setFixedSize(411, 339);

    board(&window);
    QLabel *side = panel(&window, {}, QColor(0xAD, 0xD8, 0xA9), Qt::black, {320, 0, 91, 320});
    panel(&window, QStringLiteral("Not Connected"), window.palette().color(QPalette::Window),
          Qt::black, {0, 320, 411, 19}, QFrame::Sunken)
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    gradient(side, {1, 1, 89, 297}, [](int row) { return QColor(80, 80 + row / 2, 144); });
    const QFont small = fontOf(Sans, 11, QFont::Bold);
    const QFont large = fontOf(Sans, 16, QFont::Bold);
    label(side, QStringLiteral("Your Blocks"), small, Qt::cyan, {11, 90});
    label(side, QStringLiteral("Enemy Blocks"), small, Qt::yellow, {7, 141});
    label(side, QStringLiteral("Quorvane"), large, Qt::yellow, {8, 276});
    label(side, QStringLiteral("Quorvane"), large, Qt::red, {7, 275});
    label(side, QStringLiteral("Your Blocks"), small, Qt::blue, {10, 89});
    label(side, QStringLiteral("Enemy Blocks"), small, Qt::red, {6, 140});

    button(side, QStringLiteral("Create Server"), {8, 8, 75, 21});
    button(side, QStringLiteral("Join Server"), {8, 35, 75, 21});
    panel(side, QStringLiteral("0"), Qt::blue, Qt::cyan, {26, 111, 40, 21});
    panel(side, QStringLiteral("Game Stoped"), QColor(0x58, 0xA7, 0x78), Qt::green,
          {1, 298, 89, 21}, QFrame::Sunken);
    panel(side, QStringLiteral("0"), Qt::red, Qt::yellow, {26, 163, 40, 21});
    button(side, QStringLiteral("Quit"), {8, 63, 76, 21});
    panel(side, QStringLiteral("Turn"), Qt::gray, Qt::yellow, {8, 197, 75, 21});
    button(side, QStringLiteral("Skip Turn"), {8, 224, 75, 21});
    button(side, QStringLiteral("New Game"), {8, 250, 75, 21});
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    buildMainWindow(window);
    centre(window);
    // The splash stays, hidden, as long as the window it belongs to.
    auto *splash = new Splash(&window);
    centre(*splash);
    splash->exec();
    window.show();
    return QApplication::exec();
}
