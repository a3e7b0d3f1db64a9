// Owners for libcups' objects (platform/system/Scoped.h): a connection (http_t, httpClose), an IPP
// message (ipp_t, ippDelete) and a PPD file (ppd_file_t, ppdClose). Null holds nothing.
#pragma once

#include "platform/system/Scoped.h"

#include <cups/cups.h>
#include <cups/ppd.h>

namespace platform {

struct HttpCloseTraits {
    using Handle = http_t*;
    static http_t* Empty() { return nullptr; }
    static bool Holds(http_t* http) { return http != nullptr; }
    static void Close(http_t* http) { httpClose(http); }
};
using ScopedHttp = Scoped<HttpCloseTraits>;

struct IppDeleteTraits {
    using Handle = ipp_t*;
    static ipp_t* Empty() { return nullptr; }
    static bool Holds(ipp_t* ipp) { return ipp != nullptr; }
    static void Close(ipp_t* ipp) { ippDelete(ipp); }
};
using ScopedIpp = Scoped<IppDeleteTraits>;

// libcups marks its PPD interface deprecated, yet it is the only one that reads the PPD files CUPS
// queues are described by.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct PpdCloseTraits {
    using Handle = ppd_file_t*;
    static ppd_file_t* Empty() { return nullptr; }
    static bool Holds(ppd_file_t* ppd) { return ppd != nullptr; }
    static void Close(ppd_file_t* ppd) { ppdClose(ppd); }
};
#pragma GCC diagnostic pop
using ScopedPpd = Scoped<PpdCloseTraits>;

} // namespace platform
