/*
 * Keeps texts back to back in one temporary file per lane and hands them out again as read-only
 * mappings. Append writes behind the lane's finished texts and hashes as it goes. Finish then
 * either moves the lane's end past the new text or, when an equal text is already indexed, cuts it
 * off and returns the earlier place. A lane's counters are changed without m_lock, so one thread
 * at a time may write to a lane; the lane list, the descriptors and the hash index are what m_lock
 * covers.
 */
#include "platform/spooler/cups/CupsPpdStore.h"

#include "platform/system/unix/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// FNV-1a, 64 bits: a hash that is taken piece by piece.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;

// Because the state comes in and goes out, "ab" followed by "c" gives the same hash as "abc": how
// a text was cut into pieces does not matter.
std::uint64_t HashOn(std::uint64_t hash, std::string_view piece) {
    for (const char c : piece) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// pwrite may take fewer bytes than asked, so the rest is written in further rounds. The explicit
// offset leaves the file position out of it.
bool WriteAt(int fd, std::string_view bytes, std::uint64_t offset) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAt(int fd, char* bytes, std::size_t size, std::uint64_t offset) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t read = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            if (read == 0)
                errno = EIO; // the store is shorter than what was put in it
            return false;
        }
        done += static_cast<std::size_t>(read);
    }
    return true;
}

} // namespace

CupsPpdStore::~CupsPpdStore() {
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        if (lane->fd >= 0)
            ::close(lane->fd);
}

std::size_t CupsPpdStore::AddLane() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lanes.push_back(std::make_unique<Lane>());
    // A zero start would give the lane's first text another hash than the same text gets later,
    // and the two would not be matched.
    m_lanes.back()->hash = kHashStart;
    return m_lanes.size() - 1;
}

// The reference outlives the lock: the vector holds pointers, so another thread adding a lane
// moves those and not the Lane itself.
CupsPpdStore::Lane& CupsPpdStore::LaneAt(std::size_t lane) {
    std::lock_guard<std::mutex> lock(m_lock);
    return *m_lanes.at(lane);
}

int CupsPpdStore::LaneFd(std::size_t lane) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return lane < m_lanes.size() ? m_lanes[lane]->fd : -1;
}

bool CupsPpdStore::Append(std::size_t lane, std::string_view piece) {
    Lane& own = LaneAt(lane);
    // The file is made at the first piece, so a lane that never gets one has no descriptor.
    if (own.fd < 0) {
        const int fd = platform::unix_fd::OpenTemporaryFile("harvestor-ppds");
        if (fd < 0)
            return false;
        // Other threads read this descriptor through LaneFd when they compare or map texts, hence
        // the lock for this one assignment.
        std::lock_guard<std::mutex> lock(m_lock);
        own.fd = fd;
    }
    // With 5000 bytes finished and 300 of this text written, the piece goes to offset 5300. On
    // failure length and hash stay as they were.
    if (!WriteAt(own.fd, piece, own.size + own.length))
        return false;
    own.length += piece.size();
    own.hash = HashOn(own.hash, piece);
    return true;
}

void CupsPpdStore::Drop(std::size_t lane) {
    Lane& own = LaneAt(lane);
    if (own.fd >= 0 && own.length > 0)
        (void)::ftruncate(own.fd, static_cast<off_t>(own.size));
    own.length = 0;
    own.hash = kHashStart;
}

bool CupsPpdStore::SameText(const Place& a, const Place& b) const {
    if (a.size != b.size)
        return false;
    const int fdA = LaneFd(a.lane), fdB = LaneFd(b.lane);
    constexpr std::size_t kPiece = 64 * 1024;
    std::string pieceA(std::min(kPiece, a.size), '\0'), pieceB(pieceA.size(), '\0');
    for (std::size_t done = 0; done < a.size;) {
        const std::size_t size = std::min(kPiece, a.size - done);
        // A read error counts as different, which at worst stores a text twice and never merges
        // two unlike ones.
        if (!ReadAt(fdA, pieceA.data(), size, a.offset + done) ||
            !ReadAt(fdB, pieceB.data(), size, b.offset + done))
            return false;
        if (pieceA.compare(0, size, pieceB, 0, size) != 0)
            return false;
        done += size;
    }
    return true;
}

bool CupsPpdStore::Finish(std::size_t lane, Place& place) {
    Lane& own = LaneAt(lane);
    // The text's bytes are in the file already; this only describes them. The counters are reset
    // below, so the rest works from this copy and the saved hash.
    const Place written{lane, own.size, static_cast<std::size_t>(own.length)};
    const std::uint64_t hash = own.hash;
    own.hash = kHashStart;
    own.length = 0;
    std::lock_guard<std::mutex> lock(m_storing);
    // Copied out because SameText takes m_lock through LaneFd, and that mutex cannot be locked
    // twice by one thread. It also keeps file reads out of the lock.
    std::vector<Place> candidates;
    {
        std::lock_guard<std::mutex> indexLock(m_lock);
        const auto [first, last] = m_byHash.equal_range(hash);
        for (auto it = first; it != last; ++it)
            candidates.push_back(it->second);
    }
    // An equal hash only makes a candidate; the bytes decide.
    for (const Place& known : candidates)
        if (SameText(known, written)) {
            if (written.size > 0)
                (void)::ftruncate(own.fd, static_cast<off_t>(own.size));
            place = known;
            return true;
        }
    // From here on the lane's next text starts behind this one.
    own.size += written.size;
    place = written;
    std::lock_guard<std::mutex> indexLock(m_lock);
    m_byHash.emplace(hash, written);
    return true;
}

CupsPpdStore::View::~View() {
    if (m_mapping)
        ::munmap(m_mapping, m_mappedBytes);
}

bool CupsPpdStore::Map(const Place& place, View& view) const {
    if (place.size == 0) {
        view.m_text = std::string_view();
        return true;
    }
    const int fd = LaneFd(place.lane);
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap wants an offset on a page boundary. With 4096-byte pages, a text at 10000 is mapped
    // from 8192 and begins 1808 bytes into the mapping.
    const std::uint64_t start = place.offset / page * page;
    const std::size_t skip = static_cast<std::size_t>(place.offset - start);
    void* mapping = ::mmap(nullptr, skip + place.size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (mapping == MAP_FAILED)
        return false;
    view.m_mapping = mapping;
    view.m_mappedBytes = skip + place.size;
    view.m_text = std::string_view(static_cast<const char*>(mapping) + skip, place.size);
    // Borrowed from the lane: the view unmaps its pages but leaves closing the descriptor to the
    // store.
    view.m_fd = fd;
    view.m_offset = place.offset;
    return true;
}

} // namespace platform
