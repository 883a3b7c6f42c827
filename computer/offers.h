#pragma once

// The computer on this machine as the Join box offers it, beside the games
// found on the network: one entry per level and order of play, such as
// "Computer, level 3: you move first".

#include <QConcatenateTablesProxyModel>
#include <QString>

#include <optional>

class QAbstractItemModel;
class QStringListModel;

namespace zentavo {

struct ComputerChoice {
    int level = 3;
    bool youMoveFirst = true;
    friend bool operator==(const ComputerChoice &, const ComputerChoice &) = default;
};

[[nodiscard]] QString ComputerOfferText(const ComputerChoice &choice);
// The choice an entry's text stands for; nothing for any other text.
[[nodiscard]] std::optional<ComputerChoice> ComputerChoiceOf(const QString &text);

// What the Join box lists: the games found (a live model), then the computer
// at every level, the player moving first and second.
class JoinOffers final : public QConcatenateTablesProxyModel {
    Q_OBJECT
public:
    explicit JoinOffers(QAbstractItemModel *found, QObject *parent = nullptr);
    ~JoinOffers() override;

private:
    QStringListModel *m_computer;
};

} // namespace zentavo
