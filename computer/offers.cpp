/*
 * Puts a live model of found games and a fixed list of computer opponents into one list. The
 * constructor fills the fixed part with a heading and one text for each element of
 * computerChoices(). computerAt() goes back from an entry to its choice by row number alone, so
 * both depend on that function giving the same order each time.
 */
#include "computer/offers.h"

#include "engine/engine.h"

#include <QStringListModel>

namespace zentavo {

namespace {

const QString FirstText = QStringLiteral("you move first");
const QString SecondText = QStringLiteral("you move second");

// The computer's entries under a heading of their own, which the list shows
// and never makes current: the keys go past it.
class ComputerEntries final : public QStringListModel {
public:
    using QStringListModel::QStringListModel;

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The row is this model's own, so the heading stays row 0 however many games stand above
        // it in the joined list.
        if (index.row() == 0)
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
};

} // namespace

const QString ComputerHeading = QStringLiteral("Against the computer on this machine:");

QString ComputerOfferText(const ComputerChoice &choice)
{
    return QStringLiteral("Computer, level %1: %2")
        .arg(choice.level)
        .arg(choice.youMoveFirst ? FirstText : SecondText);
}

std::vector<ComputerChoice> JoinOffers::computerChoices()
{
    std::vector<ComputerChoice> choices;
    for (int level = engine::MinLevel; level <= engine::MaxLevel; ++level) {
        for (const bool first : {true, false})
            choices.push_back({level, first});
    }
    return choices;
}

JoinOffers::JoinOffers(QAbstractItemModel *found, QObject *parent)
    : QConcatenateTablesProxyModel(parent)
    , m_computer(new ComputerEntries(this))
{
    QStringList entries{ComputerHeading};
    for (const ComputerChoice &choice : computerChoices())
        entries << ComputerOfferText(choice);
    m_computer->setStringList(entries);
    // Sources are listed in the order they are added, which puts the games above the heading. A
    // null `found` leaves the computer's part alone.
    if (found)
        addSourceModel(found);
    addSourceModel(m_computer);
}

JoinOffers::~JoinOffers() = default;

std::optional<ComputerChoice> JoinOffers::computerAt(const QModelIndex &entry) const
{
    const QModelIndex source = mapToSource(entry);
    if (!source.isValid() || source.model() != m_computer)
        return std::nullopt;
    const std::vector<ComputerChoice> choices = computerChoices();
    if (source.row() < 1)
        return std::nullopt; // the heading
    // The heading takes row 0, so row 2 is choices[1]: the lowest level, the player moving second.
    const auto row = static_cast<std::size_t>(source.row() - 1);
    return row < choices.size() ? std::optional(choices[row]) : std::nullopt;
}

} // namespace zentavo
