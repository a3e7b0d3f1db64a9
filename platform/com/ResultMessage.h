// Message texts for result codes, shaped like system messages: one sentence ending in "\r\n".
//
// A FACILITY_WIN32 result takes the text of its Win32 code (FormatSystemMessage); the other codes
// that this platform produces have texts of their own. False, with `text` emptied, when there is no
// text for the code, so that callers can fall back to a generic form of their own.
#pragma once

#include "platform/com/HResult.h"

#include <string>

namespace platform {

bool FormatResultMessage(HRESULT result, std::u16string& text);
// The same text in the thread's ANSI code page.
bool FormatResultMessageA(HRESULT result, std::string& text);

} // namespace platform
