// The enumeration entries of many printers, packed: each entry's numbers and texts one after the
// other in large blocks, with no string or device mode of its own (a text of Latin-1 characters
// takes a byte a character), and found by name through a sorted table of name hashes. An entry costs little
// more than its texts; a PrinterInfo of each would cost several times as much, and a map by name as much
// again.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/SpoolerBackend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PackedPrinterEntries {
public:
    static constexpr std::size_t kNone = SIZE_MAX;

    // Forgets every entry.
    void Clear();
    // Appends a copy of `info`; Index() must be called again before Find. Texts of 2^30 units and
    // more are refused with std::length_error.
    void Add(const PrinterInfo& info);
    // Makes the entries findable by name and gives back what their growing left unused.
    void Index();

    std::size_t Size() const { return m_entries.size(); }
    std::u16string Name(std::size_t index) const;
    DWORD Attributes(std::size_t index) const;
    // Hands the entry at `index` to `use`; what it points to lasts only for the call.
    void Read(std::size_t index, const std::function<void(const PrinterEntry&)>& use) const;
    // The entry whose name equals `name` but for the letter case of A to Z; kNone when there is none.
    // Of several such entries, the first.
    std::size_t Find(std::u16string_view name) const;

private:
    // Reserves `units` contiguous units in the last block (a new one when they do not fit).
    char16_t* Reserve(std::size_t units);

    struct Named {
        std::uint64_t hash;
        std::size_t index;
    };

    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    std::size_t m_blockUsed = 0; // units taken of the last block
    std::size_t m_blockSize = 0; // units of the last block
    std::vector<const char16_t*> m_entries;
    std::vector<Named> m_byName; // by hash, then index
};

} // namespace platform
