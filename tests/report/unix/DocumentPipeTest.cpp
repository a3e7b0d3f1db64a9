// A document that comes through a FIFO or a pipe (standard input by its name): neither has a size,
// so propset reads it whole, from its start, as it reads every file it does not stream; a pipe once
// read cannot give its text again.
#include "tests/report/ReportTestSupport.h"

#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace report_test {
namespace {

std::string LittleEndian(const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(DocumentPipe, ADocumentThroughAPipeIsReadFromItsStart) {
    TempFolder folder;
    const std::string body =
        "<Printers><P1><Name dt:dt=\"string\">a</Name></P1><P2 dt:dt=\"ui4\">2</P2></Printers>";
    const std::string ns = " xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"the inventory's own form", LittleEndian("<PrintersInfo" + ns + ">" + body + "</PrintersInfo>")},
        // The stream reads into it before it stops at the comment.
        {"a form that is read whole",
         LittleEndian("<PrintersInfo" + ns + "><Printers><P1/><!-- c --><P2/></Printers></PrintersInfo>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.Path("file.xml"), c.bytes);
        const Outcome fromFile = RunPropset({"show", "file.xml"}, folder.Path());
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        ASSERT_EQ(::mkfifo(folder.Path("pipe.xml").c_str(), 0600), 0);
        std::thread writer([&] { std::ofstream(folder.Path("pipe.xml"), std::ios::binary) << c.bytes; });
        const Outcome fromPipe = RunPropset({"show", "pipe.xml"}, folder.Path());
        writer.join();
        EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_EQ(fromPipe.out, fromFile.out);
        std::remove(folder.Path("pipe.xml").c_str());
        // Standard input from a pipe, by its name.
        testsupport::ProcessOptions options;
        options.workingFolder = folder.Path();
        const testsupport::ProcessResult fromInput = testsupport::RunProgram(
            "/bin/sh", {"-c", std::string("exec \"") + PROPSET_BINARY + "\" show /dev/stdin < file.xml"},
            options);
        EXPECT_TRUE(fromInput.exited && fromInput.exitCode == 0) << fromInput.err;
        EXPECT_EQ(testsupport::UnixLineEnds(fromInput.out), fromFile.out);
        const testsupport::ProcessResult throughCat = testsupport::RunProgram(
            "/bin/sh", {"-c", std::string("cat file.xml | \"") + PROPSET_BINARY + "\" show /dev/stdin"},
            options);
        EXPECT_TRUE(throughCat.exited && throughCat.exitCode == 0) << throughCat.err;
        EXPECT_EQ(testsupport::UnixLineEnds(throughCat.out), fromFile.out);
    }
}

} // namespace
} // namespace report_test
