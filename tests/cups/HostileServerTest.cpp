// The CUPS backend against servers that misbehave (FakeCupsServer on loopback): answers cut short,
// endless, too slow or never given, queues whose names differ only in case. Each costs at most the
// deadline of its request, leaves the other printers as they are, and is said in one line; no
// printer ever gets data that did not come whole or that is another printer's.
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/cups/CupsPpdStore.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "platform/spooler/cups/CupsTransfer.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tests/cups/FakeCupsServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace platform;
using namespace cups_test;
using namespace std::chrono_literals;

namespace {

// Printer names go to the spooler calls as UTF-16, while the scripts and messages use UTF-8.
std::u16string W(const std::string& text) {
    return Utf8ToUtf16(text);
}

// Small limits, so that the tests do not wait long and a test server need not send much.
CupsTransferLimits TestLimits() {
    // The messages expected below depend on these values: 1500 ms appears as "1.5 s" and 1 << 20
    // as "1048576 bytes". A sample PPD or listing fits well within the size limits, so only the
    // oversized scripts exceed them.
    CupsTransferLimits limits;
    limits.deadline = 1500ms;
    limits.ppdBytes = 1 << 20;
    limits.listingBytes = 1 << 20;
    return limits;
}

// A CupsSpooler on the fake server as the process's spooler backend, for its lifetime.
class Backend {
public:
    // Keeps the backend that was installed before, so that the destructor can put it back and no
    // test leaves its fake server to the next. Declare it after the server: it is then destroyed
    // first, while the server still runs.
    explicit Backend(const FakeCupsServer& server) {
        CupsSpoolerSettings settings;
        settings.server = server.Address();
        settings.thisMachine = true;
        // No lpoptions files are named, so the expectations rest on the scripts alone.
        settings.lpoptionsFiles = std::vector<std::string>{};
        settings.limits = TestLimits();
        m_previous = SetSpoolerBackend(std::make_shared<CupsSpooler>(std::move(settings)));
    }
    ~Backend() { SetSpoolerBackend(std::move(m_previous)); }
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

private:
    std::shared_ptr<SpoolerBackend> m_previous;
};

// The printers EnumPrintersW gives, by name, with their driver names; nothing when it fails.
std::optional<std::map<std::u16string, std::u16string>> Printers() {
    DWORD needed = 0, returned = 0;
    // The first call has no buffer and only learns the size needed; the second fills a buffer of
    // that size. A fault in the server can therefore be met twice, yet the tests expect it to be
    // said once.
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer.data(), needed,
                       &needed, &returned))
        return std::nullopt;
    std::map<std::u16string, std::u16string> printers;
    // The strings of these records are reached through pointers, so they are copied into the map
    // while the buffer still lives.
    const auto* infos = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
        printers[infos[i].pPrinterName] = infos[i].pDriverName ? infos[i].pDriverName : u"";
    return printers;
}

// The resolutions the driver lists, as "XxY"; empty when it has none.
std::vector<std::string> Resolutions(const std::u16string& printer) {
    // Without an output buffer the call gives the number of resolutions. Zero or a negative result
    // ends here, so after an empty answer the last error is still that of this call.
    const int count = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_ENUMRESOLUTIONS, nullptr, 0, nullptr);
    if (count <= 0)
        return {};
    std::vector<POINT> pairs(static_cast<std::size_t>(count));
    DeviceCapabilitiesW(printer.c_str(), nullptr, DC_ENUMRESOLUTIONS, pairs.data(),
                        static_cast<DWORD>(pairs.size() * sizeof(POINT)), nullptr);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::to_string(pairs[i].x) + "x" + std::to_string(pairs[i].y));
    // Sorted as text, so that the order in which the driver lists them does not matter to the
    // comparison.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// A final line end adds no empty line: "a\nb\n" gives "a" and "b". Without one, the count computed
// from npos is too large and substr takes the rest.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// One piece without a pause, and the connection stays open for the client's next request.
FakeAnswer Whole(const std::string& head, const std::string& body) {
    return FakeAnswer{{{0ms, head + body}}, false, false};
}

// The head at once, then the body a byte every 200 ms.
FakeAnswer Trickled(const std::string& head, const std::string& body) {
    // About seven body bytes arrive within the 1.5 s of TestLimits. Since data keeps coming, a
    // timeout that starts anew at each byte would not end this; only a limit on the whole answer
    // does.
    FakeAnswer answer{{{0ms, head}}, false, false};
    for (const char c : body)
        answer.pieces.push_back({200ms, std::string(1, c)});
    return answer;
}

// The length is taken from the finished body, so this listing is well formed; the faulty ones are
// put together in their tests.
FakeAnswer Listing(const std::vector<ListedQueue>& queues) {
    const std::string body = ListingBody(queues);
    return Whole(HttpHead("application/ipp", static_cast<long long>(body.size())), body);
}

// One listing names good and bad queues together, so the test shows both that each bad PPD is
// refused and that the good ones around it are untouched.
TEST(HostileServer, PpdsThatDoNotComeWholeInTimeGiveNoDriverAndALineEach) {
    const std::string ppd = SamplePpd("Sample Laser");
    // Cut after the 600 dpi resolution and before the 300 dpi one.
    const std::string cut = ppd.substr(0, ppd.find("*Resolution 300dpi"));
    // cut and tail together are exactly the text, so the "chunked" queue must yield the same
    // driver as "whole".
    const std::string tail = ppd.substr(cut.size());
    // "unended" sends the cut text as two complete chunks. Its message must count the bytes of
    // both, not those of the last one.
    const std::size_t half = cut.size() / 2;
    // The cut answers hold a usable 600 dpi part, so a reader that took what came would wrongly
    // report a driver. "huge" announces 3 GiB, more than 32 signed bits hold, and passes the 1 MiB
    // limit with its 17th piece of 65536 bytes. "silent" pauses for an hour before an empty piece,
    // far beyond the deadline.
    const std::map<std::string, FakeAnswer> ppds = {
        {"whole", Whole(HttpHead("text/plain", static_cast<long long>(ppd.size())), ppd)},
        {"chunked", Whole(ChunkedHead("text/plain"), Chunk(cut) + Chunk(tail) + Chunk(""))},
        // The connection closed before Content-Length.
        {"closed",
         FakeAnswer{{{0ms, HttpHead("text/plain", static_cast<long long>(ppd.size())) + cut}}, false, true}},
        // A chunked body without its last chunk.
        {"unended",
         FakeAnswer{{{0ms, ChunkedHead("text/plain") + Chunk(cut.substr(0, half)) + Chunk(cut.substr(half))}},
                    false,
                    true}},
        // Endless, and larger than any PPD.
        {"endless",
         FakeAnswer{{{0ms, ChunkedHead("text/plain") + Chunk(cut)}, {0ms, Chunk(std::string(4096, '%'))}},
                    true,
                    false}},
        {"huge",
         FakeAnswer{{{0ms, HttpHead("text/plain", 3ll << 30)}, {0ms, std::string(65536, '%')}}, true, false}},
        // A byte now and then: the answer never comes whole in time.
        {"slow", Trickled(HttpHead("text/plain", static_cast<long long>(ppd.size())), ppd)},
        // The request taken, never answered.
        {"silent", FakeAnswer{{{1h, ""}}, false, false}},
        {"raw", Whole(HttpStatusOnly(404, "Not Found"), "")},
        {"after", Whole(HttpHead("text/plain", static_cast<long long>(ppd.size())), ppd)},
    };
    std::vector<ListedQueue> queues;
    // Written out rather than taken from the map, which sorts by name: the expected messages
    // follow this order. "after" comes last to show that a good queue still works behind all the
    // bad ones.
    for (const char* name :
         {"whole", "chunked", "closed", "unended", "endless", "huge", "slow", "silent", "raw", "after"})
        queues.push_back({name, "Sample Laser"});
    // The callback holds references to `queues` and `ppds` and runs on the server's threads. Both
    // are declared before the server, so they outlive those threads, and nothing changes them
    // while it runs.
    FakeCupsServer server([&](const std::string& method, const std::string& path) {
        if (method == "POST")
            return Listing(queues);
        // Takes off the 10 characters of "/printers/" and the 4 of ".ppd": "/printers/raw.ppd" has
        // 17, so 3 remain, "raw". Every request other than POST is taken to have this form.
        const std::string queue = path.substr(10, path.size() - 14); // /printers/QUEUE.ppd
        const auto it = ppds.find(queue);
        return it != ppds.end() ? it->second : Whole(HttpStatusOnly(404, "Not Found"), "");
    });
    Backend backend(server);

    ::testing::internal::CaptureStderr();
    // Only the enumeration is captured, so all the complaints must come from it and not from the
    // later questions about resolutions.
    const auto printers = Printers();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(printers);
    // A printer whose PPD failed is still listed; it only lacks driver settings.
    EXPECT_EQ(printers->size(), queues.size());

    const std::vector<std::string> full = {"300x300", "600x600"};
    for (const char* name : {"whole", "chunked", "after"}) {
        EXPECT_EQ(printers->at(W(name)), u"Sample Laser") << name;
        EXPECT_EQ(Resolutions(W(name)), full) << name;
    }
    for (const char* name : {"closed", "unended", "endless", "huge", "slow", "silent", "raw"}) {
        EXPECT_TRUE(Resolutions(W(name)).empty()) << name;
        // Reads the error left by the Resolutions call just above, so no other spooler call may
        // come between them.
        EXPECT_EQ(GetLastError(), DWORD{ERROR_UNKNOWN_PRINTER_DRIVER}) << name;
    }
    const std::string cutBytes = std::to_string(cut.size());
    // "raw" has no line here: a 404 means a queue without a PPD, which is not reported as a fault.
    // A PPD that was cut or too large "cannot be read", one that missed the deadline "cannot be
    // fetched".
    const std::vector<std::string> expected = {
        "harvestor: printer closed: its PPD cannot be read (the server sent " + cutBytes + " of its " +
            std::to_string(ppd.size()) + " bytes); it has no driver settings",
        "harvestor: printer unended: its PPD cannot be read (the server ended its chunked answer after " +
            cutBytes + " bytes, without the last chunk); it has no driver settings",
        "harvestor: printer endless: its PPD cannot be read (larger than 1048576 bytes); it has no driver "
        "settings",
        "harvestor: printer huge: its PPD cannot be read (larger than 1048576 bytes); it has no driver "
        "settings",
        "harvestor: printer slow: its PPD cannot be fetched (no whole answer within 1.5 s); it has no driver "
        "settings",
        "harvestor: printer silent: its PPD cannot be fetched (no whole answer within 1.5 s); it has no "
        "driver "
        "settings",
    };
    // Compares the whole list, so an extra line, a repeated one or a changed order fails too.
    EXPECT_EQ(Lines(said), expected) << said;
}

TEST(HostileServer, OfQueuesWhoseNamesDifferOnlyInCaseTheFirstIsKeptWithItsOwnPpd) {
    // Each queue has its own model name, the same in the listing and in its PPD, so data taken
    // from the wrong queue would show in the driver name.
    FakeCupsServer server([](const std::string& method, const std::string& path) {
        if (method == "POST")
            return Listing(
                {{"Office", "First Laser"}, {"office", "Second Laser"}, {"OFFICE", "Third Laser"}});
        const std::string model = path == "/printers/Office.ppd"   ? "First Laser"
                                  : path == "/printers/office.ppd" ? "Second Laser"
                                                                   : "Third Laser";
        const std::string ppd = SamplePpd(model);
        return Whole(HttpHead("text/plain", static_cast<long long>(ppd.size())), ppd);
    });
    Backend backend(server);

    ::testing::internal::CaptureStderr();
    const auto printers = Printers();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(printers);
    // Comparing the whole map also proves that neither of the other two spellings is listed.
    const std::map<std::u16string, std::u16string> expected = {{u"Office", u"First Laser"}};
    EXPECT_EQ(*printers, expected);
    EXPECT_EQ(Lines(said),
              (std::vector<std::string>{
                  "harvestor: printer office: its name differs from that of printer Office only in "
                  "case; it is skipped",
                  "harvestor: printer OFFICE: its name differs from that of printer Office only in "
                  "case; it is skipped",
              }))
        << said;
    // Only the kept queue's PPD was asked for.
    const std::vector<std::string> asked = server.Asked();
    // Paths are compared with case, so the two spellings count apart. The exact 1 for the kept
    // queue also shows that its PPD is not fetched again by the second EnumPrintersW call.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/printers/office.ppd"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/printers/Office.ppd"), 1);
}

// Unlike a bad PPD, which costs one printer its settings, a bad listing leaves no printers to
// give, so the call as a whole must fail.
TEST(HostileServer, AListingThatDoesNotComeWholeFailsTheEnumerationAfterOneLine) {
    const std::string listing = ListingBody({{"one", "Sample Laser"}});
    // Each case pairs a script with the reason expected in the message. "cut short" announces the
    // full length, sends half and closes; "slow" would be whole in the end but misses the
    // deadline; "refused" is a complete answer, and its reason is the status text.
    const struct {
        const char* what;
        FakeAnswer answer;
        std::string fault;
    } cases[] = {
        {"never answered", FakeAnswer{{{1h, ""}}, false, false},
         "it took the connection but sent no answer in time"},
        {"endless",
         FakeAnswer{{{0ms, ChunkedHead("application/ipp") + Chunk(EndlessListingStart())},
                     {0ms, Chunk(EndlessListingPiece())}},
                    true,
                    false},
         "its answer is larger than 1048576 bytes"},
        {"slow", Trickled(HttpHead("application/ipp", static_cast<long long>(listing.size())), listing),
         "its answer did not come whole within 1.5 s"},
        {"cut short",
         FakeAnswer{{{0ms, HttpHead("application/ipp", static_cast<long long>(listing.size())) +
                               listing.substr(0, listing.size() / 2)}},
                    false,
                    true},
         "it closed the connection before its answer was whole"},
        {"refused", Whole(HttpStatusOnly(403, "Forbidden"), ""), "Forbidden"},
    };
    for (const auto& c : cases) {
        // Server and backend live for one pass of the loop, so no connection or state carries
        // over. Destroying the server also ends the hour-long pause of the first case.
        FakeCupsServer server([&](const std::string&, const std::string&) { return c.answer; });
        Backend backend(server);
        ::testing::internal::CaptureStderr();
        const auto printers = Printers();
        // Read at once, before ending the capture can make system calls that might change it.
        const DWORD error = GetLastError();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(printers) << c.what;
        EXPECT_EQ(error, DWORD{RPC_S_SERVER_UNAVAILABLE}) << c.what;
        // Equality with the full text, line end included, rules out a second line.
        EXPECT_EQ(said, "harvestor: the CUPS server " + server.Address() +
                            " does not list its queues: " + c.fault + "\n")
            << c.what;
    }
}

// Runs the real program in its own process, so the deadline has to come through the environment
// and not through TestLimits. The script would hold the answer back for an hour.
TEST(HostileServer, TheRunEndsAtTheDeadlineThatTheEnvironmentSets) {
    FakeCupsServer server([](const std::string&, const std::string&) {
        return FakeAnswer{{{1h, ""}}, false, false};
    });
    testsupport::TempFolder folder;
    testsupport::ProcessOptions options;
    options.workingFolder = folder.Path();
    options.environment = {"CUPS_SERVER=" + server.Address(), "HARVESTOR_CUPS_TIMEOUT=0.5",
                           "HARVESTOR_FIXTURE", "HOME=" + folder.Path().string()};
    const testsupport::ProcessResult run = testsupport::RunProgram(HARVESTOR_PROGRAM, {}, options);
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitCode, 255); // -1
    EXPECT_EQ(run.err, "harvestor: the CUPS server " + server.Address() +
                           " does not list its queues: it took the connection but sent no answer in time\n");
    // A failed run must not leave an inventory behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "nuvprintersdata.xml"));
}

TEST(CupsTransferDeadline, IsASettableNumberOfSeconds) {
    // An unset or empty text gives the default of 60000 ms in silence. Fractions count, so "0.25"
    // is 250 ms. Zero, negative, non-numeric and excessive values, and a number with text after it
    // such as "5s", also give the default but must be complained about.
    const struct {
        const char* text;
        long long milliseconds;
        bool complains;
    } cases[] = {{nullptr, 60000, false}, {"", 60000, false},  {"2", 2000, false},    {"0.25", 250, false},
                 {"0", 60000, true},      {"-3", 60000, true}, {"soon", 60000, true}, {"5s", 60000, true},
                 {"1e9", 60000, true},    {"nan", 60000, true}};
    for (const auto& c : cases) {
        std::string complaint;
        const CupsTransferLimits limits = CupsLimitsFor(c.text, complaint);
        // The text may be null, which must not be streamed as a C string.
        EXPECT_EQ(limits.deadline.count(), c.milliseconds) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(!complaint.empty(), c.complains) << complaint;
    }
}

TEST(CupsPpdStore, TextsWaitOnDiskInTmpdirAndEqualOnesAreKeptOnce) {
    testsupport::TempFolder folder;
    const char* before = std::getenv("TMPDIR");
    // Copied, because setenv may invalidate the text that getenv returned. Afterwards `before`
    // only tells whether the variable was set.
    const std::string kept = before ? before : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    CupsPpdStore store;
    const std::size_t a = store.AddLane(), b = store.AddLane();
    CupsPpdStore::Place first, second, third;
    // The text goes in as two parts here and as one in lane b, so the equality checked below must
    // rest on the content and not on how it was appended.
    ASSERT_TRUE(store.Append(a, "*PPD-Adobe: ") && store.Append(a, "\"4.3\"\n") && store.Finish(a, first));
    // Text written and dropped leaves nothing behind in its lane.
    ASSERT_TRUE(store.Append(b, "dropped"));
    store.Drop(b);
    // Equals the first text only if Drop removed all that the lane held; a leftover "dropped"
    // would make it differ.
    ASSERT_TRUE(store.Append(b, "*PPD-Adobe: \"4.3\"\n") && store.Finish(b, second));
    ASSERT_TRUE(store.Append(b, "other") && store.Finish(b, third));
    if (before)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    // Equal texts from different lanes get the same place, so the second is not stored again.
    EXPECT_EQ(second, first);
    EXPECT_NE(third, first);
    CupsPpdStore::View text, other;
    ASSERT_TRUE(store.Map(first, text) && store.Map(third, other));
    EXPECT_EQ(text.Text(), "*PPD-Adobe: \"4.3\"\n");
    EXPECT_EQ(other.Text(), "other");
    // The files are on disk in TMPDIR, without a name there.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // A file without a name cannot be found by listing the folder, but on Linux the link of its
    // open descriptor still starts with the folder's path.
    std::size_t inFolder = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may vanish while the folder is walked; with the error code, reading its
        // link gives an empty path instead of throwing.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind(folder.Path().string() + "/", 0) == 0)
            ++inFolder;
    }
    // Three texts were finished, but only two files are open.
    EXPECT_EQ(inFolder, 2u);
}

} // namespace
