// Helpers for the GPD and paper geometry tests: a simulated spooler answering from JSON written
// into a temporary folder, which is also the current folder for the test (the dump files land
// there), the enumeration entry of a printer, and the log lines a test caused.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/Types.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gpd_test {

// {"printers": [{"name": "P", <fields>}]}: one printer named P.
std::string OnePrinter(const std::string& fields);

class GpdTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulated spooler answers from `json` (a whole printer description file) from now on.
    void UsePrinters(const std::string& json);
    void UsePrinter(const std::string& fields) { UsePrinters(OnePrinter(fields)); }

    // The enumeration entry of the printer; it lives until the next call or the end of the test.
    platform::PRINTER_INFO_2W& Printer(const std::u16string& name = u"P");

    // A PT_STRING entry of `record`, or nothing when it is absent.
    static std::optional<std::string> Text(const PropertySets::PropertySet& record, const char* key);
    static std::optional<std::uint32_t> Number(const PropertySets::PropertySet& record, const char* key);

    // A file of the current (temporary) folder, byte for byte; nothing when it does not exist.
    std::optional<std::string> FileBytes(const std::string& name) const;

    // Log lines since the test started, without time and thread: "[I 00/00000000] Start: ...".
    std::vector<std::string> LoggedLines() const;
    // The labels of the "Start:" lines, in order.
    std::vector<std::string> StartedLabels() const;
    bool Logged(const std::string& part) const;
    void ClearLog();

    std::string m_folder;

private:
    std::string m_previousFolder;
    std::shared_ptr<platform::SpoolerBackend> m_previousBackend;
    bool m_backendReplaced = false;
    std::vector<platform::BYTE> m_enumeration;
};

} // namespace gpd_test
