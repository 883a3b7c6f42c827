#include "ui/accessibility.h"

#include "ui/boardtable.h"
#include "ui/boardview.h"
#include "ui/label.h"
#include "ui/mainwindow.h"
#include "ui/panel.h"
#include "ui/statusbar.h"

#include <QAccessibleWidget>

namespace zentavo {

namespace {

// A widget whose name, when it has not been given one, is a text it shows.
template <typename Widget>
class ShownTextInterface : public QAccessibleWidget {
public:
    ShownTextInterface(Widget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text kind) const override
    {
        const QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            return shownText();
        return text;
    }

protected:
    Widget *shown() const { return static_cast<Widget *>(widget()); }

private:
    virtual QString shownText() const = 0;
};

class PanelInterface final : public ShownTextInterface<Panel> {
public:
    explicit PanelInterface(Panel *panel) : ShownTextInterface(panel, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        return shown()->caption().isEmpty() ? QAccessible::Pane : QAccessible::StaticText;
    }

private:
    QString shownText() const override { return shown()->caption(); }
};

class StatusBarInterface final : public ShownTextInterface<StatusBar> {
public:
    explicit StatusBarInterface(StatusBar *bar) : ShownTextInterface(bar, QAccessible::StatusBar) {}

private:
    QString shownText() const override { return shown()->simpleText(); }
};

// Qt makes a label's interface as the label is created, before it can be
// made a link, so the role follows the label as it is now.
class LabelInterface final : public ShownTextInterface<Label> {
public:
    explicit LabelInterface(Label *label) : ShownTextInterface(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        return shown()->isLink() ? QAccessible::Link : QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (shown()->isShadow())
            state.invisible = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (shown()->isLink())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && shown()->isLink())
            shown()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QString shownText() const override { return shown()->text(); }
};

bool is(const QString &className, const QMetaObject &type)
{
    return className == QLatin1StringView(type.className());
}

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (is(className, BoardView::staticMetaObject))
        return new BoardTableInterface(static_cast<BoardView *>(object));
    // A frame named by its title: what a screen reader reads as the title
    // bar, and where it looks for the status bar.
    if (is(className, MainWindow::staticMetaObject))
        return new QAccessibleWidget(static_cast<MainWindow *>(object), QAccessible::Window);
    if (is(className, Panel::staticMetaObject))
        return new PanelInterface(static_cast<Panel *>(object));
    if (is(className, StatusBar::staticMetaObject))
        return new StatusBarInterface(static_cast<StatusBar *>(object));
    if (is(className, Label::staticMetaObject))
        return new LabelInterface(static_cast<Label *>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    QAccessible::installFactory(interfaceFor); // a factory installed once stays once
}

} // namespace zentavo
