#pragma once

// The command line's options for playing against the computer: in the window
// (--play-computer), or as the computer with no window (--computer, with
// --join to join rather than host), at a level (--level), in the window with
// the computer moving first if asked (--second).

#include "computer/offers.h"

#include <QCommandLineOption>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace zentavo {

class ComputerOptions {
public:
    static constexpr int DefaultLevel = 3;

    // Adds the options to `parser`, which reads them later.
    explicit ComputerOptions(QCommandLineParser &parser);

    // Once the command line is parsed: why it cannot be done, if so.
    [[nodiscard]] std::optional<QString> error() const;

    // The computer with no window is asked for.
    [[nodiscard]] bool headless() const;
    // Runs it until it ends; returns the exit status.
    [[nodiscard]] int runHeadless() const;

    // The game against the computer the window starts with, if any: its
    // level, and who moves first.
    [[nodiscard]] std::optional<ComputerChoice> windowChoice() const;

private:
    [[nodiscard]] std::optional<int> level() const; // nothing when it is no level

    const QCommandLineParser &m_parser;
    QCommandLineOption m_playComputer;
    QCommandLineOption m_computer;
    QCommandLineOption m_level;
    QCommandLineOption m_join;
    QCommandLineOption m_second;
};

} // namespace zentavo
