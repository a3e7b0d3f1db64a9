/*
 * Turns failed COM results into a debugger line and a thrown exception. The inline checks in the
 * header call in here only for negative results, first to report and then to raise, so successful
 * calls stay cheap.
 */
#include "general/propertysets/exceptions/WinExceptions.h"

#include "general/propertysets/exceptions/ZelOleErrorReporting.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/text/Format.h"

platform::HRESULT ReportComFailure(const char* message, platform::HRESULT result, const char* sourceFile,
                                   int line) {
    if (result >= 0)
        return result;
    // Taken before GetOleErrorText, whose registry and message lookups may overwrite the thread's
    // last error.
    const platform::DWORD savedError = platform::GetLastError();
    const std::string text = GetOleErrorText(result);
    std::string diagnostic = platform::FormatA("%hs(%d) : %hs %08X [%hs]\n", sourceFile ? sourceFile : "",
                                               line, message ? message : "", result, text);
    constexpr std::size_t kLineBytes = 1024; // the line's buffer, terminator included
    if (diagnostic.size() > kLineBytes - 1)
        diagnostic.resize(kLineBytes - 1);
    platform::OutputDebugStringA(diagnostic.c_str());
    platform::SetLastError(savedError);
    return result;
}

void RaiseComError(platform::HRESULT result) {
    throw CSException::PtrT<CSWin32Exception>(new CSWin32Exception(result));
}
