// Reading the entries of an inventory's records with the types the collector gives them, and with
// a fault that names the place of a damaged entry. Shared by the commands that read records.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "tools/propset/SetEntries.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The document is not an inventory, or a record in it is damaged: what() names the place and the
// fault ("Printers/Printer0002/PaperSizes/Paper_9 is \"abc\", not WIDTHxLENGTH").
class InventoryFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value in a message, cut short (at a character boundary) when long.
std::string Quoted(const std::string& text);

// A whole number written "-?[0-9]+" that fits in 64 bits.
std::optional<std::int64_t> ParseInteger(std::string_view text);

// "AxB" with two whole numbers.
std::optional<std::pair<std::int64_t, std::int64_t>> ParsePairText(const std::string& text);

// The id in an entry name "<prefix><id>", or nothing when the name has another form.
std::optional<std::uint32_t> NumberedEntryId(const std::string& name, std::string_view prefix);

// The entries of one set, read with the types the collector gives them.
class EntryReader {
public:
    EntryReader(std::string place, const PropertySets::PropertySet& set)
        : m_place(std::move(place)), m_entries(set) {}

    const std::string& Place() const { return m_place; }
    std::string PlaceOf(const std::string& name) const { return m_place + "/" + name; }
    const SetEntries& Entries() const { return m_entries; }

    [[noreturn]] void Fail(const std::string& name, const std::string& fault) const {
        throw InventoryFault(PlaceOf(name) + " " + fault);
    }

    std::optional<std::string> Text(const std::string& name) const {
        const SetEntry* entry = m_entries.Find(name);
        if (!entry)
            return std::nullopt;
        if (!entry->IsText())
            Fail(name, "is not a text");
        return entry->text;
    }

    std::string RequiredText(const std::string& name) const {
        std::optional<std::string> text = Text(name);
        if (!text)
            throw InventoryFault(m_place + " has no " + name + ": not a printer record");
        return *text;
    }

    // A number as the driver answered it: 32-bit values are read as signed, as they were stored.
    std::optional<std::int64_t> Number(const std::string& name) const {
        const SetEntry* entry = m_entries.Find(name);
        if (!entry)
            return std::nullopt;
        if (!entry->IsNumber())
            Fail(name,
                 "is " + (entry->IsSet() ? std::string("a set") : Quoted(entry->text)) + ", not a number");
        const std::optional<std::int64_t> value = ParseInteger(entry->text);
        if (!value)
            Fail(name, "is too large a number");
        if (entry->type == PropertySets::PT_UINT32)
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
        return value;
    }

    // A child set; an element written empty (an empty text) reads as a set without entries.
    PropertySets::PropertySet Set(const std::string& name) const {
        const SetEntry* entry = m_entries.Find(name);
        if (!entry || entry->IsSet())
            return entry ? entry->child : PropertySets::PropertySet();
        if (entry->IsText() && entry->text.empty())
            return PropertySets::PropertySet();
        Fail(name, "is a value, not a set");
    }

private:
    std::string m_place;
    SetEntries m_entries;
};

// Entries "<prefix><id>" of a child set with text values, by id. With `pairForm` (the form's name
// for the fault), every text must be two whole numbers "AxB".
std::map<std::uint32_t, std::string> ReadNumberedTexts(const EntryReader& record, const char* setName,
                                                       std::string_view prefix,
                                                       const char* pairForm = nullptr);
