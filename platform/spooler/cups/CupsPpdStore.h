// The PPD texts of a server's queues, kept out of memory for the length of a run: in one unnamed
// temporary file that the system removes with the process, however it ends. A text that equals one
// stored before is stored once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class CupsPpdStore {
public:
    // Where a text lies in the store.
    struct Place {
        std::uint64_t offset = 0;
        std::size_t size = 0;
    };

    CupsPpdStore() = default;
    ~CupsPpdStore();
    CupsPpdStore(const CupsPpdStore&) = delete;
    CupsPpdStore& operator=(const CupsPpdStore&) = delete;

    // Stores the text; false with errno set when it cannot be written.
    bool Put(std::string_view text, Place& place);
    // The text at `place`; false with errno set when it cannot be read.
    bool Get(const Place& place, std::string& text) const;

private:
    bool Open();

    int m_fd = -1;
    std::uint64_t m_size = 0;
    // Stored texts by their hash, to find one stored before.
    std::unordered_multimap<std::size_t, Place> m_byHash;
};

} // namespace platform
