/*
 * Reads a property set once through a visitor and keeps its entries as a list of plain texts, with
 * an index by name beside it. Lookups go through that index, and child sets are expanded in the
 * same way only when they are asked for.
 */
#include "tools/propset/SetEntries.h"

#include "general/propertysets/PropertyVisitor.h"
#include "platform/text/Base64.h"
#include "platform/text/Utf.h"

#include <span>

using namespace PropertySets;

namespace {

class EntryCollector : public IPropertyVisitor {
public:
    explicit EntryCollector(std::vector<SetEntry>& entries) : m_entries(entries) {}

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        Add(name, PT_BINARY, platform::EncodeBase64(std::span<const std::uint8_t>(data, length)));
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        Add(name, preserveSpace ? PT_WSTRING_PRESERVE : PT_WSTRING, platform::Utf16ToUtf8(text));
    }
    void VisitString(const char* name, const char* text) override { Add(name, PT_STRING, text); }
    void VisitUInt64(const char* name, std::uint64_t value) override {
        Add(name, PT_UINT64, std::to_string(value));
    }
    void VisitInt32(const char* name, std::int32_t value) override {
        Add(name, PT_INT32, std::to_string(value));
    }
    void VisitUInt32(const char* name, std::uint32_t value) override {
        Add(name, PT_UINT32, std::to_string(value));
    }
    // The entry is added first and the child then stored in it, so back() is the entry just made.
    // Its text stays empty.
    void VisitSet(const char* name, PropertySet& child) override {
        Add(name, PT_SET, std::string());
        m_entries.back().child = child;
    }

private:
    void Add(const char* name, PropertyType type, std::string text) {
        m_entries.push_back(SetEntry{name, type, std::move(text), PropertySet()});
    }

    std::vector<SetEntry>& m_entries;
};

} // namespace

bool SetEntry::IsNumber() const {
    return type == PT_UINT32 || type == PT_INT32 || type == PT_UINT64;
}

bool SetEntry::IsText() const {
    return type == PT_STRING || type == PT_WSTRING || type == PT_WSTRING_PRESERVE;
}

SetEntries::SetEntries(const PropertySet& set) {
    EntryCollector collector(m_entries);
    set.Accept(collector);
    // The index is built after the collecting is finished. As emplace does not overwrite, the
    // first of several entries with the same name is the one found.
    m_byName.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byName.emplace(m_entries[i].name, i);
}

// The pointer leads into m_entries, so it is valid only as long as this object lives.
const SetEntry* SetEntries::Find(const std::string& name) const {
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : &m_entries[it->second];
}

PropertySet SetEntries::ChildSet(const std::string& name) const {
    const SetEntry* entry = Find(name);
    return entry && entry->IsSet() ? entry->child : PropertySet();
}

// An unknown name or a plain value yields an empty collection, which is cached as well. The method
// is const but fills m_children, so calls from several threads need a lock outside.
const SetEntries& SetEntries::ChildEntries(const std::string& name) const {
    std::shared_ptr<const SetEntries>& entries = m_children[name];
    if (!entries)
        entries = std::make_shared<const SetEntries>(ChildSet(name));
    return *entries;
}
