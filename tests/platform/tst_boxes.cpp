/*
 * Opens the program's modal boxes for real and answers them from inside. A test installs a
 * responder through OpenBox::setResponder(), then calls a function such as Confirm() or
 * InputQuery(), which returns only once its box has gone. Meanwhile the responder gets the open
 * box, records what it shows and answers by mouse, key or direct call. What it records goes into
 * locals of the test, captured by reference and compared after the call has returned. The
 * responder is state shared by the whole process, so it has to be set before the box is shown, and
 * it is cleared after each test.
 */
#include "platform/announcer.h"
#include "platform/boxes.h"
#include "platform/handler.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QDialog>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <stdexcept>

using namespace zentavo;

// How a test answers an open box.
enum class Answer { ClickOk, ClickCancel, EnterKey, EscapeKey, CloseWindow, Accept, Reject };
// Test data rows hold their values as QVariant, so the types used with addColumn() and QFETCH()
// are made known to Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(zentavo::OpenBox::Kind)
Q_DECLARE_METATYPE(std::optional<QString>)

// How a test opens the list of offered entries.
enum class Opening { DownKey, AltDownKey, Arrow };
Q_DECLARE_METATYPE(Opening)

namespace {

// Searches children at every depth and compares the whole text, so a button whose text carries a
// mnemonic's ampersand would not match. Null when no button fits.
QAbstractButton *buttonWithText(const QDialog &dialog, const QString &text)
{
    const auto buttons = dialog.findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers the box along the way a user or the program would take, so that each way of closing it
// can be tested by itself. It returns void because QVERIFY needs that: a failed check leaves this
// helper, not the test that called it.
void give(OpenBox &box, Answer answer)
{
    QDialog *dialog = box.dialog();
    QVERIFY(dialog);
    switch (answer) {
    case Answer::ClickOk:
    case Answer::ClickCancel: {
        // Both clicks share one path. The literals are the plain English button texts, so these
        // tests rely on the boxes being shown untranslated.
        const QString text = answer == Answer::ClickOk ? QStringLiteral("OK")
                                                       : QStringLiteral("Cancel");
        QAbstractButton *button = buttonWithText(*dialog, text);
        QVERIFY2(button, qPrintable(text));
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    }
    // The key goes to the dialog and not to a button, so it is the dialog's own choice of default
    // button that is tested.
    case Answer::EnterKey:
        QTest::keyClick(dialog, Qt::Key_Return);
        break;
    case Answer::EscapeKey:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    // close() sends the dialog a close event, as the title bar's button does, with neither button
    // clicked.
    case Answer::CloseWindow:
        dialog->close();
        break;
    // These two skip the widgets and use the box's own interface, as code that holds only an
    // OpenBox would.
    case Answer::Accept:
        box.accept();
        break;
    case Answer::Reject:
        box.reject();
        break;
    }
}

// A responder that answers every box at once.
OpenBox::Responder answerWith(Answer answer)
{
    // The answer is captured by value, as the responder is called long after this function has
    // returned.
    return [answer](OpenBox &box) { give(box, answer); };
}

// Texts of the buttons that show, or would show once the dialog does. The visibility is taken
// relative to the dialog, so a hidden button inside the input field is left out.
QStringList visibleButtonTexts(const QDialog &dialog)
{
    QStringList texts;
    const auto buttons = dialog.findChildren<QAbstractButton *>();
    for (const QAbstractButton *button : buttons) {
        if (button->isVisibleTo(&dialog))
            texts << button->text();
    }
    // Platforms order OK and Cancel differently. Sorting makes the result independent of that, so
    // expected lists must be sorted too: Cancel before OK.
    texts.sort();
    return texts;
}

// What a box showed while it was open.
struct Seen {
    // The defaults stand for what a box lacks: a box without an input field keeps inputMaxLength
    // at -1 and input empty, and one that is not a message box keeps NoIcon.
    OpenBox::Kind kind = OpenBox::Kind::Notice;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool modal = false;
    bool textIsPlain = false;
    // Kept only to be compared with a window's address; nothing is called through it.
    QWidget *parent = nullptr;
    int inputMaxLength = -1;
    QString input;
};

// Copies everything out by value, as the dialog is gone once the call that showed it returns. The
// box must still have its dialog, which is dereferenced without a check.
Seen look(const OpenBox &box)
{
    Seen seen;
    const QDialog &dialog = *box.dialog();
    seen.kind = box.kind();
    seen.title = box.title();
    seen.text = box.text();
    seen.buttons = visibleButtonTexts(dialog);
    // Both are needed: a dialog can be marked modal without being on the screen.
    seen.modal = dialog.isModal() && dialog.isVisible();
    seen.parent = dialog.parentWidget();
    // The boxes are built in two ways. Message boxes know their icon and text format themselves;
    // in the input dialog the first label found is taken for the prompt, and its format is read
    // instead.
    if (const auto *messageBox = qobject_cast<const QMessageBox *>(&dialog)) {
        seen.icon = messageBox->icon();
        seen.textIsPlain = messageBox->textFormat() == Qt::PlainText;
    } else if (const auto *prompt = dialog.findChild<QLabel *>()) {
        seen.textIsPlain = prompt->textFormat() == Qt::PlainText;
    }
    if (const auto *edit = dialog.findChild<QLineEdit *>()) {
        seen.inputMaxLength = edit->maxLength();
        seen.input = edit->text();
    }
    return seen;
}

// Records the look of every box, then answers it.
OpenBox::Responder lookThenAnswer(QList<Seen> &seen, Answer answer)
{
    // Unlike the answer, the list is captured by reference, so it must outlive every box shown
    // while this responder is set.
    return [&seen, answer](OpenBox &box) {
        // The look has to come first, since the answer closes the box.
        seen << look(box);
        give(box, answer);
    };
}

// Shows the box of `kind` the way the game does; true when it was answered with
// OK (notices: when it returned).
bool showBox(OpenBox::Kind kind, const QString &text, QWidget *parent = nullptr)
{
    // Lets tests with a row for each kind use one call. The notice and error functions give no
    // result, so for them true means only that they returned.
    switch (kind) {
    case OpenBox::Kind::Notice:
        ShowMessage(text, parent);
        return true;
    case OpenBox::Kind::Confirmation:
        return Confirm(text, parent);
    case OpenBox::Kind::Input:
        // has_value() tells OK from Cancel, not text from no text: OK on an empty field still
        // counts as true.
        return InputQuery(QStringLiteral("Join Server"), text, {}, parent).has_value();
    case OpenBox::Kind::Error:
        ShowErrorBox(text, parent);
        return true;
    }
    // Reached only by a value outside the four kinds.
    return false;
}

// Null in a box without an input field. The helpers below use the result unchecked, so they are
// for input boxes only.
QLineEdit *fieldOf(const OpenBox &box)
{
    return box.dialog()->findChild<QLineEdit *>();
}

// The arrow at the end of the field, while it shows.
QToolButton *arrowOf(const OpenBox &box)
{
    // The arrow is a tool button inside the line edit. It may exist but be hidden while nothing is
    // offered, so being found is not enough; null means that no arrow shows.
    const auto buttons = fieldOf(box)->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->isVisibleTo(box.dialog()))
            return button;
    }
    return nullptr;
}

// The list of offered entries, while it is open.
QAbstractItemView *openList()
{
    // The list is looked up as the application's active popup, not through the box. The cast gives
    // null both when no popup is open and when the popup is not an item view.
    return qobject_cast<QAbstractItemView *>(QApplication::activePopupWidget());
}

// Reads the first column through the view's own model, so the result is what the list holds at
// this moment, including rows that came or went since it opened.
QStringList rowsOf(const QAbstractItemView *list)
{
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows << list->model()->index(row, 0).data().toString();
    return rows;
}

// The keys go to the field, which has the list still closed; once it is open, tests send their
// keys to the list itself.
void open(OpenBox &box, Opening how)
{
    switch (how) {
    case Opening::DownKey:
        QTest::keyClick(fieldOf(box), Qt::Key_Down);
        break;
    case Opening::AltDownKey:
        QTest::keyClick(fieldOf(box), Qt::Key_Down, Qt::AltModifier);
        break;
    case Opening::Arrow:
        // The arrow can only be clicked while something is offered; on an empty model this check
        // fails.
        QVERIFY(arrowOf(box));
        QTest::mouseClick(arrowOf(box), Qt::LeftButton);
        break;
    }
}

// Asks for a host with a list of offers. The model is passed by address, so it must live until the
// call returns; the tests change it meanwhile. An empty optional means that the box was not
// answered with OK.
std::optional<InputAnswer> askJoining(QAbstractItemModel &offers)
{
    return InputQueryOffering(QStringLiteral("Join Server"), QStringLiteral("Enter Host"), &offers);
}

} // namespace

// QtTest runs these private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once for each row, and cleanup() runs after each of those
// runs. The slots therefore share no state through the object; each sets its own responder and
// reads results from its own locals.
class TestBoxes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void applicationTitle_data();
    void applicationTitle();
    void applicationTitleOfThisProgram();

    void looks_data();
    void looks();
    void confirmAnswers_data();
    void confirmAnswers();
    void noticesReturnOnEveryAnswer_data();
    void noticesReturnOnEveryAnswer();
    void inputAnswers_data();
    void inputAnswers();

    void offeringLooksTheSameWithNothingOffered();
    void offeredEntriesListedAndPicked_data();
    void offeredEntriesListedAndPicked();
    void typingNeitherOpensTheListNorPicks();
    void pickedThenEditedIsTyped();
    void escapeClosesTheListThenTheBox();
    void listFollowsItsModel();
    void joinBoxAsAScreenReaderFindsIt();
    void emptyListSaysSo();
    void boxesHeardUnderTheProductsName();

    void errorBoxPeriod_data();
    void errorBoxPeriod();
    void errorText_data();
    void errorText();
    void runHandler_data();
    void runHandler();

    void answeredLaterFromATimer();
    void socketDataArrivesWhileOpen();
    void nestedBoxes();
    void boxBelongsToParentOrActiveWindow();
    void windowDestroyedWhileOpen_data();
    void windowDestroyedWhileOpen();
};

void TestBoxes::cleanup()
{
    // The responder may hold references to locals of the test just ended, so it must not stay
    // installed for the next one.
    OpenBox::setResponder({});
    // Fails a test that left a box open, nested ones included.
    QCOMPARE(OpenBox::current(), nullptr);
}

// --- Application title -------------------------------------------------------

void TestBoxes::applicationTitle_data()
{
    // The rows fix the rule: directories are cut, then all from the first dot on, the first
    // character is kept and the rest lowered. So /opt/ZENTAVO.exe gives ZENTAVO and then Zentavo,
    // while /usr/games/zentavo keeps its small z.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("first letter kept as it is") << "/usr/games/zentavo"
                                                << "zentavo";
    QTest::newRow("later letters lowered, extension cut") << "/opt/ZENTAVO.exe"
                                                          << "Zentavo";
    QTest::newRow("cut at the first dot") << "my.prog.bin"
                                          << "my";
    QTest::newRow("mixed case") << "C:/Games/ZenTavo.EXE"
                                << "Zentavo";
    // Only a dot in the file name cuts. Were the dot looked for in the whole path, this row would
    // end inside the directory's name.
    QTest::newRow("dot in a directory only") << "/home/a.b/Game"
                                             << "Game";
    QTest::newRow("first character not a letter") << "/bin/1ABC"
                                                  << "1abc";
    QTest::newRow("non-ASCII letters") << "/bin/ÄÖÜ.bin"
                                       << "Äöü";
    QTest::newRow("one letter") << "/bin/Z"
                                << "Z";
    // The cut at the first dot leaves nothing here, so the title may be empty.
    QTest::newRow("name starts with a dot") << "/home/u/.Hidden"
                                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestBoxes::applicationTitle()
{
    QFETCH(QString, path);
    QTEST(ApplicationTitleFor(path), "title");
}

void TestBoxes::applicationTitleOfThisProgram()
{
    // Expects the test program's own name, so renaming the program means changing the title here
    // and in looks_data().
    QCOMPARE(ApplicationTitle(), QStringLiteral("tst_boxes"));
}

// --- Each box --------------------------------------------------------------

void TestBoxes::looks_data()
{
    QTest::addColumn<OpenBox::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");

    // Notices and error boxes carry the application's title, whereas the confirmation has a fixed
    // one and the input box takes its title from the caller.
    const QString app = QStringLiteral("tst_boxes");
    const QStringList ok{QStringLiteral("OK")};
    const QStringList okCancel{QStringLiteral("Cancel"), QStringLiteral("OK")};
    QTest::newRow("notice") << OpenBox::Kind::Notice << "Enemy Skiped This Turn!" << app
                            << "Enemy Skiped This Turn!" << int(QMessageBox::NoIcon) << ok;
    QTest::newRow("confirmation") << OpenBox::Kind::Confirmation << "Are You Sure?"
                                  << "Confirm"
                                  << "Are You Sure?" << int(QMessageBox::Question) << okCancel;
    // The text given has no period and the text shown has one; errorBoxPeriod() tests that rule in
    // full.
    QTest::newRow("error") << OpenBox::Kind::Error << "No address specified" << app
                           << "No address specified." << int(QMessageBox::Critical) << ok;
    QTest::newRow("input") << OpenBox::Kind::Input << "Enter Host"
                           << "Join Server"
                           << "Enter Host" << int(QMessageBox::NoIcon) << okCancel;
    // Rich text would swallow the tags and show bold type. The same string must come back
    // unchanged, and looks() also checks that the format is plain text.
    QTest::newRow("markup shown as text")
        << OpenBox::Kind::Notice << "<b>New</b> & <i>game</i>" << app << "<b>New</b> & <i>game</i>"
        << int(QMessageBox::NoIcon) << ok;
}

void TestBoxes::looks()
{
    QFETCH(OpenBox::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);

    QList<Seen> seen;
    // The show call blocks until the box is answered, so each look ends with an answer, here the
    // one that works for all kinds.
    OpenBox::setResponder(lookThenAnswer(seen, Answer::Accept));
    showBox(kind, text);

    // Checks that exactly one box opened, and guards the indexing below.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].kind, kind);
    QTEST(seen[0].title, "title");
    QTEST(seen[0].text, "shownText");
    QTEST(int(seen[0].icon), "icon");
    QCOMPARE(seen[0].buttons, buttons);
    QVERIFY(seen[0].modal);
    QVERIFY(seen[0].textIsPlain);
}

void TestBoxes::confirmAnswers_data()
{
    // Three ways lead to true, and the four others must all count as a refusal: closing the window
    // is no consent.
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("OK clicked") << Answer::ClickOk << true;
    QTest::newRow("Enter: OK is the default") << Answer::EnterKey << true;
    QTest::newRow("accept()") << Answer::Accept << true;
    QTest::newRow("Cancel clicked") << Answer::ClickCancel << false;
    QTest::newRow("Escape") << Answer::EscapeKey << false;
    QTest::newRow("closed by the title bar") << Answer::CloseWindow << false;
    QTest::newRow("reject()") << Answer::Reject << false;
}

void TestBoxes::confirmAnswers()
{
    QFETCH(Answer, answer);
    OpenBox::setResponder(answerWith(answer));
    // The responder runs inside Confirm(), so the result is already that of the chosen answer.
    QTEST(Confirm(QStringLiteral("Are You Sure?")), "result");
}

void TestBoxes::noticesReturnOnEveryAnswer_data()
{
    QTest::addColumn<OpenBox::Kind>("kind");
    QTest::addColumn<Answer>("answer");
    // Crosses two kinds with five answers into ten rows. A notice has only an OK button, so
    // Escape, the title bar and reject() must end it as well, or the caller would hang.
    for (const auto &[kind, name] : {std::pair{OpenBox::Kind::Notice, "notice"},
                                     std::pair{OpenBox::Kind::Error, "error box"}}) {
        QTest::addRow("%s, OK clicked", name) << kind << Answer::ClickOk;
        QTest::addRow("%s, Enter", name) << kind << Answer::EnterKey;
        QTest::addRow("%s, Escape", name) << kind << Answer::EscapeKey;
        QTest::addRow("%s, closed by the title bar", name) << kind << Answer::CloseWindow;
        QTest::addRow("%s, reject()", name) << kind << Answer::Reject;
    }
}

void TestBoxes::noticesReturnOnEveryAnswer()
{
    QFETCH(OpenBox::Kind, kind);
    QFETCH(Answer, answer);
    int opened = 0;
    // A QPointer turns null by itself when the dialog is destroyed, so it can be asked after the
    // call without touching freed memory.
    QPointer<QDialog> shown;
    OpenBox::setResponder([&](OpenBox &box) {
        ++opened;
        shown = box.dialog();
        give(box, answer);
    });
    showBox(kind, QStringLiteral("Enemy start new game!"));
    QCOMPARE(opened, 1);
    QVERIFY(shown.isNull()); // closed and gone once the call has returned
}

void TestBoxes::inputAnswers_data()
{
    // An empty optional stands for a refused box, and an optional holding an empty string for OK
    // with nothing typed; the rows keep the two apart.
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<std::optional<QString>>("result");

    // The field holds 255 characters. With 300 typed or given at the start, the last 45 must be
    // lost and the first 255 returned.
    const QString long300(300, u'h');
    const QString long255(255, u'h');
    QTest::newRow("typed, OK") << ""
                               << "localhost" << Answer::ClickOk
                               << std::optional<QString>(QStringLiteral("localhost"));
    QTest::newRow("typed, Enter") << ""
                                  << "10.0.0.7" << Answer::EnterKey
                                  << std::optional<QString>(QStringLiteral("10.0.0.7"));
    QTest::newRow("nothing typed, OK gives empty text")
        << ""
        << "" << Answer::ClickOk << std::optional<QString>(QString());
    QTest::newRow("initial text kept")
        << "host"
        << "" << Answer::Accept << std::optional<QString>(QStringLiteral("host"));
    QTest::newRow("typed after the initial text")
        << "host"
        << "name" << Answer::ClickOk << std::optional<QString>(QStringLiteral("hostname"));
    QTest::newRow("typing stops at 255")
        << "" << long300 << Answer::ClickOk << std::optional<QString>(long255);
    QTest::newRow("initial text cut at 255")
        << long300 << "" << Answer::ClickOk << std::optional<QString>(long255);
    QTest::newRow("Cancel clicked")
        << ""
        << "localhost" << Answer::ClickCancel << std::optional<QString>();
    QTest::newRow("Escape") << ""
                            << "localhost" << Answer::EscapeKey << std::optional<QString>();
    QTest::newRow("closed by the title bar")
        << ""
        << "localhost" << Answer::CloseWindow << std::optional<QString>();
    // The initial text must not come back as an answer when the box is refused.
    QTest::newRow("reject()") << "host"
                              << "" << Answer::Reject << std::optional<QString>();
}

void TestBoxes::inputAnswers()
{
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(Answer, answer);

    QList<Seen> seen;
    OpenBox::setResponder([&](OpenBox &box) {
        auto *edit = box.dialog()->findChild<QLineEdit *>();
        QVERIFY(edit);
        // Puts the cursor at the end and drops any selection, so that typing adds to the initial
        // text: host and then name give hostname. With the text still selected, typing would
        // replace it.
        edit->end(false);
        QTest::keyClicks(edit, typed);
        // Looks after the typing, so that the recorded input includes it.
        seen << look(box);
        give(box, answer);
    });
    const std::optional<QString> result = InputQuery(QStringLiteral("Join Server"),
                                                     QStringLiteral("Enter Host"), initial);

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].inputMaxLength, 255);
    QTEST(result, "result");
}

// --- Entries offered in the input box ------------------------------------------

void TestBoxes::offeringLooksTheSameWithNothingOffered()
{
    // Compares pictures of two input boxes, one asked for without a model and one with an empty
    // model. Both are taken while their box is open, and both boxes are then rejected.
    QImage plain;
    QList<Seen> seen;
    OpenBox::setResponder([&](OpenBox &box) {
        plain = box.dialog()->grab().toImage();
        box.reject();
    });
    QVERIFY(!InputQuery(QStringLiteral("Join Server"), QStringLiteral("Enter Host")));

    // An empty model, not a missing one: the box is ready to offer, but has nothing yet.
    QStringListModel nothing;
    QImage offering;
    OpenBox::setResponder([&](OpenBox &box) {
        offering = box.dialog()->grab().toImage();
        QCOMPARE(arrowOf(box), nullptr);
        QCOMPARE(box.offers(), QStringList());
        seen << look(box);
        box.reject();
    });
    QVERIFY(!askJoining(nothing));
    // Two null images compare equal, so without this check a failed grab could pass as a match.
    QVERIFY(!plain.isNull());
    QCOMPARE(offering, plain);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Join Server"));
    QCOMPARE(seen[0].text, QStringLiteral("Enter Host"));
    QCOMPARE(seen[0].buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    QCOMPARE(seen[0].inputMaxLength, 255);
    QCOMPARE(seen[0].input, QString());
}

void TestBoxes::offeredEntriesListedAndPicked_data()
{
    // Each row names the entry that Enter must pick, checked both in the field and in the answer
    // returned.
    QTest::addColumn<Opening>("opening");
    QTest::addColumn<int>("downs"); // Down presses in the list before Enter
    QTest::addColumn<QString>("picked");
    // The list opens on its first entry: the first Down has selected it.
    QTest::newRow("Down, Enter: the first") << Opening::DownKey << 0 << "alice on laptop";
    QTest::newRow("Down, Down, Enter: the second") << Opening::DownKey << 1 << "bob on desk";
    QTest::newRow("Alt+Down") << Opening::AltDownKey << 0 << "alice on laptop";
    QTest::newRow("the arrow") << Opening::Arrow << 1 << "bob on desk";
}

void TestBoxes::offeredEntriesListedAndPicked()
{
    QFETCH(Opening, opening);
    QFETCH(int, downs);
    QStringListModel offers({QStringLiteral("alice on laptop"), QStringLiteral("bob on desk")});
    // Filled inside the responder and judged after the call. A check that fails inside the
    // responder leaves only the lambda, so the later checks on these values still see that
    // something is missing.
    QStringList listed;
    QString afterPicking;
    bool stillOpen = false;
    OpenBox::setResponder([&](OpenBox &box) {
        QCOMPARE(fieldOf(box)->text(), QString());
        QCOMPARE(box.offers(), offers.stringList());
        QVERIFY(!openList());
        open(box, opening);
        QAbstractItemView *list = openList();
        QVERIFY(list);
        // Copied while the list is open, as picking an entry closes it.
        listed = rowsOf(list);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        // Sent to the list, not the field, where the same key would press OK.
        QTest::keyClick(list, Qt::Key_Return);
        afterPicking = fieldOf(box)->text();
        // Enter picks; it does not answer the box.
        stillOpen = box.dialog()->isVisible() && !openList();
        box.accept();
    });
    const std::optional<InputAnswer> answer = askJoining(offers);

    QCOMPARE(listed, offers.stringList());
    QTEST(afterPicking, "picked");
    QVERIFY(stillOpen);
    QVERIFY(answer);
    QTEST(answer->text, "picked");
    // The text alone cannot tell a picked entry from a typed one, so the answer carries this flag
    // beside it.
    QVERIFY(answer->picked);
}

void TestBoxes::typingNeitherOpensTheListNorPicks()
{
    QStringListModel offers({QStringLiteral("bob on desk")});
    bool listOpened = false;
    OpenBox::setResponder([&](OpenBox &box) {
        // Types an offered entry letter for letter, the hardest case: even a full match must
        // neither open the list nor count as picked.
        QTest::keyClicks(fieldOf(box), QStringLiteral("bob on desk"));
        listOpened = openList() != nullptr;
        QTest::keyClick(fieldOf(box), Qt::Key_Return); // OK, the default button
    });
    const std::optional<InputAnswer> answer = askJoining(offers);
    QVERIFY(!listOpened);
    QVERIFY(answer);
    QCOMPARE(answer->text, QStringLiteral("bob on desk"));
    QVERIFY(!answer->picked); // typed: to be joined as typed
}

void TestBoxes::pickedThenEditedIsTyped()
{
    QStringListModel offers({QStringLiteral("alice on laptop"), QStringLiteral("bob on desk")});
    // Starts as true so that the check below passes only if the responder ran and pick() refused
    // the unknown entry.
    bool pickedUnknown = true;
    OpenBox::setResponder([&](OpenBox &box) {
        pickedUnknown = box.pick(QStringLiteral("carol"));
        QVERIFY(box.pick(QStringLiteral("bob on desk")));
        QCOMPARE(fieldOf(box)->text(), QStringLiteral("bob on desk"));
        // Added at the end of the picked text: bob on desk becomes bob on desktop. The result is
        // no longer an offered entry, so the edit must take the picked mark away.
        QTest::keyClicks(fieldOf(box), QStringLiteral("top"));
        box.accept();
    });
    const std::optional<InputAnswer> answer = askJoining(offers);
    QVERIFY(!pickedUnknown);
    QVERIFY(answer);
    QCOMPARE(answer->text, QStringLiteral("bob on desktop"));
    QVERIFY(!answer->picked);

    // Other boxes offer nothing, and nothing can be picked in them.
    OpenBox::setResponder([&](OpenBox &box) {
        QCOMPARE(box.offers(), QStringList());
        pickedUnknown = box.pick(QStringLiteral("bob on desk"));
        box.accept();
    });
    // Accepted with an empty field, this is still an answer, hence the plain check for a value.
    QVERIFY(InputQuery(QStringLiteral("Join Server"), QStringLiteral("Enter Host")));
    QVERIFY(!pickedUnknown);
}

void TestBoxes::escapeClosesTheListThenTheBox()
{
    QStringListModel offers({QStringLiteral("alice on laptop")});
    bool openAfterFirstEscape = false;
    OpenBox::setResponder([&](OpenBox &box) {
        open(box, Opening::DownKey);
        QVERIFY(openList());
        // The first Escape goes to the open list and must close that alone; the second goes to the
        // field and refuses the box. Were the first to reach the dialog as well, a user leaving
        // the list would lose the box too.
        QTest::keyClick(openList(), Qt::Key_Escape);
        openAfterFirstEscape = box.dialog()->isVisible() && !openList();
        QTest::keyClick(fieldOf(box), Qt::Key_Escape);
    });
    QVERIFY(!askJoining(offers));
    QVERIFY(openAfterFirstEscape);
}

// The list follows its model while the box is open: what appears is offered,
// what goes is no longer; the arrow shows while there is anything.
void TestBoxes::listFollowsItsModel()
{
    QStringListModel offers;
    OpenBox::setResponder([&](OpenBox &box) {
        QCOMPARE(arrowOf(box), nullptr);
        // With no entries, Down must not bring up an empty popup.
        open(box, Opening::DownKey);
        QVERIFY(!openList());

        // A row is inserted first and gets its text in a second step, so the box has to follow
        // both the model's signal for new rows and the one for changed data. setStringList() would
        // reset the whole model instead.
        QVERIFY(offers.insertRows(0, 1));
        offers.setData(offers.index(0), QStringLiteral("alice on laptop"));
        QVERIFY(arrowOf(box));
        open(box, Opening::Arrow);
        QAbstractItemView *list = openList();
        QVERIFY(list);
        QCOMPARE(rowsOf(list), QStringList{"alice on laptop"});

        QVERIFY(offers.insertRows(1, 1));
        offers.setData(offers.index(1), QStringLiteral("bob on desk"));
        // The list is the same one opened above and is not opened again: the second entry must
        // appear in it, and the removal below must show there too.
        QCOMPARE(rowsOf(list), (QStringList{"alice on laptop", "bob on desk"}));
        QCOMPARE(box.offers(), (QStringList{"alice on laptop", "bob on desk"}));
        QVERIFY(offers.removeRows(0, 1));
        QCOMPARE(rowsOf(list), QStringList{"bob on desk"});

        // A reset to nothing is the third kind of change, after inserting and removing rows; the
        // arrow must go with the last entry.
        offers.setStringList({});
        QCOMPARE(arrowOf(box), nullptr);
        box.reject();
    });
    QVERIFY(!askJoining(offers));
}

// --- The default error box -----------------------------------------------------

void TestBoxes::errorBoxPeriod_data()
{
    // The rows fix the rule: a period is added when the last character sorts after the period
    // itself. The slash, 0x2F, comes just after 0x2E and gets one; the minus, 0x2D, comes just
    // before and gets none. Letters and digits sort after it, while the quote, the closing
    // parenthesis, the space and control characters sort before.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "No address specified"
                            << "No address specified.";
    QTest::newRow("digit") << "Asynchronous socket error 10061"
                           << "Asynchronous socket error 10061.";
    QTest::newRow("'/' sorts after '.'") << "a/"
                                         << "a/.";
    QTest::newRow("':' sorts after '.'") << "a:"
                                         << "a:.";
    QTest::newRow("'~'") << "a~"
                         << "a~.";
    QTest::newRow("non-ASCII letter") << "caf\u00e9"
                                      << "caf\u00e9.";
    // Only the last character counts, here the x, whatever stands before it.
    QTest::newRow("'\\xFF' as Latin-1") << "'\u00ff'x"
                                        << "'\u00ff'x.";
    QTest::newRow("period itself") << "Done."
                                   << "Done.";
    QTest::newRow("closing parenthesis") << "code (10048)"
                                         << "code (10048)";
    QTest::newRow("quote") << "on API 'bind'"
                           << "on API 'bind'";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("minus") << "a-"
                           << "a-";
    QTest::newRow("space") << "a "
                           << "a ";
    QTest::newRow("control character") << "a\x01"
                                       << "a\x01";
    // With no last character there is nothing to compare, and no period is added.
    QTest::newRow("empty") << ""
                           << "";
}

void TestBoxes::errorBoxPeriod()
{
    QFETCH(QString, text);
    QList<Seen> seen;
    OpenBox::setResponder(lookThenAnswer(seen, Answer::ClickOk));
    // Called directly and not through showBox(), since only the change to the text matters here.
    ShowErrorBox(text);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].kind, OpenBox::Kind::Error);
    QTEST(seen[0].text, "shown");
}

void TestBoxes::errorText_data()
{
    // Bytes that form valid UTF-8 are read as such; otherwise each byte becomes the character of
    // the same number, as in Latin-1. So a lone 0xC3 gives U+00C3, while 0xC3 0xA9 in valid text
    // gives the single letter U+00E9.
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("'x' is not a valid integer value")
                           << "'x' is not a valid integer value";
    QTest::newRow("byte 0xFF") << QByteArray("'\xff' is not a valid integer value")
                               << "'\u00ff' is not a valid integer value";
    QTest::newRow("lone UTF-8 lead byte") << QByteArray("'\xc3' is not a valid integer value")
                                          << "'\u00c3' is not a valid integer value";
    // The byte 0x80 becomes the control character U+0080, and the expected literal spells that
    // character in UTF-8, as the two bytes 0xC2 0x80.
    QTest::newRow("lone continuation byte") << QByteArray("'\x80' is not a valid integer value")
                                            << "'\xc2\x80' is not a valid integer value";
    QTest::newRow("control character") << QByteArray("'\x01' is not a valid integer value")
                                       << "'\x01' is not a valid integer value";
    QTest::newRow("UTF-8 system text")
        << QByteArray("Verbindung verweigert (10061) \xe2\x80\x93 caf\xc3\xa9")
        << "Verbindung verweigert (10061) \u2013 caf\u00e9";
    // The explicit length is needed to carry the bytes after the NUL into the array. what()
    // returns a C string, so only the quote before the NUL can be seen.
    QTest::newRow("what() ends at a NUL")
        << QByteArray("'\0' is not a valid integer value", 33) << "'";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestBoxes::errorText()
{
    QFETCH(QByteArray, what);
    // toStdString() keeps an embedded NUL, so the cut happens in what(), as it would for a real
    // exception.
    const std::runtime_error error(what.toStdString());
    QTEST(ErrorText(error), "text");
}

void TestBoxes::runHandler_data()
{
    QTest::addColumn<int>("raise"); // 0: nothing, 1: std::exception, 2: anything else
    QTest::addColumn<QStringList>("shown");
    // The thrown text ends in a letter, so the box shows it with the added period. A thrown value
    // that is no std::exception has no text, and a fixed one is shown.
    QTest::newRow("no error, no box") << 0 << QStringList();
    QTest::newRow("std::exception")
        << 1 << QStringList{QStringLiteral("'N' is not a valid integer value.")};
    QTest::newRow("anything else") << 2 << QStringList{QStringLiteral("Unknown error.")};
}

void TestBoxes::runHandler()
{
    QFETCH(int, raise);
    QStringList shown;
    OpenBox::setResponder([&shown](OpenBox &box) {
        QCOMPARE(box.kind(), OpenBox::Kind::Error);
        shown << box.text();
        box.accept();
    });
    // Set only at the handler's end, so it tells whether the handler was left early. That the
    // check after the call is reached at all shows that RunHandler() let no exception through.
    bool ranOn = false;
    RunHandler([&] {
        if (raise == 1)
            throw std::runtime_error("'N' is not a valid integer value");
        if (raise == 2)
            throw 42;
        ranOn = true;
    });
    QCOMPARE(ranOn, raise == 0);
    QTEST(shown, "shown");
}

// --- Nested loops ----------------------------------------------------------

void TestBoxes::answeredLaterFromATimer()
{
    int timerFiredWhileOpen = 0;
    QTimer timer;
    // Fires once only, so the count below cannot grow through a repeat.
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] {
        // Runs from the box's event loop, where the test holds no reference to the box; current()
        // is how code outside the responder reaches it.
        QVERIFY(OpenBox::current());
        QCOMPARE(OpenBox::current()->kind(), OpenBox::Kind::Confirmation);
        ++timerFiredWhileOpen;
        OpenBox::current()->accept();
    });
    // The responder leaves the box open; only the box's own loop can run the timer.
    OpenBox::setResponder([&timer](OpenBox &) { timer.start(0); });

    // Would hang if the box blocked without running events, as nothing else answers it.
    QVERIFY(Confirm(QStringLiteral("Are You Sure?")));
    QCOMPARE(timerFiredWhileOpen, 1);
}

void TestBoxes::socketDataArrivesWhileOpen()
{
    QTcpServer server;
    // Port 0 lets the system choose a free one, so that tests running side by side do not collide.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The connection is complete before the box opens, so the only thing left to its event loop is
    // moving the data.
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *accepted = server.nextPendingConnection();
    QVERIFY(accepted);
    QVERIFY(client.waitForConnected(5000));

    // The peer's message arrives while the notice is open and is read inside it.
    QByteArray readWhileOpen;
    // Data is read only while a box is open. If it came at any other time, readWhileOpen would
    // stay empty and the comparison at the end would fail.
    connect(accepted, &QTcpSocket::readyRead, this, [&] {
        if (OpenBox::current()) {
            readWhileOpen += accepted->readAll();
            OpenBox::current()->accept();
        }
    });
    // write() only queues the bytes; they go out when an event loop runs, which here is the box's
    // own.
    OpenBox::setResponder([&client](OpenBox &) { client.write("New"); });

    ShowMessage(QStringLiteral("Enemy start new game!"));
    QCOMPARE(readWhileOpen, QByteArray("New"));
}

void TestBoxes::nestedBoxes()
{
    QStringList events;
    // The responder is entered a second time, from within itself, for the inner box. That one is
    // an error box, so it skips the branch below and the nesting ends at two.
    OpenBox::setResponder([&events](OpenBox &box) {
        events << QStringLiteral("open %1").arg(box.text());
        QCOMPARE(OpenBox::current(), &box);
        if (box.kind() == OpenBox::Kind::Confirmation) {
            // An event handled inside the outer box shows a box of its own.
            ShowErrorBox(QStringLiteral("inner"));
            // Once the inner box has returned, current() must name the outer one again, not null:
            // the open boxes behave as a stack.
            events << QStringLiteral("back in %1").arg(OpenBox::current()->text());
        }
        box.accept();
    });

    QVERIFY(Confirm(QStringLiteral("outer")));
    // The inner text has gained its period from the error box, while the outer one, a
    // confirmation, stays as given.
    QCOMPARE(events, (QStringList{QStringLiteral("open outer"), QStringLiteral("open inner."),
                                  QStringLiteral("back in outer")}));
}

void TestBoxes::boxBelongsToParentOrActiveWindow()
{
    // One window is shown and can be active, while the other serves only as an explicit parent.
    // This way a box given a parent cannot get the right one merely by taking the active window.
    QWidget window;
    window.show();
    QWidget other;
    QList<Seen> seen;
    OpenBox::setResponder(lookThenAnswer(seen, Answer::Accept));
    for (const auto kind : {OpenBox::Kind::Notice, OpenBox::Kind::Confirmation,
                            OpenBox::Kind::Input, OpenBox::Kind::Error}) {
        showBox(kind, QStringLiteral("with a parent"), &other);
        // The offscreen platform does not give activation back when a box closes.
        QApplication::setActiveWindow(&window);
        QCOMPARE(QApplication::activeWindow(), &window);
        showBox(kind, QStringLiteral("without"));
    }
    // Four kinds, each shown with a parent and then without, make eight looks: even places must
    // have the given parent, odd ones the active window.
    QCOMPARE(seen.size(), 8);
    for (qsizetype i = 0; i < seen.size(); i += 2) {
        QCOMPARE(seen[i].parent, &other);
        QCOMPARE(seen[i + 1].parent, &window);
    }
}

void TestBoxes::windowDestroyedWhileOpen_data()
{
    QTest::addColumn<OpenBox::Kind>("kind");
    QTest::newRow("notice") << OpenBox::Kind::Notice;
    QTest::newRow("confirmation") << OpenBox::Kind::Confirmation;
    QTest::newRow("input") << OpenBox::Kind::Input;
    QTest::newRow("error") << OpenBox::Kind::Error;
}

void TestBoxes::windowDestroyedWhileOpen()
{
    QFETCH(OpenBox::Kind, kind);
    // Made on the heap because the responder deletes it while the box is open; the pointer is not
    // followed after that.
    auto *window = new QWidget;
    int opened = 0;
    // Something handled inside the box's loop destroys the window, box and all.
    OpenBox::setResponder([&](OpenBox &box) {
        ++opened;
        QCOMPARE(box.dialog()->parentWidget(), window);
        // Deletes the dialog too, as a child of the window, while its event loop is still running.
        // The box object itself stays, with a dialog() that has turned null.
        delete window;
        QCOMPARE(box.dialog(), nullptr);
        box.accept(); // harmless on a box that has gone
    });
    const bool ok = showBox(kind, QStringLiteral("going"), window);
    // A box that vanished was not answered with OK, so it must count as refused. For the other two
    // kinds it is enough that the call returned.
    if (kind == OpenBox::Kind::Confirmation || kind == OpenBox::Kind::Input)
        QVERIFY(!ok);
    QCOMPARE(opened, 1);
}

// --- What a screen reader finds in the boxes ------------------------------------

namespace {

// Does not return null: without an interface, qFatal() ends the program, so callers use the result
// at once. Qt owns the interface, and it must not be deleted.
QAccessibleInterface *interfaceOf(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qFatal("no accessible interface");
    return iface;
}

// The application's name for one test: the product's name, as the game sets it.
class ProductName {
public:
    // Remembers the name in force and puts it back in the destructor, which also runs when a
    // failed check returns from the test early. Other tests thus see the name unchanged.
    ProductName() : m_was(QCoreApplication::applicationName())
    {
        QCoreApplication::setApplicationName(QStringLiteral("Zentavo"));
    }
    ~ProductName() { QCoreApplication::setApplicationName(m_was); }
    // A copy would put the old name back a second time, at the end of its own life.
    ProductName(const ProductName &) = delete;
    ProductName &operator=(const ProductName &) = delete;

private:
    QString m_was;
};

} // namespace

// The list of games is a named list inside the box, at its place among the
// box's children, each entry heard with its place and the count; the field
// tells that Down lists them. What is shown is unchanged.
void TestBoxes::joinBoxAsAScreenReaderFindsIt()
{
    // Has to be a named variable: a temporary would be destroyed at once, and the boxes would open
    // under the old name.
    const ProductName product;
    // A name is heard as it is, even one that looks like a text's placeholders.
    QStringListModel offers({QStringLiteral("alice on laptop"), QStringLiteral("bob on desk"),
                             QStringLiteral("%1 on %2")});
    // Turns true near the responder's end, so a check that fails earlier in there shows here as
    // well.
    bool looked = false;
    OpenBox::setResponder([&](OpenBox &box) {
        QAccessibleInterface *dialog = interfaceOf(box.dialog());
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        // The product's name is put only before the name a screen reader hears; the visible title
        // checked next stays without it.
        QCOMPARE(dialog->text(QAccessible::Name), QStringLiteral("Zentavo: Join Server"));
        QCOMPARE(box.title(), QStringLiteral("Join Server"));
        QVERIFY(interfaceOf(fieldOf(box))
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("Press Down to list the games")));

        open(box, Opening::DownKey);
        QAbstractItemView *shown = openList();
        QVERIFY(shown);
        QAccessibleInterface *list = interfaceOf(shown);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Games found"));
        QCOMPARE(list->parent(), dialog);
        // Finding the child's place and fetching the child at that place must agree, or a screen
        // reader walking the tree would lose the list. It stands last among the dialog's children.
        const int index = dialog->indexOfChild(list);
        QCOMPARE(index, dialog->childCount() - 1);
        QCOMPARE(dialog->child(index), list);
        QStringList heard;
        for (int i = 0; i < list->childCount(); ++i)
            heard << list->child(i)->text(QAccessible::Name);
        // Place and count are added around the entry without reading it as a pattern: %1 on %2
        // stays as it is and only gains its 3 of 3.
        QCOMPARE(heard, (QStringList{"alice on laptop, 1 of 3", "bob on desk, 2 of 3",
                                     "%1 on %2, 3 of 3"}));
        // The additions are for hearing only; the rows shown and the offers remain the bare names.
        QCOMPARE(rowsOf(shown), offers.stringList());
        QCOMPARE(box.offers(), offers.stringList());
        looked = true;
        box.reject();
    });
    QVERIFY(!askJoining(offers));
    QVERIFY(looked);
}

// Down with nothing found is heard, not silent; with something found, it
// opens the list and says nothing of its own.
void TestBoxes::emptyListSaysSo()
{
    QStringListModel offers;
    QStringList heard;
    OpenBox::setResponder([&](OpenBox &box) {
        // The box's own announcer is found as a child of the dialog, and its signal is recorded in
        // place of real speech.
        auto *announcer = box.dialog()->findChild<Announcer *>();
        QVERIFY(announcer);
        QObject::connect(announcer, &Announcer::spoken,
                         [&heard](const QString &utterance) { heard << utterance; });
        QTest::keyClick(fieldOf(box), Qt::Key_Down);
        // The words may come a little after the key, so this runs the event loop until they match
        // or the time is up.
        QTRY_COMPARE(heard, QStringList{"No games found yet."});
        QVERIFY(!openList());

        offers.setStringList({QStringLiteral("carol on den")});
        QTest::keyClick(fieldOf(box), Qt::Key_Down);
        QVERIFY(openList());
        // Gives a late announcement time to arrive. Without the wait, the count below could still
        // be one merely because the second had not come yet.
        QTest::qWait(20);
        QCOMPARE(heard.size(), 1);
        box.reject();
    });
    QVERIFY(!askJoining(offers));
}

// A screen reader hears every box under the product's name, and a misspelt
// text in the words meant; the caption and the text shown stay as they are.
void TestBoxes::boxesHeardUnderTheProductsName()
{
    const ProductName product;
    struct Heard {
        QString name;
        QString title;
        QString spoken;
        QString shown;
    };
    QList<Heard> heard;
    OpenBox::setResponder([&heard](OpenBox &box) {
        // qt_msgbox_label is the object name that QMessageBox gives its text label. In a box
        // without such a label, the spoken text is left empty.
        auto *label = box.dialog()->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        heard << Heard{interfaceOf(box.dialog())->text(QAccessible::Name), box.title(),
                       label ? interfaceOf(label)->text(QAccessible::Name) : QString(), box.text()};
        box.accept();
    });
    // The third argument is what is heard in place of the text shown. The next call leaves it out,
    // and then the shown text is heard as it is.
    ShowMessage(QStringLiteral("Enemy Skiped This Turn!"), nullptr,
                QStringLiteral("Enemy skipped this turn!"));
    ShowMessage(QStringLiteral("No address specified."));
    QVERIFY(Confirm(QStringLiteral("Are You Sure?")));
    QCOMPARE(heard.size(), 3);
    // A box titled with the application's title is heard as the product's name alone; one with a
    // title of its own has it added, as in Zentavo: Confirm.
    QCOMPARE(heard[0].name, QStringLiteral("Zentavo"));
    QCOMPARE(heard[0].title, ApplicationTitle());
    QCOMPARE(heard[0].spoken, QStringLiteral("Enemy skipped this turn!"));
    QCOMPARE(heard[0].shown, QStringLiteral("Enemy Skiped This Turn!"));
    QCOMPARE(heard[1].name, QStringLiteral("Zentavo"));
    QCOMPARE(heard[1].spoken, QStringLiteral("No address specified."));
    QCOMPARE(heard[2].name, QStringLiteral("Zentavo: Confirm"));
    QCOMPARE(heard[2].title, QStringLiteral("Confirm"));
}

// Supplies a main() that creates the application object and runs the slots above. The moc output
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
