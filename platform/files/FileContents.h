// A whole file read into memory (ReadWholeFile), with the failure told as the C runtime's error
// number (for messages that quote the runtime's own text, strerror, the same way on every system).
#pragma once

#include <string>

namespace platform {

// Reads the file at `path` (UTF-8). False with `errorNumber` set (an errno value) on failure.
bool ReadFileContents(const std::string& path, std::string& bytes, int& errorNumber);

} // namespace platform
