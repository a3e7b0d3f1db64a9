// The document of a property set written straight as UTF-16 text, without building it in the DOM.
//
// The text is, unit for unit, what CreateSetDocument followed by the document's xml property gives,
// and so are the failures: a name that the DOM refuses raises the same result with the same thread
// error information, a child set that cannot be written is left out without a trace, and a failure
// among the values of the top set or of the root name ends the call. The text is made in two walks
// over the tree: the first measures it and finds the child sets that are left out, the second
// writes it into a string of exactly that size, so the text is never held twice.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertyVisitor.h"
#include "general/propertysets/WinXml.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The root element's one attribute, as the DOM prints it.
inline constexpr std::u16string_view kXmlNamespaceAttribute =
    u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";

class CWinXmlTextWriter final : public PropertySets::IPropertyVisitor {
public:
    // The text of the document of `set` under the root element `rootName` (null counts as empty),
    // with child sets deeper than `depth` levels (or than kXmlMaxChildSetLevels) left out. Needs COM
    // initialised on the calling thread; raises CSException::PtrT<CSWin32Exception> where building
    // the document would. `report` counts the characters replaced and the child sets left out.
    static std::u16string Write(const PropertySets::PropertySet& set, const char* rootName,
                                platform::DWORD depth, XmlWriteReport& report);

    // The element of `set` named `name` as it stands in such a document among the entries of a set
    // `level` levels below the top set, where `depth` levels of child sets are still wanted (the
    // writer's state on entering that set). Empty when the set is left out (it cannot be written,
    // lies too deep, or `depth` is 0). What was replaced or left out is added to `report`.
    static std::u16string WriteChildSet(const char* name, const PropertySets::PropertySet& set,
                                        platform::DWORD depth, platform::DWORD level, XmlWriteReport& report);

    // A writer measures until Write turns it to writing: its visits check each entry as building
    // the document would, raising where that raises, and add up the length of the entry's text.
    explicit CWinXmlTextWriter(platform::DWORD depth) : m_depth(depth) {}

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override;
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override;
    void VisitString(const char* name, const char* text) override;
    void VisitUInt64(const char* name, std::uint64_t value) override;
    void VisitInt32(const char* name, std::int32_t value) override;
    void VisitUInt32(const char* name, std::uint32_t value) override;
    void VisitSet(const char* name, PropertySets::PropertySet& child) override;

private:
    // Where an element's name stands in the text, so that its end tag can copy it.
    struct WrittenName {
        const char16_t* begin;
        std::size_t length;
    };

    // ---- measuring walk ----
    // The UTF-16 length of an element name, after the check the DOM makes of it (raises when refused).
    std::size_t MeasureName(const char* name);
    void MeasureElement(const char* name, std::u16string_view attributes, std::size_t contentLength);
    void MeasureSet(const char* name, PropertySets::PropertySet& child, std::uint64_t number);
    std::size_t MeasureText(const char* text);
    // The error information that a left-out child set leaves behind lasts until the DOM's next
    // call, which clears it: the next element made. Only a failure that brings no error
    // information of its own (a byte array too long) can show it.
    void ClearLeftErrorInfo();

    // ---- writing walk ----
    // Every write first makes sure that it stays inside the measured length.
    void EnsureRoom(std::size_t units);
    [[noreturn]] void Disagree();
    void WriteUnits(std::u16string_view units);
    void WriteAscii(const char* text, std::size_t length);
    void WriteEscaped(char16_t unit);
    // U+FFFD for a character that XML cannot hold, counted.
    void WriteReplacement();
    // Writes "<name" and the attributes, then ">" on the guess that content follows.
    WrittenName OpenElement(const char* name, std::u16string_view attributes);
    WrittenName OpenElement(std::u16string_view name, std::u16string_view attributes);
    // Writes the end tag, or turns the element into "<name/>" when nothing followed its ">".
    void CloseElement(WrittenName name, const char16_t* contentStart);
    void WriteText(const char* text);
    // One element holding a number's digits (measured or written).
    void NumberElement(const char* name, std::u16string_view type, std::u16string_view digits);
    void WriteText(const char16_t* text);
    bool SkipLeftOutSet(std::uint64_t number);

    bool m_measuring = true;
    platform::DWORD m_depth;       // levels of child sets the caller still wants below this set
    platform::DWORD m_level = 0;   // how far below the top set the set being walked lies
    std::size_t m_tooDeep = 0;     // measuring: child sets left out for lying too deep
    std::size_t m_replaced = 0;    // writing: characters written as U+FFFD
    std::size_t m_length = 0;      // measuring: the length of the content so far
    char16_t* m_next = nullptr;    // writing: where the next unit goes
    char16_t* m_end = nullptr;     // writing: the end of the measured text
    std::uint64_t m_setNumber = 0; // child sets, numbered in the order the walk enters them
    // The child sets that the measuring walk left out, as ranges [first, end) of set numbers that
    // the writing walk skips; in ascending order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_leftOut;
    std::size_t m_nextLeftOut = 0;
    bool m_errorInfoLeft = false;
    std::u16string m_wide; // a name or text converted from 8-bit text
};
