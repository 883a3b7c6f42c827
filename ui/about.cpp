/*
 * Builds a fixed-size window of text labels over a painted gradient, and runs it either as a
 * dialog the user closes or as a splash that closes itself. The constructor creates the widgets,
 * connects the timer and button, then paints the picture and starts the timer. MakeSplash()
 * changes the window flags, and those flags are what later tells the tick handler to count.
 * Closing a visible window leads through done(), which stops the timer.
 */
#include "ui/about.h"

#include "ui/colors.h"
#include "ui/fonts.h"
#include "ui/label.h"
#include "ui/picture.h"
#include "ui/placement.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace zentavo {

using namespace colors;

namespace {

const QString Product = QStringLiteral("Zentavo");
const QString Version = QStringLiteral("v.1.0");
const QString Maker = QStringLiteral("Quorvane");
const QString Author = QStringLiteral("Quorvane Team");
const QString EMail = QStringLiteral("team@quorvane.test");
const QString Web = QStringLiteral("www.quorvane.test");

constexpr int TitleSplit = 3; // the title's first line: the product's first three letters

} // namespace

TForm3::TForm3(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("About"));
    setFont(fonts::msSansSerif(11));
    setFixedSize(216, 197);

    auto label = [this](const QString &name, const QString &text, const QFont &font, QColor color,
                        int left, int top) {
        auto *created = new Label(text, font, color, this);
        created->setObjectName(name);
        created->move(left, top);
        return created;
    };
    Image1 = new Picture(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 216, 197);
    Label2 = label(QStringLiteral("Label2"), Product.left(TitleSplit), fonts::arialBlack(24), Blue,
                   80, -1);
    // The Aqua copy is created first, so it lies beneath the Teal one placed a pixel further up
    // and left. Siblings stack in creation order, so swapping the two lines would put Aqua on top.
    // Label7 and Label8 work the same way.
    Label4 = label(QStringLiteral("Label4"), Maker, fonts::timesNewRoman(33), Aqua, 48, 59);
    Label5 = label(QStringLiteral("Label5"), Maker, fonts::timesNewRoman(33), Teal, 47, 58);
    const QString authorLine = QStringLiteral("Author: ") + Author;
    Label7 = label(QStringLiteral("Label7"), authorLine, fonts::timesNewRoman(19), Aqua, 17, 116);
    Label8 = label(QStringLiteral("Label8"), authorLine, fonts::timesNewRoman(19), Navy, 16, 115);
    Label9 = label(QStringLiteral("Label9"), Version, fonts::msSansSerif(11, true), Yellow, 175,
                   38);
    Label10 = label(QStringLiteral("Label10"), QStringLiteral("e-mail: ") + EMail,
                    fonts::msSansSerif(13, true), Lime, 23, 138);
    Label11 = label(QStringLiteral("Label11"), Web, fonts::msSansSerif(13, true), Yellow, 35, 99);
    Label1 = label(QStringLiteral("Label1"), Product.mid(TitleSplit), fonts::arialBlack(24), Red,
                   54, 23);
    Button1 = new QPushButton(QStringLiteral("CLoSE"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(14, 162, 189, 22);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    // Heard as it is meant: the product's name whole (the title is split
    // over two labels), each shadow once, the button in plain words.
    setAccessibleName(QStringLiteral("About ") + Product);
    Label2->setAccessibleName(Product);
    for (Label *shadow : {Label1, Label5, Label8})
        shadow->setShadow(true);
    Button1->setAccessibleName(QStringLiteral("Close"));

    connect(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);

    // Must come after the widgets exist, because it draws on Image1 and starts Timer1.
    FormCreate();
}

void TForm3::FormCreate()
{
    Canvas &canvas = Image1->canvas();
    {
        const Canvas::Batch batch(canvas);
        const int width = canvas.size().width();
        for (int i = 0; i < canvas.size().height(); ++i) {
            // Blue grows by one per row: 32 on row 0, 228 on row 196. Row 223 reaches 255, the
            // highest value QColor accepts.
            canvas.setPenColor(QColor(32, 32, 32 + i % 255));
            canvas.horizontalLine(0, width, i);
        }
    }
    SplashTicks = 0;
    Timer1->start();
}

void TForm3::MakeSplash()
{
    // Changing the flags of a visible window hides it, so this belongs before the window is shown.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedHeight(Image1->height());
    setFixedWidth(Image1->width());
    Button1->hide();
}

void TForm3::ShowModal()
{
    CentreOnScreen(*this);
    // exec() runs its own event loop, so the timer keeps firing while this call waits.
    exec();
}

void TForm3::Timer1Timer()
{
    if (windowFlags().testFlag(Qt::FramelessWindowHint))
        ++SplashTicks;
    if (SplashTicks > 20)
        close();
}

void TForm3::FormClose()
{
    Timer1->stop();
}

void TForm3::Button1Click()
{
    close();
}

void TForm3::done(int result)
{
    // Closing leaves the object alive, so without this the timer would go on ticking behind a
    // hidden window.
    FormClose();
    QDialog::done(result);
}

void TForm3::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        if (!Button1->isHidden())
            Button1Click();
        // Escape is consumed even when nothing closes; passed on, QDialog would reject the dialog
        // and end the splash early.
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace zentavo
