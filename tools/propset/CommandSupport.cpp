/*
 * Turns what goes wrong in a command into a single line on standard error and an exit status.
 * Persistence failures arrive as CSWin32Exception: LoadDocument rewraps them as CommandError with
 * the path in front, and those raised elsewhere in a command are worded by RunReportingFailures
 * itself. A file that yields no valid set without throwing is parsed a second time, only to learn
 * the reason.
 */
#include "tools/propset/CommandSupport.h"

#include "general/propertysets/WinXml.h"
#include "general/propertysets/exceptions/ZelOleErrorReporting.h"
#include "platform/com/Apartment.h"
#include "platform/text/Utf.h"
#include "platform/xml/DomDocument.h"

#include <cstdio>
#include <iostream>
#include <new>

using PropertySets::PropertySet;

ComSession::ComSession() {
    if (FAILED(platform::CoInitialize()))
        throw CommandError("COM could not be initialised");
    // Installed only after COM has started: when the constructor throws, the destructor does not
    // run, so a handler set earlier would stay in place.
    m_previousOutput = platform::SetDebugOutputHandler([](const char*) {});
}

ComSession::~ComSession() {
    // COM goes down before the old handler returns, so debug lines written during the shutdown are
    // dropped too.
    platform::CoUninitialize();
    platform::SetDebugOutputHandler(m_previousOutput);
}

std::string PersistenceFailure(const char* step, const CSException::PtrT<CSWin32Exception>& failure) {
    // A null exception pointer is reported as E_FAIL, which prints as 0x80004005.
    const platform::HRESULT result = failure ? failure->GetResult() : platform::E_FAIL;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    return std::string(step) + " failed: " + GetOleErrorText(result) + " (" + code + ")";
}

namespace {

// Why a file did not load, from the DOM's parse error: "line 3, column 7: <reason>".
std::string DescribeLoadFailure(const std::string& path) {
    platform::xml::DomDocument document;
    platform::VARIANT_BOOL loaded = platform::VARIANT_FALSE;
    platform::xml::DomParseError error;
    // A document that loads this time has no parse error to quote, so it gets the general wording
    // as well.
    if (FAILED(platform::CoCreateInstance(platform::CLSID_DOMDocument, nullptr, platform::CLSCTX_ALL,
                                          &document)) ||
        FAILED(document.load(platform::Variant::Bstr(platform::Utf8ToUtf16(path)), &loaded)) || loaded ||
        FAILED(document.get_parseError(&error)))
        return "cannot be read as an XML document";
    std::string reason = platform::Utf16ToUtf8(error.reason);
    // Trailing full stops and line breaks would break up the one-line report.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    // Without a positive line number there is no position to give, and the reason stands alone.
    if (error.line > 0)
        return "not well-formed XML: line " + std::to_string(error.line) + ", column " +
               std::to_string(error.linepos) + ": " + reason;
    return reason;
}

} // namespace

PropertySet LoadDocument(const std::string& path) {
    if (path.empty())
        throw CommandError("the file name is empty");
    PropertySet set;
    try {
        set = LoadPropertySetFromXmlFile(platform::Utf8ToUtf16(path).c_str());
    } catch (const CSException::PtrT<CSWin32Exception>& failure) {
        throw CommandError(path + ": " + PersistenceFailure("reading", failure));
    }
    if (!set.IsValid())
        throw CommandError(path + ": " + DescribeLoadFailure(path));
    return set;
}

// UsageError derives from CommandError, so its handler must stay first or usage mistakes would
// return `failureStatus`. Exception types not listed here pass through to the caller.
int RunReportingFailures(int (*command)(int argc, char** argv), int argc, char** argv, int failureStatus) {
    try {
        return command(argc, argv);
    } catch (const UsageError& failure) {
        std::cerr << "propset: " << failure.what() << '\n';
        return kExitUsage;
    } catch (const CommandError& failure) {
        std::cerr << "propset: " << failure.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << "propset: out of memory\n";
    } catch (const CSException::PtrT<CSWin32Exception>& failure) {
        std::cerr << "propset: " << PersistenceFailure("the operation", failure) << '\n';
    }
    return failureStatus;
}
