/*
 * Builds a modal box with two lists, runs it through OpenBox::exec() and turns the selected
 * entries into a ComputerChoice. Each entry carries its value as item data, so the result is read
 * from there and not from the text. The dialog lives on the stack and owns its widgets, so they go
 * with it on either return.
 */
#include "play/levelchoice.h"

#include "engine/engine.h"
#include "platform/boxes.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace zentavo {

QString LevelText(int level)
{
    if (level == engine::MinLevel)
        return QStringLiteral("Level %1, for beginners").arg(level);
    if (level == engine::MaxLevel)
        return QStringLiteral("Level %1, the strongest").arg(level);
    return QStringLiteral("Level %1").arg(level);
}

std::optional<ComputerChoice> ChooseComputerGame(const ComputerChoice &initial, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(ApplicationTitle());
    dialog.setAccessibleName(QStringLiteral("Play against the computer"));

    auto *levels = new QComboBox(&dialog);
    levels->setObjectName(QStringLiteral("level"));
    for (int level = engine::MinLevel; level <= engine::MaxLevel; ++level)
        levels->addItem(LevelText(level), level);
    // Entries start at MinLevel, so the index is the level less MinLevel: with levels from 1,
    // level 3 is index 2. Clamping first keeps an out-of-range level on a real entry; 0 gives
    // index 0.
    levels->setCurrentIndex(std::clamp(initial.level, engine::MinLevel, engine::MaxLevel)
                            - engine::MinLevel);

    auto *order = new QComboBox(&dialog);
    order->setObjectName(QStringLiteral("order"));
    order->addItem(QStringLiteral("You move first"), true);
    order->addItem(QStringLiteral("The computer moves first"), false);
    // The indexes depend on the order of the two addItem() calls above.
    order->setCurrentIndex(initial.youMoveFirst ? 0 : 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto *layout = new QFormLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("Play against the computer"), &dialog);
    layout->addRow(title);
    layout->addRow(QStringLiteral("&Level:"), levels);
    layout->addRow(QStringLiteral("&First move:"), order);
    layout->addRow(buttons);
    levels->setAccessibleName(QStringLiteral("Level"));
    order->setAccessibleName(QStringLiteral("First move"));
    levels->setFocus();

    // Closing the box with Escape rejects it too, and so yields no choice.
    if (OpenBox::exec(OpenBox::Kind::Input, &dialog) != QDialog::Accepted)
        return std::nullopt;
    return ComputerChoice{levels->currentData().toInt(), order->currentData().toBool()};
}

} // namespace zentavo
