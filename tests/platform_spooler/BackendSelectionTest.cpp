/*
 * Checks which spooler the printing calls end up using and how a simulated one treats its JSON
 * description file. The tests go through EnumPrintersW, DeviceCapabilitiesW and CreateDCW, while
 * ScopedBackend sets what those calls reach: null leaves the choice to the fixture variable, a
 * SimulatedSpooler names its file directly. Both the choice and the file's contents are kept after
 * first use, so a test must have its variable or backend in place before its first call.
 */
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Gdi.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/simulated/SimulatedSpooler.h"
#include "platform/system/LastError.h"
#include "tests/platform_spooler/SpoolerFixture.h"
#include "tests/support/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace platform;
using spooler_test::ScopedBackend;
using spooler_test::TempFolder;

namespace {

constexpr DWORD kAll = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;

// Sets HARVESTOR_FIXTURE (or removes it) for one scope.
class ScopedFixtureVariable {
public:
    explicit ScopedFixtureVariable(const char* value) {
        // The old value is copied before Set runs, because changing the environment may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv(kFixtureVariable))
            m_old = old;
        Set(value);
    }
    ~ScopedFixtureVariable() { Set(m_old ? m_old->c_str() : nullptr); }

    // Static, so a test can change the variable midway while the guard object still restores the
    // value it found at the start.
    static void Set(const char* value) {
        if (value)
            testsupport::SetVariable(kFixtureVariable, value);
        else
            testsupport::UnsetVariable(kFixtureVariable);
    }

private:
    // Empty optional: the variable did not exist and is removed again at the end. An existing but
    // empty variable is kept as an empty string and put back as such.
    std::optional<std::string> m_old;
};

struct Enumeration {
    BOOL sizing;
    BOOL filling;
    DWORD error; // after the second call
    std::vector<std::u16string> names;
};

// The collector's two calls.
Enumeration Enumerate() {
    Enumeration result{};
    DWORD needed = 0;
    DWORD returned = 0;
    result.sizing = EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    // Made even when the sizing call failed, so that both outcomes are recorded; needed may then
    // still be 0 and the buffer empty.
    result.filling = EnumPrintersW(kAll, nullptr, 2, buffer.data(), needed, &needed, &returned);
    // Read at once, before building the names can disturb it. It has meaning only when filling is
    // FALSE.
    result.error = GetLastError();
    if (result.filling)
        for (DWORD i = 0; i < returned; ++i)
            result.names.emplace_back(
                reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())[i].pPrinterName);
    return result;
}

TEST(BackendSelection, FixtureVariableChoosesTheSimulatedSpoolerOnce) {
    TempFolder folder;
    ScopedFixtureVariable variable(
        folder.Write("first.json", R"({"printers": [{"name": "First"}]})").c_str());
    ScopedBackend chooseAgain(nullptr);

    const Enumeration first = Enumerate();
    ASSERT_TRUE(first.filling);
    EXPECT_EQ(first.names, std::vector<std::u16string>{u"First"});

    // The choice stands for the rest of the process.
    ScopedFixtureVariable::Set(folder.Write("second.json", R"({"printers": [{"name": "Second"}]})").c_str());
    // The variable now names another valid file, yet the printer still comes from the first one.
    EXPECT_EQ(Enumerate().names, std::vector<std::u16string>{u"First"});
}

TEST(BackendSelection, BadDescriptionFileFailsEverythingAfterOneLine) {
    TempFolder folder;
    struct Case {
        std::string path;
        std::string fault; // empty: checked by its start only
        DWORD error;
    };
    // Three stages of failure: no file, text that is not JSON, and valid JSON with a wrong element
    // type. The second leaves its fault empty because the parser's own wording is not pinned down.
    const Case cases[] = {
        {folder.Path() + "/missing.json", "cannot read the file: No such file or directory",
         ERROR_FILE_NOT_FOUND},
        {folder.Write("garbage.json", "printers = []\n"), "", ERROR_BAD_FORMAT},
        {folder.Write("types.json",
                      R"({"printers": [{"name": "A", "capabilities": {"DC_PAPERS": ["A4"]}}]})"),
         "printers[0].capabilities.DC_PAPERS: element 0 is not an integer 0..65535", ERROR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new spooler for each case, so no earlier file's outcome carries over.
        ScopedBackend backend(std::make_shared<SimulatedSpooler>(c.path));

        ::testing::internal::CaptureStderr();
        const Enumeration result = Enumerate();
        // Cleared so that countError must come from DeviceCapabilitiesW and not from the
        // enumeration before it. The capture spans all four spooler calls, which is how a repeated
        // message would show.
        SetLastError(ERROR_SUCCESS);
        const int count = DeviceCapabilitiesW(u"A", nullptr, DC_PAPERS, nullptr, 0, nullptr);
        const DWORD countError = GetLastError();
        const HDC dc = CreateDCW(nullptr, u"A", nullptr, nullptr);
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(result.sizing);
        EXPECT_FALSE(result.filling);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(countError, c.error);
        EXPECT_EQ(dc, nullptr);

        const std::string prefix = "harvestor: " + c.path + ": ";
        if (!c.fault.empty()) {
            EXPECT_EQ(said, prefix + c.fault + "\n");
        } else {
            // rfind with position 0 can match at the very start only, so this is a "begins with"
            // test.
            EXPECT_EQ(said.rfind(prefix + "not valid JSON: ", 0), 0u) << said;
            // The first line break is also the last character, hence exactly one line.
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        }
    }
}

TEST(BackendSelection, FileIsReadAtTheFirstCallAndOnlyThen) {
    TempFolder folder;
    const std::string path = folder.Path() + "/later.json";
    // The file does not exist yet; constructing the spooler must not read it, or the enumeration
    // below would fail.
    ScopedBackend backend(std::make_shared<SimulatedSpooler>(path));

    folder.Write("later.json", R"({"printers": [{"name": "Early"}]})");
    EXPECT_EQ(Enumerate().names, std::vector<std::u16string>{u"Early"});

    folder.Write("later.json", R"({"printers": [{"name": "Late"}, {"name": "Later"}]})");
    EXPECT_EQ(Enumerate().names, std::vector<std::u16string>{u"Early"});
}

} // namespace
