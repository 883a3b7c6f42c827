#include "net/foundgames.h"

#include "net/hostaddresses.h"

#include <algorithm>

namespace zentavo {

namespace {

// Names sort without regard to case, and by case where that is all that
// differs.
bool before(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b) < 0;
}

} // namespace

FoundGames::FoundGames(QObject *parent) : QAbstractListModel(parent) {}

FoundGames::~FoundGames() = default;

int FoundGames::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_games.size());
}

QVariant FoundGames::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Game &game = m_games[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return game.name;
    case Qt::ToolTipRole:
    case HostRole:
        return best(game).address.toString();
    case PortRole:
        return best(game).port;
    default:
        return {};
    }
}

std::optional<FoundGame> FoundGames::find(const QString &name) const
{
    const auto game = lowerBound(name);
    if (game == m_games.end() || game->name != name)
        return std::nullopt;
    const Instance &joined = best(*game);
    return FoundGame{game->name, joined.address.toString(), joined.port};
}

void FoundGames::resolved(const QString &name, Where where, const QHostAddress &address,
                          quint16 port)
{
    if (address.isNull() || port == 0) {
        lost(name, where);
        return;
    }
    const Instance instance{where, address, port};
    const auto at = m_games.begin() + (lowerBound(name) - m_games.cbegin());
    if (at != m_games.end() && at->name == name) {
        auto &instances = at->instances;
        const auto same = std::ranges::find(instances, where, &Instance::where);
        if (same != instances.end()) {
            *same = instance;
        } else if (m_instances < MaxInstances) {
            instances.push_back(instance);
            ++m_instances;
        } else {
            return;
        }
        const QModelIndex changed = index(static_cast<int>(at - m_games.begin()));
        Q_EMIT dataChanged(changed, changed);
        return;
    }
    if (m_instances >= MaxInstances)
        return;
    const int row = static_cast<int>(at - m_games.begin());
    beginInsertRows({}, row, row);
    m_games.insert(at, Game{name, {instance}});
    ++m_instances;
    endInsertRows();
}

void FoundGames::lost(const QString &name, Where where)
{
    const auto at = m_games.begin() + (lowerBound(name) - m_games.cbegin());
    if (at == m_games.end() || at->name != name)
        return;
    const auto instance = std::ranges::find(at->instances, where, &Instance::where);
    if (instance == at->instances.end())
        return;
    --m_instances;
    const int row = static_cast<int>(at - m_games.begin());
    if (at->instances.size() == 1) {
        // The row is still read while its removal is announced.
        beginRemoveRows({}, row, row);
        m_games.erase(at);
        endRemoveRows();
    } else {
        at->instances.erase(instance);
        Q_EMIT dataChanged(index(row), index(row));
    }
}

void FoundGames::clear()
{
    if (m_games.empty())
        return;
    beginRemoveRows({}, 0, rowCount() - 1);
    m_games.clear();
    m_instances = 0;
    endRemoveRows();
}

const FoundGames::Instance &FoundGames::best(const Game &game)
{
    // The first resolved of the best rank: a game's address does not change
    // while the instance it came from stays.
    return *std::ranges::min_element(game.instances, {},
                                     [](const Instance &i) { return AddressRank(i.address); });
}

std::vector<FoundGames::Game>::const_iterator FoundGames::lowerBound(const QString &name) const
{
    return std::ranges::lower_bound(m_games, name, before, &Game::name);
}

} // namespace zentavo
