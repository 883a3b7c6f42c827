#pragma once

// The computer on this machine as the Join box offers it, beside the games
// found on the network: one entry per level and order of play, such as
// "Computer, level 3: you move first".

#include <QConcatenateTablesProxyModel>
#include <QString>

#include <optional>
#include <vector>

class QAbstractItemModel;
class QStringListModel;

namespace zentavo {

struct ComputerChoice {
    int level = 3;
    bool youMoveFirst = true;
    friend bool operator==(const ComputerChoice &, const ComputerChoice &) = default;
};

[[nodiscard]] QString ComputerOfferText(const ComputerChoice &choice);

// The heading the computer's entries are listed under; no entry itself.
extern const QString ComputerHeading;

// What the Join box lists: the games found (a live model), then, under a
// heading that cannot be picked, the computer at every level, the player
// moving first and second.
class JoinOffers final : public QConcatenateTablesProxyModel {
    Q_OBJECT
public:
    explicit JoinOffers(QAbstractItemModel *found, QObject *parent = nullptr);
    ~JoinOffers() override;

    // The computer's choice an entry of this list stands for; nothing for a
    // game found (whose own model's roles tell where to join it).
    [[nodiscard]] std::optional<ComputerChoice> computerAt(const QModelIndex &entry) const;

private:
    // Every level, the player moving first and then second.
    static std::vector<ComputerChoice> computerChoices();

    QStringListModel *m_computer;
};

} // namespace zentavo
