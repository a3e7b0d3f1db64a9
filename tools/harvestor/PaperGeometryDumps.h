// The ".standardpapers" and ".custompapers" files: the printable geometry of every paper at every
// resolution, in master units, one line per paper and resolution.
#pragma once

#include "platform/files/WholeFile.h"
#include "platform/spooler/Spooler.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Measures through the printer's device context (changing its enumeration device mode) and writes
// both files into the current folder. False when a file cannot be created or written. While the
// run's DumpFileWriters exist, the files are handed to them once measured, and true means handed:
// the writers log a failure at its place.
bool WritePaperGeometryDumps(platform::PRINTER_INFO_2W& printer, std::int64_t masterX, std::int64_t masterY);

// What became of writing one printer's files: the first that could not be created or written, with
// the system's code for why.
struct DumpWriteOutcome {
    platform::WholeFileResult result = platform::WholeFileResult::Written;
    std::u16string fileName;
    platform::DWORD error = 0;
};

// The failure's line, as the thread that wrote the files would have logged it at once ("Failed to
// create file ..." with the system's text); nothing for files written.
void LogDumpWriteOutcome(const DumpWriteOutcome& outcome);

// The dump file names of one collection run, while it lasts: printers whose names give one file
// name ("a/b", "a\b" and "a_b" all give "a_b") keep their files apart. The first keeps the name; a
// later one gets "a_b (2)" (the first number free) and a warning line that names both printers.
// Without a scope every printer writes under its own name.
class DumpFileNameScope {
public:
    DumpFileNameScope();
    ~DumpFileNameScope();
    DumpFileNameScope(const DumpFileNameScope&) = delete;
    DumpFileNameScope& operator=(const DumpFileNameScope&) = delete;

private:
    std::unique_ptr<std::map<std::u16string, std::u16string>> m_names;
    std::map<std::u16string, std::u16string>* m_outer;
};
