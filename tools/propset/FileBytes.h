// Whole-file reads and writes for propset; a failure comes back as the system's text for it.
#pragma once

#include <string>

// The file's bytes. False with `error` set when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// Replaces the file's content with `bytes` so that the file stays what it was (WriteWholeFile): a
// failed write leaves an existing file as it was, and no temporary file is left behind.
bool ReplaceFileBytes(const std::string& path, const std::string& bytes, std::string& error);
