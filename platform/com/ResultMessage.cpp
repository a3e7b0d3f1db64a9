/*
 * Finds a readable message for a result code. Failures of the Win32 facility go to the system's
 * message lookup, and other codes are searched for in a sorted table built into the program. The
 * narrow form wraps the wide one, and both return false when no text is found, which lets
 * GetOleErrorText choose its own wording.
 */
#include "platform/com/ResultMessage.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

// One table row. The code is unsigned so that failures sort after the success codes; as signed
// values they would be negative and come first.
struct ResultText {
    std::uint32_t code;
    const char* text;
};

// Sorted by code (as unsigned values) for the binary search below.
constexpr ResultText kResultTexts[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x00000001u, "The operation completed with a negative answer."},
    {0x80004001u, "Not implemented."},
    {0x80004002u, "No such interface supported."},
    {0x80004003u, "Invalid pointer."},
    {0x80004004u, "Operation aborted."},
    {0x80004005u, "Unspecified error."},
    {0x8000FFFFu, "Catastrophic failure."},
    {0x80010106u, "Cannot change thread mode after it is set."},
    {0x80020005u, "Type mismatch."},
    {0x80020008u, "Bad variable type."},
    {0x8002000Au, "Out of present range."},
    {0x8002000Bu, "Invalid index."},
    {0x80040110u, "Class does not support aggregation."},
    {0x80040154u, "Class not registered."},
    {0x800401F0u, "CoInitialize has not been called."},
    {0x80040A01u, "The text is not well-formed XML."},
    {0x80040A02u, "An end tag does not match the start tag of its element."},
    {0x80040A03u, "The XML document has no root element."},
    {0x80040A04u, "Only one top-level element is allowed in an XML document."},
    {0x80040A05u, "Document type declarations are not allowed in XML documents loaded here."},
    {0x80040A06u, "The XML text refers to an undefined entity."},
    {0x80040A07u, "The XML text holds a character that is not allowed."},
    {0x80040A08u, "The encoding of the XML text is not supported."},
    {0x80040A09u, "The XML elements are nested deeper than allowed."},
    {0x80040A0Au, "An XML element carries the same attribute twice."},
    {0x80040A0Bu, "The data type is not supported."},
    {0x80040A0Cu, "The text is not a valid value of the element's data type."},
    {0x80040A0Du, "An element with a data type cannot hold elements."},
    {0x80040A0Eu, "The name is not a valid XML name."},
    {0x80040A0Fu, "The node cannot be inserted at this position."},
    {0x80040A10u, "The node belongs to another document."},
};

} // namespace

bool FormatResultMessage(HRESULT result, std::u16string& text) {
    text.clear();
    // For 0x80070005 the facility is 7 and the severity 1, so the plain Win32 code 5 is looked up.
    // Such codes never reach the table.
    if (ResultFacility(result) == FACILITY_WIN32 && ResultSeverity(result) == SEVERITY_ERROR)
        return FormatSystemMessage(ResultCode(result), text);
    const auto code = static_cast<std::uint32_t>(result);
    const auto* it =
        std::lower_bound(std::begin(kResultTexts), std::end(kResultTexts), code,
                         [](const ResultText& entry, std::uint32_t c) { return entry.code < c; });
    // The search gives the first entry not below the code, which need not be equal: 0x80004006
    // lands on 0x8000FFFF and is refused. A code above the last entry gives the end, which must be
    // tested before the entry is read.
    if (it == std::end(kResultTexts) || it->code != code)
        return false;
    text = AsciiToWide(it->text);
    text += u"\r\n";
    return true;
}

bool FormatResultMessageA(HRESULT result, std::string& text) {
    std::u16string wide;
    const bool found = FormatResultMessage(result, wide);
    // Converted even when nothing was found, so the caller's earlier text is replaced in either
    // case.
    text = WideToAnsi(wide);
    return found;
}

} // namespace platform
