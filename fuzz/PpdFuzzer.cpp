// libFuzzer target for the CUPS backend's reading of PPD files: any text through libcups' PPD
// reader into the driver model, and device contexts measured from it.
//
// Lines of the input that start with "*%lpoptions " are also read as the user's lpoptions for the
// queue, and lines "*%queue NAME=VALUE" as the queue's own job defaults (PPD comments to libcups),
// so that both layers of defaults are mapped too. Besides memory
// errors, leaks and hangs the target traps when a property fails: paper and bin ids are unique,
// the capability answers list exactly the model's papers, bins and resolutions, every name is
// whole UTF-16 without NUL, and a measured page lies inside its paper.
#include "platform/spooler/cups/CupsDriverModel.h"
#include "platform/spooler/cups/CupsUserOptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using namespace platform;

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "PPD fuzzer: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

void CheckName(const std::u16string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit == 0)
            Violation("a name holds NUL");
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            Violation("a name holds a lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                Violation("a name holds a lone high surrogate");
            ++i;
        }
    }
}

std::size_t CountOf(const CupsDriverModel& model, WORD capability) {
    const auto it = model.capabilities.find(capability);
    return it == model.capabilities.end() ? 0 : static_cast<std::size_t>(it->second.count);
}

void CheckModel(const CupsDriverModel& model) {
    CheckName(model.modelName);
    std::set<WORD> ids;
    for (const CupsPaper& paper : model.papers) {
        CheckName(paper.name);
        if (!ids.insert(paper.id).second)
            Violation("two papers have one id");
    }
    ids.clear();
    for (const CupsBin& bin : model.bins) {
        CheckName(bin.name);
        if (!ids.insert(bin.id).second)
            Violation("two bins have one id");
    }
    if (CountOf(model, DC_PAPERS) != model.papers.size() || CountOf(model, DC_BINS) != model.bins.size() ||
        CountOf(model, DC_ENUMRESOLUTIONS) != model.resolutions.size())
        Violation("the capability answers do not list the model's papers, bins and resolutions");
    for (const DEVMODEW* devMode : {&model.defaults, model.userDefaults ? &*model.userDefaults : nullptr}) {
        if (!devMode)
            continue;
        for (const CupsPaper& paper : model.papers) {
            DEVMODEW measured = *devMode;
            measured.dmPaperSize = static_cast<SHORT>(paper.id);
            const PageGeometry page = MeasureDriverPage(model, measured);
            if (page.offsetX < 0 || page.offsetY < 0 || page.printableWidth < 0 || page.printableHeight < 0 ||
                static_cast<long long>(page.offsetX) + page.printableWidth > page.physicalWidth ||
                static_cast<long long>(page.offsetY) + page.printableHeight > page.physicalHeight)
                Violation("a measured page does not lie inside its paper");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/harvestor-ppd-fuzz-" + std::to_string(::getpid()) + ".ppd";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    const bool complete = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    std::fclose(file);
    if (!complete)
        return 0;

    std::string lpoptions;
    CupsOptionList queueDefaults;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.starts_with("*%lpoptions "))
            lpoptions += "Dest fuzz " + std::string(line.substr(12)) + "\n";
        else if (line.starts_with("*%queue ")) {
            const std::string_view setting = line.substr(8);
            const std::size_t equals = setting.find('=');
            if (equals != std::string_view::npos)
                queueDefaults.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        }
        start = end + 1;
    }
    CupsUserOptions userOptions;
    AddLpoptionsText(lpoptions, userOptions);
    CupsQueueFacts facts;
    facts.queueDefaults = &queueDefaults;
    const auto queue = userOptions.find("fuzz");
    if (queue != userOptions.end())
        facts.userOptions = &queue->second;

    CupsDriverModel model;
    CupsOptionRejections rejections;
    std::string fault;
    if (LoadDriverModel(path, u"fuzz", facts, model, rejections, fault))
        CheckModel(model);
    else if (fault.empty())
        Violation("a PPD that does not load comes without a reason");
    std::remove(path.c_str());
    return 0;
}
