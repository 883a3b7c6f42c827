#include "ui/mainwindow.h"

#include "platform/announcer.h"
#include "platform/boxes.h"
#include "platform/handler.h"
#include "platform/sound.h"
#include "ui/about.h"
#include "ui/accessibility.h"
#include "ui/boardview.h"
#include "ui/colors.h"
#include "ui/fonts.h"
#include "ui/icon.h"
#include "ui/label.h"
#include "ui/narrator.h"
#include "ui/panel.h"
#include "ui/picture.h"
#include "ui/placement.h"
#include "ui/pushbutton.h"
#include "ui/statusbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QSettings>

namespace zentavo {

using namespace colors;

namespace {

constexpr QSize ClientSize(411, 339);
constexpr int SidePanelWidth = 91;
constexpr int StatusBarHeight = 19;
constexpr int GamePanelHeight = 21;

// The player's choices live in the desktop's configuration folder,
// zentavo/zentavo.conf.
QSettings choices()
{
    return QSettings(QStringLiteral("zentavo"), QStringLiteral("zentavo"));
}
const QString LegalMovesKey = QStringLiteral("board/legalMoves");
const QString SoundKey = QStringLiteral("sound/on");

const QString NoMoveNotice = QStringLiteral("You have no move: P or Skip Turn passes.");

template <typename Widget>
Widget *named(Widget *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// Setting an accessible name tells assistive technologies of the change, so
// it is set only when it changes.
void setAccessibleNameOf(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace

MainWindow::MainWindow(const WindowOptions &options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , m_options(options)
{
    installAccessibleInterfaces();
    createComponents();
    createKeys();
    CentreOnScreen(*this);
    Form1Create();
}

MainWindow::~MainWindow() = default;

void MainWindow::createComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zentavo v.1.0 - Quorvane"));
    setWindowIcon(ApplicationIcon());
    setFont(fonts::msSansSerif(11));
    setFixedSize(ClientSize);

    m_announcer = new Announcer(this);
    // Where a host can be reached, as its status bar describes it, one line a
    // sentence.
    m_narrator = new Narrator(m_announcer, [this] {
        return StatusBar1->accessibleDescription().replace(u'\n', QStringLiteral(". "));
    });

    Image2 = named(new BoardView(this), QStringLiteral("Image2"));
    Image2->setGeometry(0, 0, 320, 320);

    Panel1 = named(new Panel(QString(), QColor(0xAD, 0xD8, 0xA9), this), QStringLiteral("Panel1"));
    Panel1->setGeometry(320, 0, 91, 320);

    // The bar's font is aqua, a colour a status bar does not use: its text
    // shows in the system's text colour. (The font is also meant for a
    // Cyrillic character set, which Unicode text has no use for.)
    StatusBar1 = named(new StatusBar(this), QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 320, 411, 19);
    StatusBar1->setFont(fonts::msSansSerif(11, true));
    m_statusText = QStringLiteral("Not Connected");
    StatusBar1->setSimpleText(m_statusText);

    // The side panel. Its pictures and labels lie under the buttons and
    // panels, each later one over the earlier ones; each upper label has a
    // shadow copy one pixel right of and below it.
    Image1 = named(new Picture(Panel1), QStringLiteral("Image1"));
    Image1->setGeometry(1, 1, 89, 297);

    const QFont small = fonts::msSansSerif(11, true);
    const QFont large = fonts::msSansSerif(16, true);
    auto label = [this](const QString &name, const QString &text, const QFont &font, QColor color,
                        int left, int top) {
        auto *created = named(new Label(text, font, color, Panel1), name);
        created->move(left, top);
        return created;
    };
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("Your Blocks"), small, Aqua, 11, 90);
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Enemy Blocks"), small, Yellow, 7, 141);
    Label3 = label(QStringLiteral("Label3"), QStringLiteral("Quorvane"), large, Yellow, 8, 276);
    Label4 = label(QStringLiteral("Label4"), QStringLiteral("Quorvane"), large, Red, 7, 275);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setLink(true);
    Label5 = label(QStringLiteral("Label5"), QStringLiteral("Your Blocks"), small, Blue, 10, 89);
    Label6 = label(QStringLiteral("Label6"), QStringLiteral("Enemy Blocks"), small, Red, 6, 140);
    // A shadow is read once, with the label it shadows.
    for (Label *shadow : {Label1, Label2, Label3})
        shadow->setShadow(true);

    auto button = [this](const QString &name, const QString &text, const QRect &geometry) {
        auto *created = named(new PushButton(text, Panel1), name);
        created->setGeometry(geometry);
        return created;
    };
    auto panel = [this](const QString &name, const QString &text, QColor color, QColor fontColor,
                        const QRect &geometry) {
        auto *created = named(new Panel(text, color, Panel1), name);
        created->setFont(fonts::msSansSerif(11, true));
        created->setFontColor(fontColor);
        created->setGeometry(geometry);
        return created;
    };
    Button1 = button(QStringLiteral("Button1"), QStringLiteral("Create Server"), {8, 8, 75, 21});
    Button2 = button(QStringLiteral("Button2"), QStringLiteral("Join Server"), {8, 35, 75, 21});
    YourPanel = panel(QStringLiteral("YourPanel"), QStringLiteral("0"), Blue, Aqua,
                      {26, 111, 40, 21});
    Panel3 = panel(QStringLiteral("Panel3"), QStringLiteral("Game Stoped"),
                   QColor(0x58, 0xA7, 0x78), Lime, {1, 298, 89, 21});
    Panel3->setBevel(Panel::Bevel::Lowered);
    EnemyPanel = panel(QStringLiteral("EnemyPanel"), QStringLiteral("0"), Red, Yellow,
                       {26, 163, 40, 21});
    Button3 = button(QStringLiteral("Button3"), QStringLiteral("Quit"), {8, 63, 76, 21});
    Panel5 = panel(QStringLiteral("Panel5"), QStringLiteral("Turn"), Gray, Yellow,
                   {8, 197, 75, 21});
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("Skip Turn"), {8, 224, 75, 21});
    Button5 = button(QStringLiteral("Button5"), QStringLiteral("New Game"), {8, 250, 75, 21});

    // The counters and the turn indicator as they start, named for
    // assistive technologies as well.
    ShowCounts(0, 0);
    SetTurnIndicator(TurnState::Idle);

    // Tab goes from the board through the buttons to the maker label, and
    // from there back to the board. The focus starts on Button1.
    setTabOrder(Image2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Label4);
    Button1->setFocus();

    connect(Image2, &BoardView::pressed, this,
            [this](Qt::MouseButton mouseButton, Qt::KeyboardModifiers modifiers, int x, int y) {
                RunHandler([&] { Image2MouseDown(mouseButton, modifiers, x, y); });
            });
    handOn(Button1, &MainWindow::Button1Click);
    handOn(Button2, &MainWindow::Button2Click);
    handOn(Button3, &MainWindow::Button3Click);
    handOn(Button4, &MainWindow::Button4Click);
    handOn(Button5, &MainWindow::Button5Click);
    connect(Label4, &Label::clicked, this, [this] { RunHandler([this] { Label4Click(); }); });
    connect(Image2, &BoardView::summaryAsked, m_narrator, &Narrator::tellSummary);
    connect(Image2, &BoardView::passAsked, this, [this] {
        RunHandler([this] { Button4Click(); });
        FocusBoardInGame();
    });
    m_announcer->raise(); // made first, for the display operations above; shows nothing
    // After the player's own Skip Turn or New Game the game goes on from the board.
    for (QPushButton *played : {Button4, Button5})
        connect(played, &QPushButton::clicked, this, &MainWindow::FocusBoardInGame);
}

void MainWindow::createKeys()
{
    const QSettings remembered = choices();
    m_legalMovesShown = remembered.value(LegalMovesKey, false).toBool();
    SetSoundMuted(!remembered.value(SoundKey, true).toBool());

    auto key = [this](const QString &text, const QKeySequence &sequence, auto handler) {
        auto *action = new QAction(text, this);
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, [handler] { RunHandler(handler); });
        return action;
    };
    key(QStringLiteral("Show legal moves"), QKeySequence(Qt::Key_L), [this] {
        SetLegalMovesShown(!m_legalMovesShown);
        Tell(m_legalMovesShown ? QStringLiteral("Legal moves shown.")
                               : QStringLiteral("Legal moves hidden."));
    });
    key(QStringLiteral("Sound"), QKeySequence(Qt::Key_M), [this] {
        SetSoundOn(SoundMuted());
        Tell(SoundMuted() ? QStringLiteral("Sound off.") : QStringLiteral("Sound on."));
    });
    key(QStringLiteral("Hint"), QKeySequence(Qt::Key_Question), [this] { HintAsked(); });
    key(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { UndoAsked(); });
    key(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
        [this] { RedoAsked(); });
    key(QStringLiteral("Copy the game"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        [this] { CopyGameAsked(); });
    key(QStringLiteral("Paste a game"), QKeySequence(Qt::CTRL | Qt::Key_V),
        [this] { PasteGameAsked(); });
    key(QStringLiteral("Keys"), QKeySequence(Qt::Key_F1),
        [this] { ShowMessage(KeysText(), this); });
    // The one key also in the panels' context menus.
    QAction *computer = key(QStringLiteral("Play against the computer..."),
                            QKeySequence(Qt::CTRL | Qt::Key_N), [this] { ComputerGameAsked(); });
    for (QWidget *menu : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(Panel3),
                          static_cast<QWidget *>(StatusBar1)}) {
        menu->setContextMenuPolicy(Qt::ActionsContextMenu);
        menu->addAction(computer);
    }
}

QString MainWindow::KeysText()
{
    return QStringLiteral("Keys on the board:\n"
                          "Arrows: move from cell to cell; Home, End: first and last column; "
                          "Page Up, Page Down: first and last row\n"
                          "A to H: that column (H is column H); 1 to 8: that row\n"
                          "Enter or Space: play the cell\n"
                          "P: pass (Skip Turn)\n"
                          "S: the score and whose turn it is\n"
                          "\n"
                          "Keys anywhere in the window:\n"
                          "L: show or hide the legal moves\n"
                          "?: a hint, the computer's best move for you\n"
                          "Ctrl+Z: undo your last move (against the computer)\n"
                          "Ctrl+Shift+Z: redo it\n"
                          "Ctrl+N: a game against the computer, its level and who moves first\n"
                          "Ctrl+Shift+C: copy the game's moves (f5d6c3...)\n"
                          "Ctrl+V: play on against the computer from pasted moves or a position\n"
                          "Ctrl+C: copy the internet address, while hosting\n"
                          "M: sound on or off\n"
                          "Tab, Shift+Tab: from the board through the buttons and back\n"
                          "F1: these keys");
}

void MainWindow::SetLegalMovesShown(bool shown)
{
    m_legalMovesShown = shown;
    choices().setValue(LegalMovesKey, shown);
    updateMoveMarks();
}

void MainWindow::SetSoundOn(bool on)
{
    SetSoundMuted(!on);
    choices().setValue(SoundKey, on);
}

void MainWindow::ShowHint(QPoint cell)
{
    if (!Game::onBoard(cell.x(), cell.y()))
        return;
    Image2->setHint(cell);
    Tell(QStringLiteral("Hint: %1.")
             .arg(QChar(static_cast<char16_t>(u'A' + cell.x())) + QString::number(cell.y() + 1)));
}

void MainWindow::TellRefusal(const QString &why)
{
    Tell(why);
}

void MainWindow::ShowOwnPass()
{
    m_narrator->passShown();
}

void MainWindow::Tell(const QString &sentence)
{
    m_announcer->say(sentence);
}

void MainWindow::updateMoveMarks()
{
    const bool yours = game.GameStarted && game.YourTurn;
    QList<QPoint> marks;
    if (yours && m_legalMovesShown) {
        for (int x = 0; x < BoardSize; ++x) {
            for (int y = 0; y < BoardSize; ++y) {
                if (game.CanMove(x, y))
                    marks << QPoint(x, y);
            }
        }
    }
    Image2->setMarks(marks);
    if (!yours)
        Image2->setHint(std::nullopt);
    const QString notice = yours && !game.HasMove() ? NoMoveNotice : QString();
    if (notice != m_notice) {
        m_notice = notice;
        showStatus();
    }
}

void MainWindow::showStatus()
{
    StatusBar1->setSimpleText(m_notice.isEmpty() ? m_statusText
                                                 : m_statusText + QStringLiteral(" - ") + m_notice);
}

void MainWindow::FocusBoardInGame()
{
    if (!game.GameStarted || Image2->hasFocus())
        return;
    // The cursor shows for a player who came here by the keyboard alone.
    const auto *button = qobject_cast<const PushButton *>(QApplication::focusWidget());
    Image2->takeFocus(button && button->pressedByKeyboard());
}

// A click calls the handler through its virtual slot, so TForm1's override runs.
void MainWindow::handOn(QPushButton *button, void (MainWindow::*handler)())
{
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

void MainWindow::Form1Create()
{
    if (m_options.showSplash) {
        auto *splash = new TForm3(this);
        splash->MakeSplash();
        splash->ShowModal();
    }
    game.ClearMap();
    RepaintMap();
    game.GameStarted = false;
    game.YourTurn = false;

    // The side-panel gradient: green rises by one every two rows.
    Canvas &canvas = Image1->canvas();
    const Canvas::Batch batch(canvas);
    const int width = canvas.size().width();
    for (int i = 0; i < canvas.size().height(); ++i) {
        canvas.setPenColor(QColor(80, 80 + i / 2, 144));
        canvas.horizontalLine(0, width, i);
    }
}

void MainWindow::RepaintMap()
{
    Image2->paintBoard(game);
    Image2->setHint(std::nullopt); // a hint is for the board it was asked on
    updateMoveMarks();
}

void MainWindow::HighlightOwnMove(int x, int y)
{
    Image2->highlight(x, y, Lime, BlueDisc);
    if (Game::onBoard(x, y))
        m_narrator->moveShown({x, y}, true);
}

void MainWindow::HighlightEnemyMove(int x, int y)
{
    Image2->highlight(x, y, Yellow, RedDisc);
    if (Game::onBoard(x, y))
        m_narrator->moveShown({x, y}, false);
}

void MainWindow::ShowResultBanner(Outcome outcome)
{
    Image2->drawBanner(outcome);
    m_narrator->resultShown(outcome);
}

// Assistive technologies hear whose turn it is in words, as the caption and
// its colour show it.
void MainWindow::SetTurnIndicator(TurnState state)
{
    switch (state) {
    case TurnState::Idle:
        Panel5->setCaption(QStringLiteral("Turn"));
        Panel5->setColor(Gray);
        setAccessibleNameOf(Panel5, QStringLiteral("Turn: none"));
        break;
    case TurnState::Yours:
        Panel5->setCaption(QStringLiteral("YourTurn"));
        Panel5->setColor(Blue);
        setAccessibleNameOf(Panel5, QStringLiteral("Turn: yours"));
        break;
    case TurnState::Enemy:
        Panel5->setCaption(QStringLiteral("EnemyTurn"));
        Panel5->setColor(Red);
        setAccessibleNameOf(Panel5, QStringLiteral("Turn: enemy"));
        break;
    }
    updateMoveMarks();
    m_narrator->noMoveShown(!m_notice.isEmpty());
    m_narrator->turnShown(state);
}

void MainWindow::SetGamePanel(const QString &caption)
{
    Panel3->setCaption(caption);
    m_narrator->gamePanelShown(caption);
}

// Each counter is heard with the label above it.
void MainWindow::ShowCounts(int yourBlocks, int enemyBlocks)
{
    YourPanel->setCaption(QString::number(yourBlocks));
    EnemyPanel->setCaption(QString::number(enemyBlocks));
    setAccessibleNameOf(YourPanel, QStringLiteral("Your Blocks: %1").arg(yourBlocks));
    setAccessibleNameOf(EnemyPanel, QStringLiteral("Enemy Blocks: %1").arg(enemyBlocks));
    m_narrator->countsShown(yourBlocks, enemyBlocks);
}

void MainWindow::SetStatusText(const QString &text)
{
    m_statusText = text;
    showStatus();
    m_narrator->statusShown(text);
}

void MainWindow::Button3Click()
{
    close();
}

void MainWindow::Label4Click()
{
    auto *about = new TForm3(this);
    about->ShowModal();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    RunHandler([this] { Form1Close(); });
    event->accept();
}

// The board view fills the client area left of the side panel and above the
// status bar; the side panel runs down the right edge, the status bar along
// the bottom, and the game panel along the side panel's inner bottom edge.
// At the normal size this is the placement above; only a maximised window
// changes it.
void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    alignComponents();
}

void MainWindow::alignComponents()
{
    const int right = width() - SidePanelWidth;
    const int bottom = height() - StatusBarHeight;
    Image2->setGeometry(0, 0, right, bottom);
    Panel1->setGeometry(right, 0, SidePanelWidth, bottom);
    StatusBar1->setGeometry(0, bottom, width(), StatusBarHeight);
    const QRect inside = Panel1->rect().adjusted(1, 1, -1, -1);
    Panel3->setGeometry(inside.left(), inside.bottom() + 1 - GamePanelHeight, inside.width(),
                        GamePanelHeight);
    Image1->setGeometry(inside.left(), inside.top(), inside.width(),
                        inside.height() - GamePanelHeight);
}

// Dragging the border never resizes the window; maximising lifts the limit
// for as long as the window stays maximised.
void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (windowState().testFlag(Qt::WindowMaximized)) {
        setMinimumSize(ClientSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(ClientSize);
    }
}

} // namespace zentavo
