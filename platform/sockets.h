#pragma once

// The socket components the game's handlers are written against:
// TClientSocket (the guest's) and TServerSocket (the host's), each with its
// TSocketConnection(s), their events and their Active semantics.

#include "platform/sockets/clientsocket.h"
#include "platform/sockets/connection.h"
#include "platform/sockets/error.h"
#include "platform/sockets/serversocket.h"
