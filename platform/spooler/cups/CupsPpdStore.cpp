/*
 * Appends texts to one temporary file and hands back offset and size, which are all a caller needs
 * to read a text again. Put looks for an equal text by hash, confirms it through Get, and appends
 * only when none matches. The file is opened by the first Put that has to write, so Get needs a
 * place that a successful Put filled in.
 */
#include "platform/spooler/cups/CupsPpdStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace platform {

CupsPpdStore::~CupsPpdStore() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CupsPpdStore::Open() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder ? folder : "/tmp";
    m_fd = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    // A file system without unnamed files: a named one, unlinked at once.
    path += "/harvestor-ppds-XXXXXX";
    m_fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (m_fd < 0)
        return false;
    ::unlink(path.c_str());
    return true;
}

bool CupsPpdStore::Put(std::string_view text, Place& place) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::string stored;
    const auto [first, last] = m_byHash.equal_range(hash);
    // Equal hashes do not prove equal texts, so size and bytes are compared too. A candidate that
    // cannot be read back counts as different, and the text is stored again.
    for (auto it = first; it != last; ++it)
        if (it->second.size == text.size() && Get(it->second, stored) && stored == text) {
            place = it->second;
            return true;
        }
    if (m_fd < 0 && !Open())
        return false;
    place = Place{m_size, text.size()};
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written =
            ::pwrite(m_fd, text.data() + done, text.size() - done, static_cast<off_t>(m_size + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    // The end moves only after the whole text is written, so the next Put writes over what a
    // failed one left.
    m_size += text.size();
    m_byHash.emplace(hash, place);
    return true;
}

bool CupsPpdStore::Get(const Place& place, std::string& text) const {
    text.resize(place.size);
    for (std::size_t done = 0; done < place.size;) {
        const ssize_t read =
            ::pread(m_fd, text.data() + done, place.size - done, static_cast<off_t>(place.offset + done));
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

} // namespace platform
