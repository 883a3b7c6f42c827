/*
 * Writes the text of each computer entry, lists those texts after the games found, and turns a
 * chosen text back into its level and order of play. Both directions go through ComputerOfferText,
 * so the wording can change in one place and still be recognised.
 */
#include "computer/offers.h"

#include "engine/engine.h"

#include <QStringListModel>

namespace zentavo {

namespace {

const QString FirstText = QStringLiteral("you move first");
const QString SecondText = QStringLiteral("you move second");

} // namespace

QString ComputerOfferText(const ComputerChoice &choice)
{
    return QStringLiteral("Computer, level %1: %2")
        .arg(choice.level)
        .arg(choice.youMoveFirst ? FirstText : SecondText);
}

std::optional<ComputerChoice> ComputerChoiceOf(const QString &text)
{
    // Rebuilds each entry and compares instead of parsing: with levels 1 to 5 and two orders, at
    // most ten comparisons. Level 6 or one differing character matches none.
    for (int level = engine::MinLevel; level <= engine::MaxLevel; ++level) {
        for (const bool first : {true, false}) {
            const ComputerChoice choice{level, first};
            if (text == ComputerOfferText(choice))
                return choice;
        }
    }
    return std::nullopt;
}

JoinOffers::JoinOffers(QAbstractItemModel *found, QObject *parent)
    : QConcatenateTablesProxyModel(parent)
    , m_computer(new QStringListModel(this))
{
    QStringList entries;
    for (int level = engine::MinLevel; level <= engine::MaxLevel; ++level) {
        for (const bool first : {true, false})
            entries << ComputerOfferText({level, first});
    }
    m_computer->setStringList(entries);
    // A null model is left out, and the list then holds the computer's entries alone.
    if (found)
        addSourceModel(found);
    addSourceModel(m_computer);
}

JoinOffers::~JoinOffers() = default;

} // namespace zentavo
