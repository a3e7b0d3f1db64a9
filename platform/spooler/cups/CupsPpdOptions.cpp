#include "platform/spooler/cups/CupsPpdOptions.h"

#include "platform/spooler/cups/CupsNames.h"

#include <cstring>
#include <strings.h>

namespace platform {
namespace {

// Options that select the resolution in PPDs written for a driver, in the order they are looked
// for: the standard one, then vendors' own that carry the same kind of choices.
constexpr const char* kResolutionOptions[] = {"Resolution", "JCLResolution", "LXResolution", "OKResolution",
                                              "SetResolution"};

bool SetsResolution(const ppd_option_t& option) {
    for (int i = 0; i < option.num_choices; ++i) {
        LONG x = 0;
        LONG y = 0;
        if (option.choices[i].code && ParseResolutionCode(option.choices[i].code, x, y))
            return true;
    }
    return false;
}

} // namespace

ppd_option_t* FindFirstOption(ppd_file_t* ppd, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (ppd_option_t* option = ppdFindOption(ppd, names[i]))
            return option;
    return nullptr;
}

bool IsDriverlessPpd(ppd_file_t* ppd) {
    return ppd->pcfilename != nullptr && (strcasecmp(ppd->pcfilename, "ippeve.ppd") == 0 ||
                                          strcasecmp(ppd->pcfilename, "drvless.ppd") == 0);
}

std::vector<ppd_option_t*> ResolutionOptions(ppd_file_t* ppd) {
    std::vector<ppd_option_t*> options;
    if (IsDriverlessPpd(ppd)) {
        // Groups and their options keep the order of the file; subgroups follow their group.
        const auto collect = [&](ppd_group_t& group) {
            for (int i = 0; i < group.num_options; ++i)
                if (SetsResolution(group.options[i]))
                    options.push_back(&group.options[i]);
        };
        for (int g = 0; g < ppd->num_groups; ++g) {
            collect(ppd->groups[g]);
            for (int s = 0; s < ppd->groups[g].num_subgroups; ++s)
                collect(ppd->groups[g].subgroups[s]);
        }
        if (!options.empty())
            return options;
    }
    if (ppd_option_t* option = FindFirstOption(ppd, kResolutionOptions))
        options.push_back(option);
    return options;
}

std::optional<POINT> ResolutionOfChoice(const ppd_choice_t& choice) {
    LONG x = 0;
    LONG y = 0;
    if ((choice.code && ParseResolutionCode(choice.code, x, y)) ||
        ParseResolutionKeyword(choice.choice, x, y))
        return POINT{x, y};
    return std::nullopt;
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

std::optional<POINT> MarkedResolution(ppd_file_t* ppd) {
    for (ppd_option_t* option : ResolutionOptions(ppd))
        if (const ppd_choice_t* marked = MarkedChoice(ppd, option))
            if (const std::optional<POINT> pair = ResolutionOfChoice(*marked))
                return pair;
    LONG x = 0;
    LONG y = 0;
    if (ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr))
        if (attr->value && ParseResolutionKeyword(attr->value, x, y))
            return POINT{x, y};
    return std::nullopt;
}

} // namespace platform
