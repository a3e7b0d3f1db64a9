// A deliberately simple reader of PPD text, independent of libcups: what the tests compare the
// backend's answers with. It knows only the lines the tests look at.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cups_test {

struct PpdChoice {
    std::string keyword;
    std::string text; // the translation string, bytes as in the file
    std::string code; // the first line of its quoted code
};

struct PpdArea {
    double left = 0, bottom = 0, right = 0, top = 0;
};

struct PpdFacts {
    std::string modelName;
    std::map<std::string, std::vector<PpdChoice>> options;       // choices of each *OpenUI block, in order
    std::map<std::string, std::string> defaults;                 // *DefaultX: value, under X
    std::map<std::string, std::string> keywords;                 // every *Key: value without an option
    std::map<std::string, std::pair<double, double>> dimensions; // *PaperDimension, the last one
    std::map<std::string, PpdArea> areas;                        // *ImageableArea, the last one
};

PpdFacts ReadPpdFacts(const std::string& path);

} // namespace cups_test
