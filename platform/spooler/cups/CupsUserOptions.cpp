/*
 * Merges the options of `Dest` and `Default` lines into one map keyed by the lower-cased queue
 * name. ReadLpoptionsFiles loads a file's text whole, AddLpoptionsText cuts it into lines, and
 * AddLine parses a line and merges what it finds. The same map is passed on from file to file, so
 * the order of the list decides which value of an option stays.
 */
#include "platform/spooler/cups/CupsUserOptions.h"
#include "platform/text/AsciiCase.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase(a, b);
}

void AddLine(std::string_view line, CupsUserOptions& options) {
    const std::size_t keywordEnd = line.find_first_of(" \t");
    if (keywordEnd == std::string_view::npos)
        return;
    const std::string_view keyword = line.substr(0, keywordEnd);
    if (!EqualNoCase(keyword, "Dest") && !EqualNoCase(keyword, "Default"))
        return;
    std::string_view rest = line.substr(keywordEnd);
    // With nothing but blanks after the keyword the search gives npos; min turns that into the
    // full length, so the rest becomes empty and the line is dropped for want of a name.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    const std::size_t nameEnd = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view name = rest.substr(0, nameEnd);
    if (name.empty() || name.find('/') != std::string_view::npos)
        return;
    const std::string optionText(rest.substr(nameEnd));
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(optionText.c_str(), 0, &parsed);
    if (count > 0) {
        // operator[] creates the queue's entry, so it must stay behind the count check.
        CupsOptionList& list = options[FoldQueueName(name)];
        for (int i = 0; i < count; ++i) {
            const std::string optionName = parsed[i].name;
            // The first spelling of an option's name stays: `Sides=a` on one line and `sides=b` on
            // a later one leave `Sides` with the value `b`.
            const auto same = std::find_if(list.begin(), list.end(), [&](const auto& entry) {
                return EqualNoCase(entry.first, optionName);
            });
            if (same != list.end())
                same->second = parsed[i].value;
            else
                list.emplace_back(optionName, parsed[i].value);
        }
    }
    cupsFreeOptions(count, parsed);
}

} // namespace

std::string FoldQueueName(std::string_view name) {
    return AsciiLowered(name);
}

void AddLpoptionsText(std::string_view text, CupsUserOptions& options) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() != '#')
            AddLine(line, options);
        // A last line without a newline has end equal to the size; min keeps end + 1 from reaching
        // past the text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::vector<std::string> LpoptionsFiles() {
    std::vector<std::string> files;
    const char* serverRoot = std::getenv("CUPS_SERVERROOT");
    files.push_back(std::string(serverRoot && *serverRoot ? serverRoot : "/etc/cups") + "/lpoptions");
    const char* home = std::getenv("HOME");
    if (home && *home)
        files.push_back(std::string(home) + "/.cups/lpoptions");
    return files;
}

CupsUserOptions ReadLpoptionsFiles(const std::vector<std::string>& files) {
    CupsUserOptions options;
    for (const std::string& file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            continue;
        std::ostringstream text;
        text << stream.rdbuf();
        AddLpoptionsText(text.str(), options);
    }
    return options;
}

} // namespace platform
