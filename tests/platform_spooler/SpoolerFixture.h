// Helpers for the spooler tests: description files written into a temporary folder and a
// simulated spooler installed as the process's backend for the length of one test.
#pragma once

#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/simulated/SimulatedSpooler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace spooler_test {

// A folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes `text` to the file `name` in the folder and returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

// Puts a backend in place for one scope and brings back the previous one after it.
class ScopedBackend {
public:
    explicit ScopedBackend(std::shared_ptr<platform::SpoolerBackend> backend)
        : m_previous(platform::SetSpoolerBackend(std::move(backend))) {}
    ~ScopedBackend() { platform::SetSpoolerBackend(std::move(m_previous)); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    std::shared_ptr<platform::SpoolerBackend> m_previous;
};

// A test whose simulated spooler answers from the JSON given to UseDescription.
class SpoolerTest : public ::testing::Test {
protected:
    void UseDescription(const std::string& json);

    TempFolder m_folder;
    std::unique_ptr<ScopedBackend> m_backend;
};

} // namespace spooler_test
