#include "platform/boxes.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zentavo {

namespace {

constexpr int InputMaxLength = 255;

OpenBox *s_current = nullptr;

OpenBox::Responder &responder()
{
    static OpenBox::Responder installed;
    return installed;
}

QWidget *owner(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}

// A box is created on the heap, parented to its window. That window can be
// destroyed while the box's nested loop runs (say, by a socket event), taking
// the box with it; so the box is held weakly and what is left is deleted at
// the end.
template <typename Dialog>
class Transient {
public:
    explicit Transient(Dialog *dialog) : m_dialog(dialog) {}
    ~Transient() { delete m_dialog.data(); }
    Transient(const Transient &) = delete;
    Transient &operator=(const Transient &) = delete;

    [[nodiscard]] Dialog *get() const { return m_dialog.data(); }
    Dialog *operator->() const { return m_dialog.data(); }

private:
    QPointer<Dialog> m_dialog;
};

void clickButtonWithRole(QMessageBox &box, QMessageBox::ButtonRole role)
{
    const auto buttons = box.buttons();
    for (QAbstractButton *button : buttons) {
        if (box.buttonRole(button) == role) {
            button->click();
            return;
        }
    }
}

void clickButtonWithRole(QDialogButtonBox &box, QDialogButtonBox::ButtonRole role)
{
    const auto buttons = box.buttons();
    for (QAbstractButton *button : buttons) {
        if (box.buttonRole(button) == role) {
            button->click();
            return;
        }
    }
}

} // namespace

// --- Application title -----------------------------------------------------

QString ApplicationTitleFor(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

// --- The open boxes ----------------------------------------------------------

OpenBox::OpenBox(Kind kind, QDialog *dialog)
    : m_kind(kind)
    , m_dialog(dialog)
    , m_outer(s_current)
{
    s_current = this;
}

OpenBox::~OpenBox()
{
    // Boxes close innermost first: each nested loop ends before its outer one.
    Q_ASSERT(s_current == this);
    s_current = m_outer;
}

OpenBox *OpenBox::current()
{
    return s_current;
}

void OpenBox::setResponder(Responder responder)
{
    zentavo::responder() = std::move(responder);
}

int OpenBox::exec(Kind kind, QDialog *dialog)
{
    OpenBox box(kind, dialog);
    // Posted now and delivered by the box's own loop once the box is up; tied
    // to `scope` so that it cannot outlive this call.
    QObject scope;
    QTimer::singleShot(0, &scope, [&box] {
        const Responder respond = responder(); // it may install another
        if (respond && box.dialog())
            respond(box);
    });
    const int result = dialog->exec();
    return box.dialog() ? result : QDialog::Rejected;
}

QDialog *OpenBox::dialog() const
{
    return m_dialog.data();
}

QString OpenBox::title() const
{
    return m_dialog ? m_dialog->windowTitle() : QString();
}

QString OpenBox::text() const
{
    if (!m_dialog)
        return {};
    if (const auto *box = qobject_cast<QMessageBox *>(m_dialog.data()))
        return box->text();
    const auto *prompt = m_dialog->findChild<QLabel *>();
    return prompt ? prompt->text() : QString();
}

void OpenBox::setInput(const QString &text)
{
    if (auto *edit = m_dialog ? m_dialog->findChild<QLineEdit *>() : nullptr)
        edit->setText(text); // cut at maxLength, like typing
}

void OpenBox::accept()
{
    if (auto *box = qobject_cast<QMessageBox *>(m_dialog.data()))
        clickButtonWithRole(*box, QMessageBox::AcceptRole);
    else if (auto *buttons = m_dialog ? m_dialog->findChild<QDialogButtonBox *>() : nullptr)
        clickButtonWithRole(*buttons, QDialogButtonBox::AcceptRole);
}

void OpenBox::reject()
{
    if (auto *box = qobject_cast<QMessageBox *>(m_dialog.data())) {
        if (QAbstractButton *escape = box->escapeButton())
            escape->click();
    } else if (auto *buttons = m_dialog ? m_dialog->findChild<QDialogButtonBox *>() : nullptr) {
        clickButtonWithRole(*buttons, QDialogButtonBox::RejectRole);
    }
}

// --- The boxes -------------------------------------------------------------

bool ShowMessageBox(OpenBox::Kind kind, const QString &text, QWidget *parent)
{
    Q_ASSERT(kind != OpenBox::Kind::Input);
    const bool confirmation = kind == OpenBox::Kind::Confirmation;

    const Transient box(new QMessageBox(owner(parent)));
    box->setWindowTitle(confirmation ? QStringLiteral("Confirm") : ApplicationTitle());
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(kind == OpenBox::Kind::Error ? QMessageBox::Critical
                 : confirmation               ? QMessageBox::Question
                                              : QMessageBox::NoIcon);

    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    if (confirmation)
        box->setEscapeButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));

    // Escape and the title bar's close end the box without OK being clicked.
    bool answeredOk = false;
    QObject::connect(box.get(), &QMessageBox::buttonClicked, box.get(),
                     [&answeredOk, ok](QAbstractButton *button) { answeredOk = button == ok; });
    OpenBox::exec(kind, box.get());
    return answeredOk;
}

void ShowMessage(const QString &text, QWidget *parent)
{
    ShowMessageBox(OpenBox::Kind::Notice, text, parent);
}

bool Confirm(const QString &text, QWidget *parent)
{
    return ShowMessageBox(OpenBox::Kind::Confirmation, text, parent);
}

std::optional<QString> InputQuery(const QString &title, const QString &prompt,
                                  const QString &initial, QWidget *parent)
{
    const Transient dialog(new QDialog(owner(parent)));
    dialog->setWindowTitle(title);

    auto *label = new QLabel(prompt, dialog.get());
    label->setTextFormat(Qt::PlainText);
    auto *edit = new QLineEdit(dialog.get());
    edit->setMaxLength(InputMaxLength);
    edit->setText(initial);
    edit->setMinimumWidth(240);
    label->setBuddy(edit);

    auto *buttons = new QDialogButtonBox(dialog.get());
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);

    auto *layout = new QVBoxLayout(dialog.get());
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);

    if (OpenBox::exec(OpenBox::Kind::Input, dialog.get()) != QDialog::Accepted)
        return std::nullopt;
    return edit->text(); // the dialog, and so `edit`, is still there when accepted
}

} // namespace zentavo
