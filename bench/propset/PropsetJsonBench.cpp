// propset's JSON form of a set, at 7,500 to 60,000 entries. Reading: the text parsed into the
// document and the set built from it (what `propset write` and `reg-write` do first), against the
// same with nlohmann's own ordered_json parse, which propset used before and which looks every
// member up among the ones before it. Writing: the set to the document and its text (`show`,
// `reg-read`). For reference, the document alone (parse_ns_per_entry) and nlohmann's json parse into
// std::map (map_parse_ns_per_entry), which keeps no order. Counters: processor nanoseconds per entry (the
// same at every size when the time is linear in the entries; processor time, which other programs on the
// machine disturb less than the elapsed time) and the ratio of the old reading to the new one, measured in
// the same iteration.
#include "tools/propset/PropsetJson.h"

#include "general/propertysets/PropertySets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace {

using nlohmann::ordered_json;
using PropertySets::PropertySet;

// A set of `count` entries of every kind, in a shuffled order of names so that the text does not
// list them sorted; every hundredth entry a child set.
std::string SetText(std::int64_t count) {
    std::string text = "{";
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t n = (i * 7919) % count; // 7919 is prime: a permutation of 0 .. count-1
        text += i ? ",\n" : "\n";
        text += "  \"Entry" + std::to_string(n) + "\": ";
        switch (n % 4) {
        case 0:
            text += "{\"type\": \"PT_UINT32\", \"value\": " + std::to_string(n) + "}";
            break;
        case 1:
            text += "{\"type\": \"PT_WSTRING\", \"value\": \"text number " + std::to_string(n) + "\"}";
            break;
        case 2:
            text += "{\"type\": \"PT_BINARY\", \"value\": \"AAECAwQFBgcICQoLDA0ODw==\"}";
            break;
        default:
            text +=
                n % 100 == 3
                    ? "{\"type\": \"PT_SET\", \"value\": {\"a\": {\"type\": \"PT_INT32\", \"value\": -1}, "
                      "\"b\": {\"type\": \"PT_UINT64\", \"value\": 8589934592}}}"
                    : "{\"type\": \"PT_UINT64\", \"value\": " + std::to_string(n) + "}";
        }
    }
    return text + "\n}";
}

// The processor time of the process so far.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Adds the processor time that `work` takes to `total`; returns it.
template <class Work> double Measure(double& total, Work&& work) {
    const double start = ProcessorSeconds();
    work();
    const double taken = ProcessorSeconds() - start;
    total += taken;
    return taken;
}

void BM_ReadJsonSet(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const std::string text = SetText(count);
    double linear = 0;
    double old = 0;
    double parse = 0;
    double mapParse = 0;
    for (auto _ : state) {
        std::size_t entries = 0;
        state.SetIterationTime(Measure(
            linear, [&] { entries = PropertySets::GetCount(SetFromJson(ParseOrderedJson(text)).Get()); }));
        std::size_t before = 0;
        Measure(old, [&] { before = PropertySets::GetCount(SetFromJson(ordered_json::parse(text)).Get()); });
        // The document alone: this reader's, and nlohmann's own std::map one, which keeps no order.
        Measure(parse, [&] { benchmark::DoNotOptimize(ParseOrderedJson(text).size()); });
        Measure(mapParse, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text).size()); });
        if (entries != static_cast<std::size_t>(count) || before != static_cast<std::size_t>(count))
            state.SkipWithError("the set read lacks entries");
    }
    const double entries = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["ns_per_entry"] = benchmark::Counter(linear * 1e9 / entries);
    state.counters["old_ns_per_entry"] = benchmark::Counter(old * 1e9 / entries);
    state.counters["old_ratio"] = benchmark::Counter(old / linear);
    state.counters["parse_ns_per_entry"] = benchmark::Counter(parse * 1e9 / entries);
    state.counters["map_parse_ns_per_entry"] = benchmark::Counter(mapParse * 1e9 / entries);
}

void BM_WriteJsonSet(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const PropertySet set = SetFromJson(ParseOrderedJson(SetText(count)));
    std::size_t length = 0;
    double taken = 0;
    for (auto _ : state) {
        const double start = ProcessorSeconds();
        length += SetToJson(set).dump(2).size();
        const double once = ProcessorSeconds() - start;
        state.SetIterationTime(once);
        taken += once;
    }
    benchmark::DoNotOptimize(length);
    const double entries = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["ns_per_entry"] = benchmark::Counter(taken * 1e9 / entries);
}

} // namespace

BENCHMARK(BM_ReadJsonSet)
    ->Arg(7500)
    ->Arg(15000)
    ->Arg(30000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_WriteJsonSet)
    ->Arg(7500)
    ->Arg(15000)
    ->Arg(30000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
