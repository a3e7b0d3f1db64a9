/*
 * Builds names from stem, process id and an atomic counter: "x" in process 12 gives "x-12-0", then
 * "x-12-1".
 */
#include "tests/support/TempFolder.h"

#include "tests/support/System.h"

#include <atomic>

namespace testsupport {

std::string UniqueName(std::string_view stem) {
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++);
}

TempFolder::TempFolder(std::string_view stem)
    : m_path(std::filesystem::temp_directory_path() / UniqueName(stem)) {
    std::error_code ignored;
    // Process ids come round again, so a leftover folder may bear this name.
    std::filesystem::remove_all(m_path, ignored);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Must come first: a folder without write permission cannot be emptied.
    MakeRemovable(m_path);
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace testsupport
