// Inventories built in memory for the report tests, written to files in the inventory's own form,
// and the propset program run on them.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {
class TempFolder;
}

namespace report_test {

using PropertySets::PropertySet;

// "*Option: NAME" with its printable area and origin (and page for a custom option).
std::string StandardOption(const std::string& name, int width, int height, int x, int y);
std::string CustomOption(int number, int resource, int pageWidth, int pageHeight, int width, int height,
                         int x, int y);

// A record as the collector makes it for a 600-unit printer named `name` with Letter (id 1,
// the default, measured 4900 x 6400 at 100, 100), a custom paper "Photo 10x15" (id 256, custom
// option 0, resource 0) and A3 (id 8), which its GPD text does not offer; bins 1 "Upper",
// 7 "Auto" (default) and 15 "Manual"; resolutions 300 and 600 (default); every GPD fragment.
PropertySet SampleRecord(const std::u16string& name);

// An inventory document as LoadDocument reads one: {"PrintersInfo": {"Printers": records}}.
PropertySet Inventory(const std::vector<PropertySet>& records);

// A fresh folder, removed with what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }
    std::vector<std::string> Files() const; // the names in the folder, sorted

private:
    std::unique_ptr<testsupport::TempFolder> m_folder;
    std::string m_path;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Writes the content of `document`'s PrintersInfo entry as an inventory file (UTF-16LE, no
// byte-order mark), as harvestor writes one.
void WriteInventoryFile(const PropertySet& document, const std::string& path);

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built propset with `arguments`, in `folder`.
Outcome RunPropset(const std::vector<std::string>& arguments, const std::string& folder);

} // namespace report_test
