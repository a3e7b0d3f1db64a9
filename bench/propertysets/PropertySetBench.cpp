// Insert, lookup and walk of a property set of N entries, against a plain std::map holding the
// same content. Values alternate between unsigned 32-bit numbers and UTF-16 texts; names are
// "Printer%04d" (or "Key%06d" beyond 10,000 entries) taken in a fixed shuffled order. Insert
// times include destroying the container, for both sides.
#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertyVisitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

using PropertySets::PropertySet;
using MapValue = std::variant<std::uint32_t, std::u16string>;
using PlainMap = std::map<std::string, MapValue>;

// Measures filling, searching and walking a property set and a std::map that hold the same
// entries. ContentOf builds the names and values once for each size and keeps them; the two Fill
// overloads copy them into either container, and each benchmark then times one operation on it. A
// position i ties the three lists together: an even i pairs names[i] with numbers[i], an odd i
// pairs it with texts[i], and the lookups rely on the same rule to ask for the right type. Results
// are summed and handed to DoNotOptimize so that the reads are not dropped.
struct Content {
    std::vector<std::string> names; // shuffled
    std::vector<std::uint32_t> numbers;
    std::vector<std::u16string> texts;
    bool IsNumber(std::size_t i) const { return i % 2 == 0; }
};

const Content& ContentOf(std::size_t count) {
    // The cache lasts for the whole process. References into a std::map stay valid when other
    // sizes are added, so callers may keep the one they get.
    static std::map<std::size_t, Content> cache;
    // try_emplace adds an empty Content only for a size not seen before; when inserted is false
    // the lists are already filled.
    auto [position, inserted] = cache.try_emplace(count);
    Content& content = position->second;
    if (!inserted)
        return content;
    char name[32];
    for (std::size_t i = 0; i < count; ++i) {
        // The padding keeps all names of one size equally long: with 1000 entries, 42 gives
        // "Printer0042"; with 100000 it gives "Key000042".
        if (count <= 10000)
            std::snprintf(name, sizeof name, "Printer%04zu", i);
        else
            std::snprintf(name, sizeof name, "Key%06zu", i);
        content.names.emplace_back(name);
        // The cast keeps the low 32 bits, which scatters the numbers: i = 2 gives 5308871522 -
        // 4294967296 = 1013904226. As the factor is odd, different positions below 2^32 never
        // share a number.
        content.numbers.push_back(static_cast<std::uint32_t>(i * 2654435761u));
        std::u16string text = u"Tray ";
        for (char c : std::to_string(i))
            text.push_back(static_cast<char16_t>(c));
        content.texts.push_back(text);
    }
    // The constant seed repeats the same order in every run with the same standard library, so
    // that results can be compared.
    std::mt19937 random(12345);
    // Only the names are shuffled, so the digits in names[i] no longer tell i or the kind of value
    // stored under it.
    std::shuffle(content.names.begin(), content.names.end(), random);
    return content;
}

// The type of the second argument selects the overload of Set, for a number or for a text.
void Fill(PropertySet& set, const Content& content) {
    for (std::size_t i = 0; i < content.names.size(); ++i) {
        if (content.IsNumber(i))
            set.Set(content.names[i].c_str(), content.numbers[i]);
        else
            set.Set(content.names[i].c_str(), content.texts[i].c_str());
    }
}

void Fill(PlainMap& map, const Content& content) {
    for (std::size_t i = 0; i < content.names.size(); ++i) {
        // The names are distinct, so each call adds an entry and none replaces a value.
        if (content.IsNumber(i))
            map.insert_or_assign(content.names[i], MapValue(content.numbers[i]));
        else
            map.insert_or_assign(content.names[i], MapValue(content.texts[i]));
    }
}

void BM_Insert_PropertySet(benchmark::State& state) {
    // Fetched ahead of the loop, so that building and shuffling the content is not timed.
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        PropertySet set;
        Fill(set, content);
        benchmark::DoNotOptimize(set.Get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Insert_StdMap(benchmark::State& state) {
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        PlainMap map;
        Fill(map, content);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Lookup_PropertySet(benchmark::State& state) {
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    PropertySet set;
    Fill(set, content);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // Names are asked for in the order in which they were inserted, and each one is present,
        // so only successful searches are measured.
        for (std::size_t i = 0; i < content.names.size(); ++i) {
            const char* name = content.names[i].c_str();
            if (content.IsNumber(i)) {
                std::uint32_t value = 0;
                if (set.Get(name, value))
                    sum += value;
            } else {
                const char16_t* text = nullptr;
                // Reading the first unit makes the benchmark follow the returned pointer. The
                // texts all begin with "Tray ", so it exists and adds 84, the code of 'T'.
                if (set.Get(name, text))
                    sum += static_cast<std::uint16_t>(text[0]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Lookup_StdMap(benchmark::State& state) {
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    PlainMap map;
    Fill(map, content);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < content.names.size(); ++i) {
            // The names are already std::string, so the search builds no temporary key.
            const auto found = map.find(content.names[i]);
            if (found == map.end())
                continue;
            // get_if yields null when the variant holds the other type, so the stored value itself
            // decides the branch, not the position.
            if (const auto* number = std::get_if<std::uint32_t>(&found->second))
                sum += *number;
            else if (const auto* text = std::get_if<std::u16string>(&found->second))
                sum += static_cast<std::uint16_t>((*text)[0]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Folds every value it is shown into one number, so that the walk cannot be optimised away.
class SummingVisitor : public PropertySets::IPropertyVisitor {
public:
    void VisitBinary(const char*, const std::uint8_t*, std::uint32_t length) override { sum += length; }
    // The text is read without a test, so it must not be null; an empty one adds its terminator,
    // 0.
    void VisitWString(const char*, const char16_t* text, bool) override {
        sum += static_cast<std::uint16_t>(text[0]);
    }
    void VisitString(const char*, const char* text) override { sum += static_cast<unsigned char>(text[0]); }
    void VisitUInt64(const char*, std::uint64_t value) override { sum += value; }
    // The cast avoids sign extension to 64 bits: -1 adds 4294967295.
    void VisitInt32(const char*, std::int32_t value) override { sum += static_cast<std::uint32_t>(value); }
    void VisitUInt32(const char*, std::uint32_t value) override { sum += value; }
    // A child set counts as one entry and is not entered.
    void VisitSet(const char*, PropertySet&) override { ++sum; }
    std::uint64_t sum = 0;
};

void BM_Walk_PropertySet(benchmark::State& state) {
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    PropertySet set;
    Fill(set, content);
    for (auto _ : state) {
        // A new visitor for each pass starts its sum at 0.
        SummingVisitor visitor;
        set.Accept(visitor);
        benchmark::DoNotOptimize(visitor.sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The cursor finds each next name by searching, so it is measured on its own.
void BM_WalkCursor_PropertySet(benchmark::State& state) {
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    PropertySet set;
    Fill(set, content);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        PropertySets::PropertyCursor cursor = set.GetCursor();
        // Next comes before the first GetType, and its result ends the loop. Only the type of each
        // entry is read, not its value, unlike in the visitor's walk.
        while (cursor.Next())
            sum += static_cast<std::uint64_t>(cursor.GetType());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Walk_StdMap(benchmark::State& state) {
    const Content& content = ContentOf(static_cast<std::size_t>(state.range(0)));
    PlainMap map;
    Fill(map, content);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const auto& [name, value] : map) {
            // The variant has just two alternatives, so what is not a number must be a text and
            // std::get cannot throw here.
            if (const auto* number = std::get_if<std::uint32_t>(&value))
                sum += *number;
            else
                sum += static_cast<std::uint16_t>(std::get<std::u16string>(value)[0]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The macro continues a call chain after "->", so it has to start with a bare Arg and leave the
// semicolon to its user. The sizes 16 and 1000 use the "Printer" names, 100000 the "Key" names.
#define SIZES Arg(16)->Arg(1000)->Arg(100000)
BENCHMARK(BM_Insert_PropertySet)->SIZES;
BENCHMARK(BM_Insert_StdMap)->SIZES;
BENCHMARK(BM_Lookup_PropertySet)->SIZES;
BENCHMARK(BM_Lookup_StdMap)->SIZES;
BENCHMARK(BM_Walk_PropertySet)->SIZES;
BENCHMARK(BM_WalkCursor_PropertySet)->SIZES;
BENCHMARK(BM_Walk_StdMap)->SIZES;

} // namespace
