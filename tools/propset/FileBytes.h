// Whole-file reads and writes for propset; a failure comes back as the system's text for it.
#pragma once

#include "platform/files/WholeFile.h"

#include <string>
#include <string_view>

// The file's bytes. False with `error` set when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// Replaces the file's content with `bytes` so that the file stays what it was (WriteWholeFile): a
// failed write leaves an existing file as it was, and no temporary file is left behind.
bool ReplaceFileBytes(const std::string& path, const std::string& bytes, std::string& error);

// The same for a content made a piece at a time (WholeFileWriter): Open, Write every piece, Commit.
// Until Commit the file is as it was; dropped without Commit, it stays so and nothing is left
// behind. The failures are those of ReplaceFileBytes, with the same texts.
class FileReplacement {
public:
    // False with `error` set when the file cannot be made.
    bool Open(const std::string& path, std::string& error);
    // A piece that cannot be written fails the Commit.
    void Write(std::string_view piece) { m_writer.Write(piece.data(), piece.size()); }
    bool Commit(std::string& error);

private:
    platform::WholeFileWriter m_writer;
};
