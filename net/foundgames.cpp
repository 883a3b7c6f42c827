/*
 * Keeps a sorted list model of the games the network reports, each with the sightings that
 * resolved. resolved() and lost() find a game's row by binary search over its exact name, change
 * its sightings, and finish a change with relabel(), since one game coming or going can alter the
 * label of another. The address shown or joined comes from best(), so every stored game must keep
 * at least one sighting. m_instances counts the sightings of all games together.
 */
#include "net/foundgames.h"

#include "net/hostaddresses.h"

#include <QHash>

#include <algorithm>

namespace zentavo {

namespace {

// Names sort without regard to case, and by case where that is all that
// differs.
bool before(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    // Only identical names compare equal, so "Alice" and "alice" get rows of their own, next to
    // each other.
    return folded != 0 ? folded < 0 : QString::compare(a, b) < 0;
}

// What two labels that look the same have in common: blanks of every kind
// alike, and as many as they may be.
QString lookalike(const QString &label)
{
    return label.simplified();
}

// What no name may show as it stands: it breaks the line, changes the order
// or direction of the text, or shows nothing at all.
bool mustEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString OneLineText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    // Goes by code point, not by UTF-16 unit, so that a valid surrogate pair is judged as the one
    // character it encodes.
    for (const char32_t c : text.toUcs4()) {
        if (!mustEscape(c)) {
            shown += QString::fromUcs4(&c, 1);
            continue;
        }
        switch (c) {
        case U'\n':
            shown += QStringLiteral("\\n");
            break;
        case U'\r':
            shown += QStringLiteral("\\r");
            break;
        case U'\t':
            shown += QStringLiteral("\\t");
            break;
        default:
            shown += QStringLiteral("\\u")
                     + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            break;
        }
    }
    return shown;
}

QString GameLabel(const QString &name)
{
    // Escaping comes first, so a newline at either end stays visible as "\n" and only plain blanks
    // are trimmed.
    return OneLineText(name).trimmed();
}

bool IsJoinableAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const QHostAddress plain(address.toIPv4Address(&isIPv4));
    const QHostAddress &checked = isIPv4 ? plain : address;
    return !checked.isNull() && checked != QHostAddress::AnyIPv4 && checked != QHostAddress::AnyIPv6
           && !checked.isMulticast() && !checked.isBroadcast();
}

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
        return game.label;
    case Qt::ToolTipRole:
    case HostRole:
        return best(game).address.toString();
    case PortRole:
        return best(game).port;
    default:
        return {};
    }
}

std::optional<FoundGame> FoundGames::find(const QString &label) const
{
    // Rows are sorted by name, not by label, so this search is linear.
    const auto game = std::ranges::find(m_games, label, &Game::label);
    if (game == m_games.end())
        return std::nullopt;
    const Instance &joined = best(*game);
    return FoundGame{game->name, joined.address.toString(), joined.port};
}

void FoundGames::resolved(const QString &name, Where where, const QHostAddress &address,
                          quint16 port)
{
    // A sighting that now resolves to something unusable also drops the address it had before.
    if (!IsJoinableAddress(address) || port == 0) {
        lost(name, where);
        return;
    }
    const Instance instance{where, address, port};
    const auto at = m_games.begin() + (lowerBound(name) - m_games.cbegin());
    if (at != m_games.end() && at->name == name) {
        auto &instances = at->instances;
        const auto same = std::ranges::find(instances, where, &Instance::where);
        // Replacing a sighting keeps its place among the others and adds nothing to the count, so
        // it works even at the limit.
        if (same != instances.end()) {
            *same = instance;
        } else if (m_instances < MaxInstances) {
            instances.push_back(instance);
            ++m_instances;
        } else {
            return;
        }
        const QModelIndex changed = index(static_cast<int>(at - m_games.begin()));
        // Sent even if the label stays the same, because the host and port roles may have changed.
        Q_EMIT dataChanged(changed, changed);
        relabel();
        return;
    }
    if (m_instances >= MaxInstances)
        return;
    const int row = static_cast<int>(at - m_games.begin());
    beginInsertRows({}, row, row);
    m_games.insert(at, Game{name, {instance}, GameLabel(name)});
    ++m_instances;
    endInsertRows();
    // Has to follow endInsertRows(): relabel() emits dataChanged, which needs the new row to be
    // part of the model.
    relabel();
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
    // The last sighting takes the whole row with it, as best() cannot work on a game without any.
    if (at->instances.size() == 1) {
        // The row is still read while its removal is announced.
        beginRemoveRows({}, row, row);
        m_games.erase(at);
        endRemoveRows();
    } else {
        at->instances.erase(instance);
        Q_EMIT dataChanged(index(row), index(row));
    }
    relabel();
}

void FoundGames::clear()
{
    // With no rows, the range below would end at -1, which beginRemoveRows() does not accept.
    if (m_games.empty())
        return;
    beginRemoveRows({}, 0, rowCount() - 1);
    m_games.clear();
    m_instances = 0;
    endRemoveRows();
}

// Works in two passes, because whether a label needs an address depends on the totals over all
// games. Listeners must not add or remove games in response to dataChanged, as the loop holds
// references into m_games.
void FoundGames::relabel()
{
    // How many games look alike, and how many of those at the same address.
    QHash<QString, int> alike;
    QHash<QString, int> alikeAtAddress;
    std::vector<std::pair<QString, QString>> keys;
    keys.reserve(m_games.size());
    for (const Game &game : m_games) {
        const QString looks = lookalike(GameLabel(game.name));
        // GameLabel() escapes control characters, so the NUL cannot occur in the label part and
        // two different pairs never give the same key.
        const QString at = looks + QLatin1Char('\0') + best(game).address.toString();
        ++alike[looks];
        ++alikeAtAddress[at];
        keys.emplace_back(looks, at);
    }
    for (std::size_t row = 0; row < m_games.size(); ++row) {
        Game &game = m_games[row];
        const Instance &joined = best(game);
        QString label = GameLabel(game.name);
        if (alikeAtAddress.value(keys[row].second) > 1)
            label += QStringLiteral(" (%1, port %2)")
                         .arg(joined.address.toString(), QString::number(joined.port));
        else if (alike.value(keys[row].first) > 1)
            label += QStringLiteral(" (%1)").arg(joined.address.toString());
        if (label != game.label) {
            game.label = label;
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed);
        }
    }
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
    // Relies on m_games being sorted by this same ordering. The result may be the end or another
    // game's row, so callers compare the name before using it.
    return std::ranges::lower_bound(m_games, name, before, &Game::name);
}

} // namespace zentavo
