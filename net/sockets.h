#pragma once

// The socket components the game's handlers are written against:
// TClientSocket (the guest's) and TServerSocket (the host's), each with its
// TSocketConnection(s), their events and their Active semantics.

#include "net/sockets/clientsocket.h"
#include "net/sockets/connection.h"
#include "net/sockets/error.h"
#include "net/sockets/serversocket.h"
