// Temporary folders and names that no other test run uses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// A name made of `stem`, this process's id and a counter: unique among the test programs that run at
// the same time, and within this one.
std::string UniqueName(std::string_view stem);

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(std::string_view stem = "harvestor-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
