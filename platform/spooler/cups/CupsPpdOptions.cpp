#include "platform/spooler/cups/CupsPpdOptions.h"

#include "platform/spooler/cups/CupsNames.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform {
namespace {

// Options that select the resolution in PPDs written for a driver, in the order they are looked
// for: the standard one, then vendors' own that carry the same kind of choices.
constexpr const char* kResolutionOptions[] = {"Resolution", "JCLResolution", "LXResolution", "OKResolution",
                                              "SetResolution"};

bool IsNamedResolutionOption(const ppd_option_t& option);

// The resolution a choice's code tells the printer. In an option not named for the resolution,
// code that names /HWResolution more than once chooses between resolutions by what other options
// set (Sharp's "ARCPPriority 2 eq {<</HWResolution [1200 1200]>>...} {... [600 600] ...} ifelse"):
// it tells none for certain.
std::optional<POINT> ResolutionOfCode(const ppd_option_t& option, const ppd_choice_t& choice) {
    LONG x = 0;
    LONG y = 0;
    if (choice.code == nullptr ||
        (!IsNamedResolutionOption(option) && CountResolutionCodes(choice.code) > 1) ||
        !ParseResolutionCode(choice.code, x, y))
        return std::nullopt;
    return POINT{x, y};
}

bool SetsResolution(const ppd_option_t& option) {
    for (int i = 0; i < option.num_choices; ++i)
        if (ResolutionOfCode(option, option.choices[i]))
            return true;
    return false;
}

bool IsNamedResolutionOption(const ppd_option_t& option) {
    for (const char* name : kResolutionOptions)
        if (EqualIgnoringAsciiCase(option.keyword, name)) // as ppdFindOption finds it
            return true;
    return false;
}

// Where an option stands in the file: groups and their options keep the order of the file;
// subgroups follow their group.
int FilePosition(ppd_file_t* ppd, const ppd_option_t* option) {
    int position = 0;
    const auto find = [&](const ppd_group_t& group) {
        for (int i = 0; i < group.num_options; ++i, ++position)
            if (&group.options[i] == option)
                return true;
        return false;
    };
    for (int g = 0; g < ppd->num_groups; ++g) {
        if (find(ppd->groups[g]))
            return position;
        for (int s = 0; s < ppd->groups[g].num_subgroups; ++s)
            if (find(ppd->groups[g].subgroups[s]))
                return position;
    }
    return position;
}

// Every option whose choices set /HWResolution, in file order: groups and their options keep the
// order of the file; subgroups follow their group.
std::vector<ppd_option_t*> OptionsSettingResolution(ppd_file_t* ppd, const ppd_option_t* except) {
    std::vector<ppd_option_t*> options;
    const auto collect = [&](ppd_group_t& group) {
        for (int i = 0; i < group.num_options; ++i)
            if (&group.options[i] != except && SetsResolution(group.options[i]))
                options.push_back(&group.options[i]);
    };
    for (int g = 0; g < ppd->num_groups; ++g) {
        collect(ppd->groups[g]);
        for (int s = 0; s < ppd->groups[g].num_subgroups; ++s)
            collect(ppd->groups[g].subgroups[s]);
    }
    return options;
}

} // namespace

ppd_option_t* FindFirstOption(ppd_file_t* ppd, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (ppd_option_t* option = ppdFindOption(ppd, names[i]))
            return option;
    return nullptr;
}

bool IsDriverlessPpd(ppd_file_t* ppd) {
    return ppd->pcfilename != nullptr && (EqualIgnoringAsciiCase(ppd->pcfilename, "ippeve.ppd") ||
                                          EqualIgnoringAsciiCase(ppd->pcfilename, "drvless.ppd"));
}

std::vector<ppd_option_t*> ResolutionOptions(ppd_file_t* ppd) {
    ppd_option_t* named = FindFirstOption(ppd, kResolutionOptions);
    if (IsDriverlessPpd(ppd)) {
        std::vector<ppd_option_t*> options = OptionsSettingResolution(ppd, nullptr);
        if (options.empty() && named)
            options.push_back(named);
        return options;
    }
    std::vector<ppd_option_t*> options;
    if (named)
        options.push_back(named);
    for (ppd_option_t* other : OptionsSettingResolution(ppd, named))
        options.push_back(other);
    return options;
}

std::optional<POINT> ResolutionOfChoice(const ppd_option_t& option, const ppd_choice_t& choice) {
    if (const std::optional<POINT> pair = ResolutionOfCode(option, choice))
        return pair;
    LONG x = 0;
    LONG y = 0;
    // What a choice's keyword says counts only where the option is there for the resolution: a
    // media type "300gsm" is no resolution.
    if (IsNamedResolutionOption(option) && ParseResolutionKeyword(choice.choice, x, y))
        return POINT{x, y};
    return std::nullopt;
}

bool NamesBadResolution(const ppd_option_t& option, const ppd_choice_t& choice) {
    LONG x = 0;
    LONG y = 0;
    const std::size_t codes = choice.code ? CountResolutionCodes(choice.code) : 0;
    if (codes > 1 && !IsNamedResolutionOption(option))
        return false; // chooses as it runs: no resolution of its own, sound or not
    if (codes > 0)
        return !ParseResolutionCode(choice.code, x, y);
    return IsNamedResolutionOption(option) && std::isdigit(static_cast<unsigned char>(choice.choice[0])) &&
           !ParseResolutionKeyword(choice.choice, x, y);
}

const ppd_choice_t* MarkedChoice(ppd_file_t* ppd, const ppd_option_t* option) {
    return option ? ppdFindMarkedChoice(ppd, option->keyword) : nullptr;
}

namespace {

// The constraints that libcups tests, loaded by it on first use (null until then), are an empty list
// for the time of `mark`.
template <typename Mark> void WithoutConstraints(ppd_file_t* ppd, Mark mark) {
    cups_array_t* none = cupsArrayNew(nullptr, nullptr);
    if (none == nullptr) { // no memory even for that: marked as libcups marks
        mark();
        return;
    }
    cups_array_t* constraints = ppd->cups_uiconstraints;
    ppd->cups_uiconstraints = none;
    mark();
    ppd->cups_uiconstraints = constraints;
    cupsArrayDelete(none);
}

} // namespace

void MarkDefaults(ppd_file_t* ppd) {
    WithoutConstraints(ppd, [&] { ppdMarkDefaults(ppd); });
}

void MarkOption(ppd_file_t* ppd, const char* keyword, const char* choice) {
    WithoutConstraints(ppd, [&] { ppdMarkOption(ppd, keyword, choice); });
}

std::vector<MarkedResolutionChoice> MarkedResolutionChoices(ppd_file_t* ppd) {
    std::vector<MarkedResolutionChoice> marked;
    for (ppd_option_t* option : ResolutionOptions(ppd))
        if (const ppd_choice_t* choice = MarkedChoice(ppd, option))
            if (const std::optional<POINT> pair = ResolutionOfChoice(*option, *choice))
                marked.push_back(MarkedResolutionChoice{option, choice, *pair});
    // The printer is told the options' code in the order of their *OrderDependency; of options of
    // equal order the one later in the file comes later.
    std::stable_sort(marked.begin(), marked.end(), [&](const auto& a, const auto& b) {
        if (a.option->order != b.option->order)
            return a.option->order < b.option->order;
        return FilePosition(ppd, a.option) < FilePosition(ppd, b.option);
    });
    return marked;
}

std::optional<POINT> MarkedResolution(ppd_file_t* ppd) {
    const std::vector<MarkedResolutionChoice> marked = MarkedResolutionChoices(ppd);
    if (!marked.empty())
        return marked.back().resolution;
    LONG x = 0;
    LONG y = 0;
    if (ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr))
        if (attr->value && ParseResolutionKeyword(attr->value, x, y))
            return POINT{x, y};
    return std::nullopt;
}

} // namespace platform
