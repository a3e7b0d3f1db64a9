// Why a CUPS server could not be asked, in words a user can act on. libcups keeps no reason of its
// own for these: after a failed connect its last error reads "Host is down" whatever happened, and
// after a request without an answer it is the text of whatever errno last held.
#pragma once

#include "platform/spooler/cups/CupsAddress.h"

#include <cups/cups.h>

#include <string>

namespace platform {

// Why no connection to `server` can be made: tried once more with plain sockets (at most
// `timeoutMs` for each address), so that the system says what stands in the way.
std::string ConnectFailureReason(const CupsServerAddress& server, int timeoutMs);

// Why a request on `http` brought no response at all (cupsDoRequest gave none).
std::string NoResponseReason(http_t* http);

} // namespace platform
