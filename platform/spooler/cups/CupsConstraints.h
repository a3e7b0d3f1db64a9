// Whether a PPD's installed options rule out a choice: the answer of libcups'
// ppdInstallableConflict for the present marks, found without reading every constraint of the file.
#pragma once

#include <cups/ppd.h>

#include <array>
#include <vector>

namespace platform {

// ppdInstallableConflict first turns every *UIConstraints line of the file into a constraint of
// options and choices (thousands in some vendors' PPDs), and that was a tenth of a run's time. Only
// the constraints that name an option of the InstallableOptions group can answer it, so only those
// are read here, once per PPD, and tested as libcups tests them. A PPD with *cupsUIConstraints
// lines is asked of libcups itself.
class InstallableConstraints {
public:
    explicit InstallableConstraints(ppd_file_t* ppd);

    // True when a constraint with an installed option that names `option` holds with `choice` of
    // `option` chosen and every other option as marked.
    bool RuleOut(const char* option, const char* choice) const;

private:
    struct Part {
        ppd_option_t* option = nullptr;
        ppd_choice_t* choice = nullptr; // null: any choice but None, Off or False
    };
    bool Holds(const Part& part, const char* option, const char* choice) const;

    ppd_file_t* m_ppd;
    bool m_askLibcups = false;
    std::vector<std::array<Part, 2>> m_constraints;
};

} // namespace platform
