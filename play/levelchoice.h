#pragma once

// The choice of a game against the computer, as Ctrl+N and the panels'
// context menus open it: its level, and who moves first. A small box with
// two lists, each named for a screen reader, "OK" and "Cancel"; the keyboard
// alone picks (Up and Down in a list, Tab to the next, Enter for OK).

#include "computer/offers.h"

#include <optional>

class QWidget;

namespace zentavo {

// The choice made on OK, starting from `initial`; nothing on Cancel.
[[nodiscard]] std::optional<ComputerChoice> ChooseComputerGame(const ComputerChoice &initial,
                                                               QWidget *parent);

// The level's entry as the box lists it: "Level 1, for beginners".
[[nodiscard]] QString LevelText(int level);

} // namespace zentavo
