#pragma once

// The program's private modules: the back-ends that link a system library the
// program needs only for one service (the sound server, the Avahi daemon, the
// router), and the game's Tor code, each a shared module of its own opened
// when the service is first asked for, so that a window that never plays a
// sound, never looks for a game, never hosts and never asks for Tor maps none
// of those libraries nor that code.
//
// A module "NAME" is the file zentavo-NAME.so, looked for in the folder named
// by the environment variable ZENTAVO_MODULE_DIR when it is set (the tests
// set it to the build folder), then beside the program (the build folder),
// then in the folder it is installed to (lib/<multiarch>/zentavo, found from
// the program's own folder so that a moved prefix still works). A module that
// is in none of them, or that cannot be opened, or that lacks the entry asked
// for, is as a service that is not there: the caller gets null, once a
// warning has said why, and every later call gets null at once.

#include <QString>
#include <QtGlobal>

namespace zentavo {

// The entry point `entry` of module `name`, opened on the first call (from
// any thread); null when it cannot be had. The module stays loaded until the
// program ends.
QFunctionPointer moduleEntry(const char *name, const char *entry);

// The same entry as a pointer to the function it is.
template <typename Function>
Function *moduleFunction(const char *name, const char *entry)
{
    return reinterpret_cast<Function *>(moduleEntry(name, entry));
}

// Where module `name` was opened from; empty while it is not loaded.
[[nodiscard]] QString moduleFile(const char *name);

} // namespace zentavo
