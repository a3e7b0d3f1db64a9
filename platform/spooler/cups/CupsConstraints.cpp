#include "platform/spooler/cups/CupsConstraints.h"
#include "platform/text/AsciiCase.h"

#include <cups/array.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

bool SameName(const char* a, const char* b) {
    return EqualIgnoringAsciiCase(a, b);
}

// The choices by which libcups takes an option to be off in a constraint: fewer than IsOffChoice
// of CupsNames.h knows.
bool IsConstraintOff(const char* choice) {
    return SameName(choice, "None") || SameName(choice, "Off") || SameName(choice, "False");
}

// A custom value ("Custom.8x10in") stands for the Custom choice.
const char* ChoiceOfValue(const char* value) {
    return value != nullptr && StartsWithIgnoringAsciiCase(value, "Custom.") ? "Custom" : value;
}

bool IsPageSizeOption(const char* keyword) {
    return SameName(keyword, "PageSize") || SameName(keyword, "PageRegion");
}

// The keywords of the InstallableOptions group, with their lengths: most names of constraint lines
// are told apart from them by the length alone.
class InstallableNames {
public:
    explicit InstallableNames(const ppd_group_t& group) {
        for (int i = 0; i < group.num_options; ++i)
            m_names.emplace_back(group.options[i].keyword, std::strlen(group.options[i].keyword));
    }
    bool Has(const char* name) const {
        const std::size_t length = std::strlen(name);
        for (const auto& [keyword, size] : m_names)
            if (size == length && SameName(keyword, name))
                return true;
        return false;
    }

private:
    std::vector<std::pair<const char*, std::size_t>> m_names;
};

// "*CustomPageSize True" is the Custom choice of PageSize, never an installed option.
bool IsCustomTrue(const char* option, const char* choice) {
    return StartsWithIgnoringAsciiCase(option, "Custom") && SameName(choice, "True");
}

} // namespace

InstallableConstraints::InstallableConstraints(ppd_file_t* ppd) : m_ppd(ppd) {
    if (ppdFindAttr(ppd, "cupsUIConstraints", nullptr) != nullptr) {
        m_askLibcups = true;
        return;
    }
    const ppd_group_t* group = nullptr;
    for (int i = 0; i < ppd->num_groups && group == nullptr; ++i)
        if (SameName(ppd->groups[i].name, "InstallableOptions"))
            group = &ppd->groups[i];
    if (group == nullptr)
        return;
    const InstallableNames installable(*group);

    // A part that names an option or choice the file does not have drops its constraint.
    const auto resolve = [&](const char* option, const char* choice, Part& part) {
        if (IsCustomTrue(option, choice)) {
            part.option = ppdFindOption(ppd, option + 6);
            part.choice = ppdFindChoice(part.option, "Custom");
            return part.choice != nullptr;
        }
        part.option = ppdFindOption(ppd, option);
        part.choice = ppdFindChoice(part.option, choice);
        return part.option != nullptr && (part.choice != nullptr || choice[0] == '\0');
    };
    for (int i = 0; i < ppd->num_consts; ++i) {
        const ppd_const_t& line = ppd->consts[i];
        const bool first = installable.Has(line.option1) && !IsCustomTrue(line.option1, line.choice1);
        const bool second = installable.Has(line.option2) && !IsCustomTrue(line.option2, line.choice2);
        if (!first && !second)
            continue;
        std::array<Part, 2> parts;
        if (resolve(line.option1, line.choice1, parts[0]) && resolve(line.option2, line.choice2, parts[1]))
            m_constraints.push_back(parts);
    }
}

bool InstallableConstraints::RuleOut(const char* option, const char* choice) const {
    if (option == nullptr || choice == nullptr)
        return false;
    if (m_askLibcups)
        return ppdInstallableConflict(m_ppd, option, choice) != 0;
    // Only the constraints that name the option (or the option for the first page) count.
    const char* firstPageOf = StartsWithIgnoringAsciiCase(option, "AP_FIRSTPAGE_") ? option + 13 : nullptr;
    const auto names = [&](const Part& part) {
        return SameName(part.option->keyword, option) ||
               (firstPageOf != nullptr && SameName(part.option->keyword, firstPageOf));
    };
    for (const auto& parts : m_constraints)
        if ((names(parts[0]) || names(parts[1])) && Holds(parts[0], option, choice) &&
            Holds(parts[1], option, choice))
            return true;
    return false;
}

bool InstallableConstraints::Holds(const Part& part, const char* option, const char* choice) const {
    const char* keyword = part.option->keyword;
    if (part.choice != nullptr && IsPageSizeOption(keyword)) {
        // Page sizes are compared with the size chosen, whichever of the two options chose it.
        const char* value = nullptr;
        if (IsPageSizeOption(option))
            value = choice;
        else if (const ppd_size_t* size = ppdPageSize(m_ppd, nullptr))
            value = size->name;
        value = ChoiceOfValue(value);
        const char* first =
            SameName(option, "AP_FIRSTPAGE_PageSize") || SameName(option, "AP_FIRSTPAGE_PageRegion")
                ? ChoiceOfValue(choice)
                : nullptr;
        return (value != nullptr && SameName(value, part.choice->choice)) ||
               (first != nullptr && SameName(first, part.choice->choice));
    }
    if (part.choice != nullptr) {
        const char* value = nullptr;
        if (SameName(option, keyword))
            value = ChoiceOfValue(choice);
        else if (part.choice->marked)
            value = part.choice->choice;
        const std::string firstPage = std::string("AP_FIRSTPAGE_") + keyword;
        const char* first = SameName(option, firstPage.c_str()) ? ChoiceOfValue(choice) : nullptr;
        return (value != nullptr && SameName(value, part.choice->choice)) ||
               (first != nullptr && SameName(first, part.choice->choice));
    }
    if (SameName(option, keyword))
        return !IsConstraintOff(choice);
    // The marked choice of the option, found as libcups finds it: by the option's keyword.
    ppd_choice_t key{};
    key.option = part.option;
    cupsArraySave(m_ppd->marked);
    const auto* marked = static_cast<const ppd_choice_t*>(cupsArrayFind(m_ppd->marked, &key));
    cupsArrayRestore(m_ppd->marked);
    return marked != nullptr && !IsConstraintOff(marked->choice);
}

} // namespace platform
