/*
 * Gives each test a folder of its own for printer descriptions and puts a simulated spooler built
 * on such a file in place as the process's backend.
 */
#include "tests/platform_spooler/SpoolerFixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/TempFolder.h"

namespace spooler_test {

TempFolder::TempFolder() {
    m_path = (std::filesystem::temp_directory_path() / testsupport::UniqueName("harvestor-spooler")).string();
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    // A destructor must not throw, so removal reports through an error code, which is dropped.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
    const std::string path = m_path + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open or write shows up here at the latest, before a test can build a spooler on a
    // missing or partial file.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
    return path;
}

void SpoolerTest::UseDescription(const std::string& json) {
    const std::string path = m_folder.Write("printers.json", json);
    m_backend.reset(); // the previous one goes back first, so that the scopes nest
    m_backend = std::make_unique<ScopedBackend>(std::make_shared<platform::SimulatedSpooler>(path));
}

} // namespace spooler_test
