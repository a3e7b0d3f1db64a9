// Whether standard XML parsers read a file in the inventory's form (UTF-16 little-endian, no
// byte-order mark, no declaration): Python's xml.etree (expat) reads it as it stands; xmllint
// (libxml2) recognises UTF-16 only by its byte-order mark, which XML 1.0 asks of UTF-16 text
// without declaration, so it reads a copy with the mark put before the same bytes. Both are
// programs of the machine the tests run on (tests/support/HostProgram.h).
#pragma once

#include "tests/support/HostProgram.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace standard_parsers {

// What the parser said when it did not read the file, or "" when it did.
inline std::string PythonComplaint(const std::string& path) {
    const testsupport::HostResult run = testsupport::RunHostProgram(
        {"python3", "-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])",
         testsupport::HostPath(path)});
    if (!run.ran)
        return "python3 could not be run\n";
    return run.exitCode == 0 ? "" : run.output.empty() ? "failed\n" : run.output;
}

inline std::string XmllintComplaint(const std::string& path) {
    const testsupport::HostResult run =
        testsupport::RunHostProgram({"xmllint", "--noout", testsupport::HostPath(path)});
    if (!run.ran)
        return "xmllint could not be run\n";
    return run.exitCode == 0 ? "" : run.output.empty() ? "failed\n" : run.output;
}

// An empty text when both parsers read the file, else what each that failed said.
inline std::string Complaints(const std::string& path) {
    std::string complaints;
    if (const std::string said = PythonComplaint(path); !said.empty())
        complaints += "python3 xml.etree: " + said;
    const std::string marked = path + ".bom.xml";
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(marked, std::ios::binary | std::ios::trunc);
        out << "\xFF\xFE" << in.rdbuf();
    }
    if (const std::string said = XmllintComplaint(marked); !said.empty())
        complaints += "xmllint (install libxml2-utils: scripts/install-deps.sh): " + said;
    std::remove(marked.c_str());
    return complaints;
}

} // namespace standard_parsers
