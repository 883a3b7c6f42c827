#include "platform/boxes.h"

#include "platform/announcer.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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

// The product's name, as assistive technologies hear every box titled.
QString productName()
{
    return QCoreApplication::applicationName();
}

// Whether a row of offers is an entry, not a heading (which cannot be picked).
bool isEntry(const QModelIndex &index)
{
    return index.flags().testFlag(Qt::ItemIsSelectable);
}

// The offered entries as a screen reader reads them: each with its place
// among the entries, headings left out, "alice on laptop, 1 of 2". What is
// shown stays as it is.
class PlacedEntries final : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::AccessibleTextRole || !isEntry(index))
            return QIdentityProxyModel::data(index, role);
        int place = 0;
        int count = 0;
        for (int row = 0; row < rowCount(index.parent()); ++row) {
            if (!isEntry(this->index(row, 0, index.parent())))
                continue;
            ++count;
            if (row <= index.row())
                ++place;
        }
        return QStringLiteral("%1, %2 of %3")
            .arg(QIdentityProxyModel::data(index, Qt::DisplayRole).toString(),
                 QString::number(place), QString::number(count));
    }
};

// The entries an input box offers: a list under its edit field, shown by the
// Down key (with or without Alt) and by an arrow at the end of the field,
// which is there only while there is something to list. It follows the model
// while it is open. Picking an entry puts it in the field.
//
// A screen reader hears the field tell that Down lists the games, finds the
// list inside the box under the name "Games found", and hears Down say so
// when nothing has been found.
class OfferList final : public QObject {
    Q_OBJECT
public:
    OfferList(QLineEdit *edit, QAbstractItemModel *offers)
        : QObject(edit)
        , m_edit(edit)
        , m_offers(offers)
        , m_completer(new QCompleter(new PlacedEntries(this), this))
        , m_arrow(edit->addAction(edit->style()->standardIcon(QStyle::SP_ArrowDown),
                                  QLineEdit::TrailingPosition))
    {
        static_cast<PlacedEntries *>(m_completer->model())->setSourceModel(offers);
        // The list's window belongs to the box, so that assistive
        // technologies find it there, among the box's own children.
        QAbstractItemView *list = m_completer->popup();
        list->setParent(edit->window(), list->windowFlags());
        list->setAccessibleName(QStringLiteral("Games found"));
        // Entries are shown whole, however narrow the field.
        list->setTextElideMode(Qt::ElideNone);
        // The list never has the focus (the field keeps it and hands it the
        // keys), so Qt does not tell of the entry made current; told here as
        // the focus on that entry, it is read as the list is walked.
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [list](const QModelIndex &current) {
                    if (!current.isValid() || !list->isVisible())
                        return;
                    QAccessibleEvent event(list, QAccessible::Focus);
                    event.setChild(current.row());
                    QAccessible::updateAccessibility(&event);
                });
        edit->setAccessibleDescription(
            QStringLiteral("Press Down to list the games found on the local network."));
        m_announcer = new Announcer(edit->window());
        // Typing neither filters the list nor opens it: it is only shown when
        // asked for, whole.
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        m_completer->setWidget(edit);
        connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
                [this](const QModelIndex &entry) {
                    m_edit->setText(entry.data(m_completer->completionRole()).toString());
                    m_picked = m_edit->text();
                    m_pickedEntry = offeredRowOf(entry);
                });

        m_arrow->setText(QStringLiteral("Show the list"));
        connect(m_arrow, &QAction::triggered, this, &OfferList::open);
        for (const auto change :
             {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(offers, change, this, &OfferList::showArrow);
        connect(offers, &QAbstractItemModel::modelReset, this, &OfferList::showArrow);
        showArrow();
        edit->installEventFilter(this);
    }

    [[nodiscard]] bool picked() const { return m_picked && *m_picked == m_edit->text(); }
    // The offered row that was picked; invalid once it has left the list.
    [[nodiscard]] QPersistentModelIndex pickedEntry() const
    {
        return picked() ? m_pickedEntry : QPersistentModelIndex();
    }

    // Opens the list as wide as its longest entry, at least the field's
    // width, with the first entry made current: the first Down selects it.
    void open()
    {
        if (offered() == 0)
            return;
        QAbstractItemView *list = m_completer->popup();
        const int frame = 2 * list->frameWidth();
        const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int width = std::max(m_edit->width(), list->sizeHintForColumn(0) + frame + scrollBar);
        m_completer->complete(QRect(0, 0, width, m_edit->height()));
        const QAbstractItemModel *listed = m_completer->completionModel();
        for (int row = 0; row < listed->rowCount(); ++row) {
            if (isEntry(listed->index(row, 0))) {
                list->setCurrentIndex(listed->index(row, 0));
                break;
            }
        }
    }

    [[nodiscard]] QCompleter *completer() const { return m_completer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const auto modifiers = key->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier);
            if (key->key() == Qt::Key_Down && modifiers == Qt::NoModifier) {
                if (m_arrow->isVisible())
                    open();
                else if (!key->isAutoRepeat())
                    m_announcer->say(QStringLiteral("No games found yet."));
                return true;
            }
        }
        return false;
    }

private:
    [[nodiscard]] int offered() const
    {
        const QAbstractItemModel *offers = m_offers.data();
        return offers ? offers->rowCount() : 0;
    }
    void showArrow() { m_arrow->setVisible(offered() > 0); }

    // The row of the offered model behind an entry of the completer's list
    // (the completer's own model, over the placed entries, over the offers).
    [[nodiscard]] QPersistentModelIndex offeredRowOf(const QModelIndex &entry) const
    {
        const auto *completion = qobject_cast<QAbstractProxyModel *>(
            m_completer->completionModel());
        const auto *placed = qobject_cast<QAbstractProxyModel *>(m_completer->model());
        if (!completion || !placed)
            return {};
        return QPersistentModelIndex(placed->mapToSource(completion->mapToSource(entry)));
    }

    QLineEdit *m_edit;
    QPointer<QAbstractItemModel> m_offers;
    QCompleter *m_completer;
    QAction *m_arrow;
    Announcer *m_announcer = nullptr;
    std::optional<QString> m_picked;
    QPersistentModelIndex m_pickedEntry;
};

// An input box. Its list of offered entries is a window of its own, which
// assistive technologies see as the box's last child.
class InputBox final : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    [[nodiscard]] QWidget *offerList() const
    {
        const auto *offers = findChild<OfferList *>();
        return offers ? offers->completer()->popup() : nullptr;
    }
};

class InputBoxInterface final : public QAccessibleWidget {
public:
    explicit InputBoxInterface(InputBox *box) : QAccessibleWidget(box, QAccessible::Dialog) {}

    int childCount() const override { return QAccessibleWidget::childCount() + (list() ? 1 : 0); }

    QAccessibleInterface *child(int index) const override
    {
        if (QWidget *offered = list(); offered && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(offered);
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (QWidget *offered = list(); offered && child && child->object() == offered)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return productName() + QStringLiteral(": ") + widget()->windowTitle();
        return QAccessibleWidget::text(kind);
    }

private:
    [[nodiscard]] QWidget *list() const { return static_cast<InputBox *>(widget())->offerList(); }
};

QAccessibleInterface *inputBoxInterface(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(InputBox::staticMetaObject.className()))
        return new InputBoxInterface(static_cast<InputBox *>(object));
    return nullptr;
}

OfferList *offerListOf(const QDialog *dialog)
{
    return dialog ? dialog->findChild<OfferList *>() : nullptr;
}

std::optional<InputAnswer> askForInput(const QString &title, const QString &prompt,
                                       const QString &initial, QAbstractItemModel *offers,
                                       QWidget *parent)
{
    QAccessible::installFactory(inputBoxInterface);
    const Transient dialog(new InputBox(owner(parent)));
    dialog->setWindowTitle(title);

    auto *label = new QLabel(prompt, dialog.get());
    label->setTextFormat(Qt::PlainText);
    auto *edit = new QLineEdit(dialog.get());
    edit->setMaxLength(InputMaxLength);
    edit->setText(initial);
    edit->setMinimumWidth(240);
    label->setBuddy(edit);
    const OfferList *offered = offers ? new OfferList(edit, offers) : nullptr;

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
    // The dialog, and so everything in it, is still there when accepted.
    return InputAnswer{edit->text(), offered && offered->picked(),
                       offered ? offered->pickedEntry() : QPersistentModelIndex()};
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

OpenBox::OpenBox(Kind kind, QDialog *dialog) : m_kind(kind), m_dialog(dialog), m_outer(s_current)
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

QStringList OpenBox::offers() const
{
    QStringList entries;
    if (const OfferList *list = offerListOf(m_dialog.data())) {
        const QAbstractItemModel *model = list->completer()->model();
        for (int row = 0; model && row < model->rowCount(); ++row) {
            if (isEntry(model->index(row, 0)))
                entries << model->index(row, 0).data().toString();
        }
    }
    return entries;
}

bool OpenBox::pick(const QString &entry)
{
    OfferList *list = offerListOf(m_dialog.data());
    if (!list)
        return false;
    list->open();
    QCompleter *completer = list->completer();
    const QAbstractItemModel *listed = completer->completionModel();
    for (int row = 0; row < listed->rowCount(); ++row) {
        const QModelIndex index = listed->index(row, 0);
        if (index.data().toString() == entry) {
            completer->popup()->setCurrentIndex(index);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(completer->popup(), &enter);
            return true;
        }
    }
    completer->popup()->hide();
    return false;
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

bool ShowMessageBox(OpenBox::Kind kind, const QString &text, QWidget *parent, const QString &spoken)
{
    Q_ASSERT(kind != OpenBox::Kind::Input);
    const bool confirmation = kind == OpenBox::Kind::Confirmation;

    const Transient box(new QMessageBox(owner(parent)));
    box->setWindowTitle(confirmation ? QStringLiteral("Confirm") : ApplicationTitle());
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Heard under the product's name, and in the words meant where the
    // shown ones are misspelt.
    box->setAccessibleName(confirmation ? productName() + QStringLiteral(": Confirm")
                                        : productName());
    if (!spoken.isEmpty()) {
        box->setAccessibleDescription(spoken);
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            label->setAccessibleName(spoken);
    }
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

void ShowMessage(const QString &text, QWidget *parent, const QString &spoken)
{
    ShowMessageBox(OpenBox::Kind::Notice, text, parent, spoken);
}

bool Confirm(const QString &text, QWidget *parent)
{
    return ShowMessageBox(OpenBox::Kind::Confirmation, text, parent);
}

std::optional<QString> InputQuery(const QString &title, const QString &prompt,
                                  const QString &initial, QWidget *parent)
{
    if (auto answer = askForInput(title, prompt, initial, nullptr, parent))
        return std::move(answer->text);
    return std::nullopt;
}

std::optional<InputAnswer> InputQueryOffering(const QString &title, const QString &prompt,
                                              QAbstractItemModel *offers, QWidget *parent)
{
    return askForInput(title, prompt, {}, offers, parent);
}

} // namespace zentavo

#include "boxes.moc"
