// A test whose spooler is the Windows backend over the stand-in system calls of FakeSystem.h.
#pragma once

#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/windows/WindowsSpooler.h"
#include "tests/platform_spooler_windows/FakeSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

class FakeSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_system::Reset();
        m_previous =
            platform::SetSpoolerBackend(std::make_shared<platform::WindowsSpooler>(fake_system::Calls()));
    }
    void TearDown() override {
        platform::SetSpoolerBackend(std::move(m_previous));
        // Every printer handle and device context the backend opened is closed again.
        EXPECT_EQ(fake_system::Current().openPrinters, 0);
        EXPECT_EQ(fake_system::Current().openDCs, 0);
        fake_system::Reset();
    }

    fake_system::System& System() { return fake_system::Current(); }

private:
    std::shared_ptr<platform::SpoolerBackend> m_previous;
};

// A scratch folder made the current one for its lifetime (the collector writes its files there).
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("harvestor-winspool-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};
