// Whether standard XML parsers read a file in the inventory's form (UTF-16 little-endian, no
// byte-order mark, no declaration): Python's xml.etree (expat) reads it as it stands; xmllint
// (libxml2) recognises UTF-16 only by its byte-order mark, which XML 1.0 asks of UTF-16 text
// without declaration, so it reads a copy with the mark put before the same bytes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace standard_parsers {

// Runs `command` with both output streams going to a file; its exit status and what it printed.
inline int RunCapturing(const std::string& command, std::string& output) {
    char pattern[] = "/tmp/harvestor-parser-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0)
        ::close(fd);
    const std::string capture = pattern;
    const int status = std::system((command + " > '" + capture + "' 2>&1").c_str());
    std::ifstream in(capture, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    output = text.str();
    std::remove(capture.c_str());
    return status;
}

// An empty text when both parsers read the file, else what each that failed said.
inline std::string Complaints(const std::string& path) {
    std::string complaints;
    std::string output;
    if (RunCapturing("python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' '" + path +
                         "'",
                     output) != 0)
        complaints += "python3 xml.etree: " + output;
    const std::string marked = path + ".bom.xml";
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(marked, std::ios::binary | std::ios::trunc);
        out << "\xFF\xFE" << in.rdbuf();
    }
    if (RunCapturing("xmllint --noout '" + marked + "'", output) != 0)
        complaints += "xmllint (install libxml2-utils: scripts/install-deps.sh): " + output;
    std::remove(marked.c_str());
    return complaints;
}

} // namespace standard_parsers
