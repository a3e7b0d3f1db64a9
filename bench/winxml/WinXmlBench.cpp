// Throughput and peak memory of PropertySetToXml and PropertySetFromXml on an inventory-shaped tree
// of about 50 MB of UTF-16 text, with pugixml's own save and parse of the same document as the
// yardstick.
//
//   winxml_bench [MEGABYTES] [REPEATS]      defaults: 50 and 3
//
// Every case runs in a child process: the child builds its input, resets its peak resident size,
// runs the operation REPEATS times and reports the best time and the peak resident size above what
// it held before the first run (its input included in the latter, not in the former). Throughput
// counts the UTF-16 bytes of the document text.
#include "general/propertysets/PropertySet.h"
#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"

#include <pugixml.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

using PropertySets::PropertySet;

namespace {

constexpr platform::DWORD kAllLevels = 0xFFFFFFFF;

// ---- the inventory-shaped tree ----

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// A printer record of the kind the collector stores: identity texts, many numbers, capability lists
// as child sets, and GPD fragments as long multi-line texts.
PropertySet MakePrinter(int index) {
    PropertySet printer;
    printer.Set(
        "PrinterName",
        Wide("Office printer " + std::to_string(index) + " on floor " + std::to_string(index % 12)).c_str());
    printer.Set("PortName", u"ipp://printers.example.net:631/printers/office");
    printer.Set("DriverName", u"Generic PostScript Printer Foomatic/Postscript (recommended)");
    printer.Set("Comment", u"Colour laser & duplex unit <installed>");
    printer.Set("Location", u"Building 4, room 2.17");
    for (int i = 0; i < 24; ++i)
        printer.Set(("Capability" + std::to_string(i)).c_str(), static_cast<std::uint32_t>(i * 37 + index));
    printer.Set("MasterUnitsX", std::uint32_t{1200});
    printer.Set("MasterUnitsY", std::uint32_t{1200});

    PropertySet papers;
    for (int p = 0; p < 40; ++p) {
        PropertySet paper;
        paper.Set("Id", static_cast<std::uint32_t>(p + 1));
        paper.Set("Name", Wide("Paper size number " + std::to_string(p)).c_str());
        paper.Set("Width", static_cast<std::uint32_t>(2100 + p));
        paper.Set("Length", static_cast<std::uint32_t>(2970 + p));
        paper.Set("PrintableWidth", static_cast<std::uint32_t>(2000 + p));
        paper.Set("PrintableLength", static_cast<std::uint32_t>(2870 + p));
        char name[32];
        std::snprintf(name, sizeof name, "Paper%04d", p);
        papers.SetSet(name, paper);
    }
    printer.SetSet("Papers", papers);

    PropertySet bins;
    for (int b = 0; b < 8; ++b)
        bins.Set(("Bin_" + std::to_string(b)).c_str(), Wide("Tray " + std::to_string(b + 1)).c_str());
    printer.SetSet("Bins", bins);
    PropertySet resolutions;
    for (int r = 0; r < 5; ++r) {
        char name[32];
        std::snprintf(name, sizeof name, "Resolution%04d", r);
        resolutions.Set(name, static_cast<std::uint64_t>((150u << r) * 0x100000001ull));
    }
    printer.SetSet("Resolutions", resolutions);

    std::string gpd;
    for (int p = 0; p < 40; ++p)
        gpd += "*Option: PAPER" + std::to_string(p) + "\r\n{\r\n    *rcNameID: " + std::to_string(p + 1000) +
               "\r\n    *PrintableArea: PAIR(4960, 7014)\r\n    *PrintableOrigin: PAIR(100, 100)\r\n}\r\n";
    printer.Set("GpdPaperSize", gpd.c_str());
    const std::uint8_t devmode[220] = {1, 4, 0, 0, 220, 0, 4};
    printer.SetBinary("DevMode", devmode, sizeof devmode);
    return printer;
}

PropertySet MakeInventory(int printerCount) {
    PropertySet printers;
    for (int i = 0; i < printerCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Printer%04d", i);
        printers.SetSet(name, MakePrinter(i));
    }
    PropertySet root;
    root.SetSet("Printers", printers);
    return root;
}

// The number of printers whose document is about `megabytes` of UTF-16 text.
int PrinterCountFor(double megabytes) {
    const std::u16string one = PropertySetToXml(MakeInventory(1), "PrintersInfo", kAllLevels);
    const double perPrinter = static_cast<double>(one.size() * 2);
    return std::max(1, static_cast<int>(megabytes * 1e6 / perPrinter + 0.5));
}

// ---- measuring ----

struct Measurement {
    double seconds = 0;        // wall-clock time
    double cpuSeconds = 0;     // processor time of the process (user and system)
    long peakAboveStartKb = 0; // peak resident size above the size before the first run
    long peakKb = 0;           // peak resident size of the whole process
    long retainedKb = 0;       // resident size after the last run above the size before the first
    std::size_t textBytes = 0;
};

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

// Sets the peak resident size back to the present one (Linux 4.0 and later).
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `operation` `repeats` times after `prepare`; returns the best time.
Measurement Measure(int repeats, const std::function<std::size_t()>& prepare,
                    const std::function<void()>& operation) {
    Measurement result;
    result.textBytes = prepare();
    malloc_trim(0); // what preparing freed goes back, so that the operation cannot quietly reuse it
    const long before = StatusKb("VmRSS:");
    const bool reset = ResetPeak();
    result.seconds = 1e30;
    result.cpuSeconds = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        operation();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        result.seconds = std::min(result.seconds, elapsed.count());
        result.cpuSeconds = std::min(result.cpuSeconds, CpuSeconds() - cpuStart);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    result.peakKb = reset ? StatusKb("VmHWM:") : usage.ru_maxrss;
    result.peakAboveStartKb = result.peakKb - before;
    malloc_trim(0);
    result.retainedKb = StatusKb("VmRSS:") - before;
    return result;
}

// Runs one case in a child process and reads its measurement back through a pipe.
bool RunInChild(const std::function<Measurement()>& body, Measurement& out) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        platform::CoInitialize();
        const Measurement measurement = body();
        const ssize_t written = write(fds[1], &measurement, sizeof measurement);
        _exit(written == static_cast<ssize_t>(sizeof measurement) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t read = ::read(fds[0], &out, sizeof out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid > 0 && read == static_cast<ssize_t>(sizeof out) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// pugixml's output collected as UTF-16 text: in blocks, joined into one string at the end (as the DOM
// does), so that no copy is made while the text grows.
class Utf16Sink : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override {
        m_blocks.emplace_back(static_cast<const char16_t*>(data), size / 2);
        m_total += size / 2;
    }
    std::u16string Take() {
        std::u16string text;
        text.reserve(m_total);
        for (std::u16string& block : m_blocks) {
            text += block;
            std::u16string().swap(block);
        }
        return text;
    }

private:
    std::vector<std::u16string> m_blocks;
    std::size_t m_total = 0;
};

void Report(const char* name, const Measurement& m, const Measurement* yardstick = nullptr) {
    const double mb = static_cast<double>(m.textBytes) / 1e6;
    std::printf("%-20s %6.1f MB  wall %6.3f s %6.1f MB/s  cpu %6.3f s %6.1f MB/s", name, mb, m.seconds,
                mb / m.seconds, m.cpuSeconds, mb / m.cpuSeconds);
    if (yardstick)
        std::printf("  (%3.0f%% / %3.0f%% of pugixml)", 100.0 * yardstick->seconds / m.seconds,
                    100.0 * yardstick->cpuSeconds / m.cpuSeconds);
    std::printf("  peak +%6.1f MB = %.2fx text\n", m.peakAboveStartKb / 1024.0,
                m.peakAboveStartKb * 1024.0 / static_cast<double>(m.textBytes));
}

} // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    Measurement sizing;
    int printers = 0;
    RunInChild(
        [&] {
            Measurement m;
            m.textBytes = static_cast<std::size_t>(PrinterCountFor(megabytes));
            return m;
        },
        sizing);
    printers = static_cast<int>(sizing.textBytes);
    std::printf("inventory of %d printers, %d runs per case (best time shown)\n", printers, repeats);

    Measurement write, read, save, parse;
    bool ok = true;
    ok &= RunInChild(
        [&] {
            PropertySet tree;
            return Measure(
                repeats,
                [&] {
                    tree = MakeInventory(printers);
                    return PropertySetToXml(tree, "PrintersInfo", kAllLevels).size() * 2;
                },
                [&] {
                    if (PropertySetToXml(tree, "PrintersInfo", kAllLevels).empty())
                        std::abort();
                });
        },
        write);
    ok &= RunInChild(
        [&] {
            std::u16string text;
            return Measure(
                repeats,
                [&] {
                    text = PropertySetToXml(MakeInventory(printers), "PrintersInfo", kAllLevels);
                    return text.size() * 2;
                },
                [&] {
                    const PropertySet set = PropertySetFromXml(text, nullptr, false);
                    if (!set.IsValid())
                        std::abort();
                });
        },
        read);
    // The read once more, keeping its result: how much of the peak is the set tree itself.
    Measurement kept;
    ok &= RunInChild(
        [&] {
            std::u16string text;
            PropertySet set;
            return Measure(
                1,
                [&] {
                    text = PropertySetToXml(MakeInventory(printers), "PrintersInfo", kAllLevels);
                    return text.size() * 2;
                },
                [&] { set = PropertySetFromXml(text, nullptr, false); });
        },
        kept);
    ok &= RunInChild(
        [&] {
            pugi::xml_document document;
            return Measure(
                repeats,
                [&] {
                    const std::u16string text =
                        PropertySetToXml(MakeInventory(printers), "PrintersInfo", kAllLevels);
                    document.load_buffer(text.data(), text.size() * 2, pugi::parse_default,
                                         pugi::encoding_utf16_le);
                    return text.size() * 2;
                },
                [&] {
                    Utf16Sink sink;
                    document.save(sink, "", pugi::format_raw | pugi::format_no_declaration,
                                  pugi::encoding_utf16_le);
                });
        },
        save);
    ok &= RunInChild(
        [&] {
            std::u16string text;
            return Measure(
                repeats,
                [&] {
                    text = PropertySetToXml(MakeInventory(printers), "PrintersInfo", kAllLevels);
                    return text.size() * 2;
                },
                [&] {
                    pugi::xml_document document;
                    if (!document.load_buffer(text.data(), text.size() * 2, pugi::parse_default,
                                              pugi::encoding_utf16_le))
                        std::abort();
                });
        },
        parse);
    if (!ok) {
        std::fprintf(stderr, "winxml_bench: a case failed\n");
        return 1;
    }
    Report("pugixml save", save);
    Report("PropertySetToXml", write, &save);
    Report("pugixml parse", parse);
    Report("PropertySetFromXml", read, &parse);
    std::printf("the set tree that a read returns holds %.1f MB = %.2fx text\n", kept.retainedKb / 1024.0,
                kept.retainedKb * 1024.0 / static_cast<double>(kept.textBytes));
    return 0;
}
