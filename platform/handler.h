#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace zentavo {

// Shows an error that ended a handler: the error's text, with a period added
// when its last character sorts after '.', the application's title, an error
// icon and "OK". Returns when the box has been closed.
void ShowErrorBox(const QString &text, QWidget *parent = nullptr);

// The text shown for an exception that escaped a handler: its what() as UTF-8
// when that is valid, otherwise byte by byte as Latin-1, so that any single
// byte (a received character a conversion failed on) shows as one character
// and never spoils the message. what() ends at its first NUL byte: a text
// that holds one reads only up to it.
QString ErrorText(const std::exception &error);

// Runs one event handler. An error raised inside ends the handler at once and
// is shown in the default error box; the program then goes on. Every handler
// of the program (buttons, presses, socket events) is entered through here.
template <typename Handler>
void RunHandler(Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception &error) {
        ShowErrorBox(ErrorText(error));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}

// From now on, errors that the socket components report unhandled are shown
// in the default error box (see SetUnhandledErrorSink): a program with a
// window installs this once it has its application object.
void ShowUnhandledErrorsInBoxes();

} // namespace zentavo
