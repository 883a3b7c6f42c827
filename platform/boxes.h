#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QDialog;
class QWidget;

namespace zentavo {

// The application's title, from the program file's name: without its
// directory and everything from its first '.', every letter after the first
// in lower case.
QString ApplicationTitle();
// The same for a given program path: "/opt/ZENTAVO.exe" gives "Zentavo".
QString ApplicationTitleFor(const QString &programPath);

// A notice with one "OK" button, captioned with the application's title.
// A screen reader hears `spoken` in place of `text` when it is given (for a
// text that is misspelt on the screen).
void ShowMessage(const QString &text, QWidget *parent = nullptr, const QString &spoken = {});

// "Confirm" with a question icon, "OK" and "Cancel". True only for OK;
// Cancel and closing the box are both false.
bool Confirm(const QString &text, QWidget *parent = nullptr);

// Title, prompt, one edit field of at most 255 characters starting with
// `initial`, "OK" and "Cancel". The text typed on OK, nothing otherwise.
std::optional<QString> InputQuery(const QString &title, const QString &prompt,
                                  const QString &initial = {}, QWidget *parent = nullptr);

// What was answered in an input box that offers entries.
struct InputAnswer {
    QString text;
    // The text is an entry picked from the offered list, unchanged since.
    bool picked = false;
    // The row of `offers` that was picked: what it stands for is there. No
    // longer valid if the row left the list while the box was open.
    QPersistentModelIndex entry;
};

// InputQuery, its field starting empty, that also offers entries: the display
// texts of the rows of `offers`, a live model. While there are any, the Down
// key (with or without Alt) and an arrow at the end of the field list them;
// picking one (a click, or Enter) puts it in the field and leaves the box open.
// Typing works as in InputQuery; with no entry offered the box looks the same.
std::optional<InputAnswer> InputQueryOffering(const QString &title, const QString &prompt,
                                              QAbstractItemModel *offers,
                                              QWidget *parent = nullptr);

// Every box above, and the default error box, is a real modal dialog that
// runs its own nested event loop until it is answered. Its texts are shown
// as plain text, never as markup. Without `parent` a box belongs to the
// active window.
//
// Tests answer boxes without a person through a responder: it is called from
// inside the box's nested loop once the box is up, and may answer at once or
// keep the box open and answer later (through OpenBox::current()).
class OpenBox {
public:
    enum class Kind { Notice, Confirmation, Input, Error };

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The caption, and the message (for an input box: the prompt).
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString text() const;
    // Null once the dialog has gone, e.g. with the window it belonged to.
    [[nodiscard]] QDialog *dialog() const;

    // For an input box: the text in its edit field, as if typed (so it is
    // cut at the field's maximum length).
    void setInput(const QString &text);
    // For an input box that offers entries: those offered now, in the order
    // listed (none for any other box).
    [[nodiscard]] QStringList offers() const;
    // Picks an offered entry the way a player does: the list opened, the
    // entry made current, Enter. False when `entry` is not offered.
    bool pick(const QString &entry);
    // OK (or the only button) / Cancel. For a box with only "OK", reject()
    // closes it the way Escape does.
    void accept();
    void reject();

    // The innermost box that is open now, or null.
    static OpenBox *current();

    using Responder = std::function<void(OpenBox &)>;
    // Installs the responder for boxes shown from now on; an empty one
    // leaves boxes to a person.
    static void setResponder(Responder responder);

    // Runs `dialog` modally as a box of `kind` until it is answered: the one
    // way every box above is shown. Returns what QDialog::exec() returns, or
    // QDialog::Rejected when the dialog was destroyed while open.
    static int exec(Kind kind, QDialog *dialog);

    OpenBox(Kind kind, QDialog *dialog);
    ~OpenBox();
    OpenBox(const OpenBox &) = delete;
    OpenBox &operator=(const OpenBox &) = delete;

private:
    Kind m_kind;
    QPointer<QDialog> m_dialog;
    OpenBox *m_outer;
};

// The message box a notice, a confirmation or the default error box is made
// of, for `kind`: its caption, icon and buttons, with `text` shown as given
// (and `spoken` heard in its place, if given). True when it was answered
// with OK.
//
// Assistive technologies hear every box under the product's name (the
// application's name), whatever its caption shows.
bool ShowMessageBox(OpenBox::Kind kind, const QString &text, QWidget *parent = nullptr,
                    const QString &spoken = {});

} // namespace zentavo
