// The private CUPS server of the server tests (see CMakeLists.txt), and small helpers around it.
#pragma once

#include <string>
#include <vector>

namespace cups_test {

struct Lab {
    std::string dir;    // the server's folder
    std::string socket; // its domain socket: the CUPS_SERVER of the tests

    // The server's own copy of a queue's PPD, as it serves it.
    std::string PpdPath(const std::string& queue) const { return dir + "/etc/ppd/" + queue + ".ppd"; }

    // The address of an IPP printer of the lab (an !ipp-printer line of queues.txt).
    std::string PrinterUri(const std::string& printer) const;

    // The address of a queue on the server's loopback port.
    std::string QueueUri(const std::string& queue) const;
};

// The server, running (the test environment made sure of it before the first test).
const Lab& TheLab();

// A folder under /tmp, removed with what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);

// What a program run printed and how it ended.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `argv` in `folder` with `environment` ("NAME=value") added to this process's environment,
// standard input closed; standard output and error are collected from files in `folder`.
RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
              const std::vector<std::string>& environment);

} // namespace cups_test
