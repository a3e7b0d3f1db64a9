// libFuzzer target for propset's JSON form of property sets, and for the document that `propset
// write` makes of what it read.
//
// Besides memory errors, leaks and hangs the target traps when a property fails: JSON that is
// read gives a set that prints as JSON and reads back as the same set, and the document written
// from it (unless the writer refuses a name) is well-formed enough that the reader loads it.
#include "general/propertysets/PropertyVisitor.h"
#include "general/propertysets/WinXml.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/Apartment.h"
#include "platform/system/Debug.h"
#include "tools/propset/PropsetJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using PropertySets::PropertySet;

bool Initialise() {
    platform::SetDebugOutputHandler([](const char*) {});
    setenv("HARVESTOR_REGISTRY_DIR", "/nonexistent/harvestor-fuzz-registry", 1);
    platform::CoInitialize();
    return true;
}

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "propset JSON fuzzer: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool initialised = Initialise();
    (void)initialised;
    const auto json = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    PropertySet set;
    try {
        set = SetFromJson(json);
    } catch (const PropsetJsonError&) {
        return 0;
    }
    // The set as JSON, and that JSON read again: the same set, the same JSON.
    const nlohmann::ordered_json printed = SetToJson(set);
    PropertySet again;
    try {
        again = SetFromJson(nlohmann::ordered_json::parse(printed.dump()));
    } catch (const std::exception&) {
        Violation("the JSON printed from a set does not read back");
    }
    if (SetToJson(again) != printed)
        Violation("a set read from its own JSON is not the same set");

    // What `propset write` would store: the document must load again.
    std::u16string text;
    try {
        XmlWriteReport report;
        text = PropertySetToXml(set, "PrintersInfo", 0xFFFFFFFF, report);
    } catch (CSException::PtrT<CSWin32Exception>) {
        return 0; // a name that is no XML element name: refused with a clear message
    }
    try {
        if (!PropertySetFromXml(text, nullptr, false).IsValid())
            Violation("a document written from a set does not load");
    } catch (CSException::PtrT<CSWin32Exception>) {
        Violation("reading a written document failed");
    }
    return 0;
}
