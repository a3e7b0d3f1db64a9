// A message that no destination admits must cost no more than the threshold test. Compared here
// with a call of an empty out-of-line function taking the same arguments, and with a message that
// is admitted (formatted) but has nowhere to go.
#include "general/logging/Logger.h"

#include <benchmark/benchmark.h>

namespace {

[[gnu::noinline]] int EmptyCall(DWORD flags, DWORD category, DWORD messageId, const char16_t* format,
                                int value, const char16_t* text) {
    benchmark::DoNotOptimize(flags);
    benchmark::DoNotOptimize(category);
    benchmark::DoNotOptimize(messageId);
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(text);
    return 0;
}

void BM_EmptyFunctionCall(benchmark::State& state) {
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(EmptyCall(LogLevelInfo, 0, 0, u"value %d of %s\n", ++i, u"printer"));
}
BENCHMARK(BM_EmptyFunctionCall);

void BM_DroppedMessage(benchmark::State& state) {
    SetFileLogLevel(LogLevelError);
    SetConsoleLogLevel(LogLevelError);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(LogMessage(LogLevelInfo, 0, 0, u"value %d of %s\n", ++i, u"printer"));
}
BENCHMARK(BM_DroppedMessage);

void BM_DroppedTrace(benchmark::State& state) {
    SetFileLogLevel(LogLevelInfo);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(LogTrace(u"value %d of %s\n", ++i, u"printer"));
}
BENCHMARK(BM_DroppedTrace);

void BM_AdmittedMessageWithoutDestination(benchmark::State& state) {
    SetFileLogLevel(LogLevelInfo);
    SetConsoleLogLevel(LogLevelInfo);
    SetConsoleOutput(0);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(LogMessage(LogLevelInfo, 0, 0, u"value %d of %s\n", ++i, u"printer"));
}
BENCHMARK(BM_AdmittedMessageWithoutDestination);

} // namespace
