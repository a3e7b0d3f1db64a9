// The entries of one property set as plain data, the way a reader of the inventory file sees them:
// each with its type and the text its element holds in the XML form.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct SetEntry {
    std::string name;
    PropertySets::PropertyType type = PropertySets::PT_NONE;
    // Texts as UTF-8, numbers in decimal, bytes in base64; empty for a set.
    std::string text;
    // The child of a PT_SET entry (null when it refers to no set).
    PropertySets::PropertySet child;

    bool IsSet() const { return type == PropertySets::PT_SET; }
    bool IsNumber() const;
    bool IsText() const;
};

class SetEntries {
public:
    // Every entry of `set`, in the set's order; none for a null set.
    explicit SetEntries(const PropertySets::PropertySet& set);

    // The entry `name`, or null.
    const SetEntry* Find(const std::string& name) const;
    // The child set of entry `name`: null when there is none or the entry is a value.
    PropertySets::PropertySet ChildSet(const std::string& name) const;
    // The entries of that child set, collected at the first call and kept for the next ones.
    const SetEntries& ChildEntries(const std::string& name) const;

    std::vector<SetEntry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<SetEntry>::const_iterator end() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<SetEntry> m_entries;
    std::unordered_map<std::string, std::size_t> m_byName; // index in m_entries
    mutable std::unordered_map<std::string, std::shared_ptr<const SetEntries>> m_children;
};
