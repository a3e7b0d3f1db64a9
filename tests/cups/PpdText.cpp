/*
 * Reads a PPD line by line into plain maps that tests compare with the backend's answers. Each
 * line is split into key, option, text and value, then sorted by key; the option block open at
 * that moment decides which lines count as choices. Lines that fit no case are skipped without an
 * error.
 */
#include "tests/cups/PpdText.h"

#include "tests/cups/CupsLab.h"

#include <cstdio>
#include <sstream>

namespace cups_test {
namespace {

// "*Key Option/Text: value" -> key, option, text, value (value without quotes).
bool SplitMainLine(const std::string& line, std::string& key, std::string& option, std::string& text,
                   std::string& value) {
    // Comments (*%), queries (*?) and the further lines of multi-line code, which lack the star,
    // end here.
    if (line.size() < 2 || line[0] != '*' || line[1] == '%' || line[1] == '?')
        return false;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string head = line.substr(1, colon - 1);
    value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // A quote left open keeps the rest of the line, so code that spans lines yields its first
    // line.
    if (!value.empty() && value.front() == '"')
        value = value.substr(1, value.find('"', 1) == std::string::npos ? std::string::npos
                                                                        : value.find('"', 1) - 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    const std::size_t space = head.find_first_of(" \t");
    key = head.substr(0, space);
    option.clear();
    text.clear();
    if (space != std::string::npos) {
        // "PageSize A4/ISO A4" gives key PageSize, option A4 and text "ISO A4"; without a slash
        // the text stays empty.
        std::string rest = head.substr(space + 1);
        rest.erase(0, rest.find_first_not_of(" \t"));
        const std::size_t slash = rest.find('/');
        option = rest.substr(0, slash);
        if (slash != std::string::npos)
            text = rest.substr(slash + 1);
    }
    return true;
}

} // namespace

PpdFacts ReadPpdFacts(const std::string& path) {
    PpdFacts facts;
    std::istringstream stream(ReadFile(path));
    std::string line;
    std::string openOption; // the *OpenUI block we are in
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string key, option, text, value;
        if (!SplitMainLine(line, key, option, text, value))
            continue;
        if (key == "OpenUI" || key == "JCLOpenUI") {
            // The option reads "*PageSize" here; without a star, npos + 1 is 0 and the whole name
            // is kept.
            openOption = option.substr(option.find('*') + 1);
            // Makes the entry even if no choice follows, so at() finds an empty list instead of
            // throwing.
            facts.options[openOption];
        } else if (key == "CloseUI" || key == "JCLCloseUI") {
            openOption.clear();
        } else if (key == "ModelName") {
            facts.modelName = value;
        } else if (option.empty()) {
            facts.keywords[key] = value;
            // DefaultPageSize is filed under PageSize, and also stays in keywords under its full
            // name.
            if (key.rfind("Default", 0) == 0)
                facts.defaults[key.substr(7)] = value;
        } else if (key == "PaperDimension") {
            double w = 0, l = 0;
            if (std::sscanf(value.c_str(), "%lf %lf", &w, &l) == 2)
                facts.dimensions[option] = {w, l};
        } else if (key == "ImageableArea") {
            PpdArea area;
            if (std::sscanf(value.c_str(), "%lf %lf %lf %lf", &area.left, &area.bottom, &area.right,
                            &area.top) == 4)
                facts.areas[option] = area;
        } else if (!openOption.empty() && key == openOption) {
            // Appending keeps file order, which the comparison of resolutions relies on.
            facts.options[openOption].push_back(PpdChoice{option, text, value});
        }
    }
    return facts;
}

} // namespace cups_test
