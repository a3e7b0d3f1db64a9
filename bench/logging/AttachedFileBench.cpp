// Lines per second into an attached log file (named lock, open, append, close per line) against a
// plain open-append-close of the same UTF-16 lines, in one run.
#include "general/logging/LogAttachments.h"
#include "general/logging/Logger.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path BenchFile(const char* name) {
    return fs::temp_directory_path() / ("logger-bench-" + std::to_string(::getpid()) + "-" + name);
}

// The bytes the logger writes for one line: UTF-16 little-endian with "\r\n".
std::string LineBytes(std::u16string_view line) {
    std::string bytes;
    for (char16_t unit : line.substr(0, line.size() - 1)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append("\r\0\n\0", 4);
    return bytes;
}

void BM_AttachedFileLine(benchmark::State& state) {
    const fs::path file = BenchFile("attached.log");
    SetConsoleOutput(0);
    SetFileLogLevel(LogLevelInfo);
    AttachLogFile(file.u16string().c_str(),
                  (u"BENCH" + fs::path(std::to_string(::getpid())).u16string()).c_str());
    ClearLogFile();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(LogMessage(LogLevelInfo, 0, 0, u"value %d of %s\n", ++i, u"printer"));
    state.SetItemsProcessed(state.iterations());
    fs::remove(file);
}
BENCHMARK(BM_AttachedFileLine)->UseRealTime();

void BM_PlainOpenAppendClose(benchmark::State& state) {
    const fs::path file = BenchFile("plain.log");
    fs::remove(file);
    // A line of the same form and length as the logger's.
    const std::string bytes =
        LineBytes(u"[I 00/00000000/T00001234] Tue Mar 05 09:07:03 2024 - value 1000 of printer\n");
    for (auto _ : state) {
        std::FILE* out = std::fopen(file.c_str(), "ab");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    state.SetItemsProcessed(state.iterations());
    fs::remove(file);
}
BENCHMARK(BM_PlainOpenAppendClose)->UseRealTime();

} // namespace
