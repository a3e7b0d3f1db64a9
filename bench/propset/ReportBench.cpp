// Reading an inventory for the report (ReadInventoryReport, what `propset report` and `check-gpd`
// do before writing anything) with one printer of 12,500 to 100,000 papers: half of them standard
// papers, half custom ones offered as custom GPD options. Counter: processor nanoseconds per
// paper, the same at every size when the reading is linear in the papers.
#include "tools/propset/InventoryReport.h"

#include "general/propertysets/PropertySet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace {

using PropertySets::PropertySet;

double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::u16string Text(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

PropertySet Inventory(std::int64_t papers) {
    PropertySet record, names, sizes, resources;
    record.Set("Name", u"Many papers");
    record.Set("RawName", u"Many papers");
    record.Set("GPDMasterUnitX", std::uint32_t{600});
    record.Set("GPDMasterUnitY", std::uint32_t{600});
    record.Set("DefaultPaperSize", std::uint32_t{9});
    std::string gpd = "*DefaultOption: A4\n";
    for (std::int64_t i = 0; i < papers; ++i) {
        // Custom papers from id 256 on, each with a name of its own; the standard ones repeat A4.
        const bool custom = i % 2 == 1;
        const std::string id = std::to_string(custom ? 256 + i : 9);
        const std::string entry = "Paper_" + (custom ? id : std::to_string(100000 + i));
        names.Set(entry.c_str(), Text(custom ? "Photo " + std::to_string(i) : "A4").c_str());
        sizes.Set(entry.c_str(), u"2100x2970");
        if (custom) {
            const std::string resource = std::to_string(i / 2);
            std::string number = resource;
            number.insert(0, number.size() < 4 ? 4 - number.size() : 0, '0');
            resources.Set(("StringResources" + number).c_str(), Text("Photo " + std::to_string(i)).c_str());
            gpd += "*Option: \"ZelCustom" + resource + "\"\n{\n*rcNameID: RESDLL.ZELRES." + resource +
                   "\n*PageDimensions: PAIR(4960, 7016)\n*PrintableArea: PAIR(4800, 6800)\n"
                   "*PrintableOrigin: PAIR(80, 100)\n}\n";
        } else {
            gpd += "*Option: A4\n{\n*PrintableArea: PAIR(4800, 6800)\n*PrintableOrigin: PAIR(80, 100)\n}\n";
        }
    }
    record.SetSet("PaperNames", names);
    record.SetSet("PaperSizes", sizes);
    record.SetSet("StringResources", resources);
    record.Set("GPDPaperSizes", gpd.c_str());
    PropertySet printers, info, document;
    printers.SetSet("Printer0000", record);
    info.SetSet("Printers", printers);
    document.SetSet("PrintersInfo", info);
    return document;
}

void ReadReport(benchmark::State& state) {
    const std::int64_t papers = state.range(0);
    const PropertySet document = Inventory(papers);
    double seconds = 0;
    for (auto _ : state) {
        const double start = ProcessorSeconds();
        InventoryReport report = ReadInventoryReport(document);
        seconds += ProcessorSeconds() - start;
        benchmark::DoNotOptimize(report);
    }
    state.counters["ns_per_paper"] =
        seconds * 1e9 / static_cast<double>(papers) / static_cast<double>(state.iterations());
}

BENCHMARK(ReadReport)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
