// The PPD texts of a server's queues, kept out of memory for the length of a run: in unnamed
// temporary files in TMPDIR (else /tmp) on disk, which the system removes with the process however
// it ends. Each fetching thread writes the texts it receives into a lane of its own, a piece at a
// time as they come, so that no text is ever held whole while it is stored; a text that equals one
// stored before is kept once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class CupsPpdStore {
public:
    // Where a text lies in the store.
    struct Place {
        std::size_t lane = 0;
        std::uint64_t offset = 0;
        std::size_t size = 0;

        bool operator==(const Place&) const = default;
    };

    CupsPpdStore() = default;
    ~CupsPpdStore();
    CupsPpdStore(const CupsPpdStore&) = delete;
    CupsPpdStore& operator=(const CupsPpdStore&) = delete;

    // A new lane, for one thread to write texts into.
    std::size_t AddLane();
    // Appends a piece of the lane's text being written; false with errno set when it cannot be.
    bool Append(std::size_t lane, std::string_view piece);
    // Ends the text being written and gives its place (that of an equal text stored before, when
    // there is one); false with errno set when it cannot be kept.
    bool Finish(std::size_t lane, Place& place);
    // Drops the text being written.
    void Drop(std::size_t lane);

    // A text mapped from its file for reading, as long as the object lives: its pages are the
    // file's, given back to the system when it goes (not kept by the allocator of the thread).
    class View {
    public:
        View() = default;
        ~View();
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        std::string_view Text() const { return m_text; }
        // The store's file that holds the text, open for reading while the store lives, and where
        // in it the text begins; -1 for an empty text.
        int Descriptor() const { return m_fd; }
        std::uint64_t Offset() const { return m_offset; }

    private:
        friend class CupsPpdStore;
        void* m_mapping = nullptr;
        std::size_t m_mappedBytes = 0;
        std::string_view m_text;
        int m_fd = -1;
        std::uint64_t m_offset = 0;
    };
    // Maps the text at `place` into `view`; false with errno set when it cannot be.
    bool Map(const Place& place, View& view) const;

private:
    struct Lane {
        int fd = -1;
        std::uint64_t size = 0;   // of the texts finished in it
        std::uint64_t length = 0; // of the text being written
        std::uint64_t hash = 0;   // of the text being written
    };

    Lane& LaneAt(std::size_t lane);
    int LaneFd(std::size_t lane) const;
    bool SameText(const Place& a, const Place& b) const;

    mutable std::mutex m_lock; // for m_lanes (not the lanes' own writing) and m_byHash
    std::mutex m_storing;      // one text finished at a time, so that equal texts are kept once
    std::vector<std::unique_ptr<Lane>> m_lanes;
    // Finished texts by their hash, to find one stored before.
    std::unordered_multimap<std::uint64_t, Place> m_byHash;
};

} // namespace platform
