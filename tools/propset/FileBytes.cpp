/*
 * Wraps the platform's whole-file reads and writes so that a caller gets true, or false with a
 * readable reason in `error`. Paths arrive as UTF-8 and are converted to UTF-16 for the system
 * calls. Each function that takes a path turns a folder away first, with a text of its own. The
 * other failures are worded from the thread's last error, so no system call may come between a
 * failure and its text.
 */
#include "tools/propset/FileBytes.h"

#include "platform/files/File.h"
#include "platform/files/WholeFile.h"
#include "platform/system/Handle.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

using namespace platform;

namespace {

// The system's text for the thread's last error, without its line break.
std::string LastErrorText() {
    const DWORD code = GetLastError();
    std::u16string text;
    if (!FormatSystemMessage(code, text))
        return "system error " + std::to_string(code);
    // The text is put after words such as "cannot be opened: ", so a closing full stop goes too:
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'.'))
        text.pop_back();
    return Utf16ToUtf8(text);
}

// The text of a write's outcome; true for one that wrote the file.
bool DescribeOutcome(WholeFileResult result, std::string& error) {
    switch (result) {
    case WholeFileResult::Written:
        return true;
    case WholeFileResult::CreateFailed:
        error = "cannot be created: " + LastErrorText();
        return false;
    case WholeFileResult::WriteFailed:
        error = "cannot be written: " + LastErrorText();
        return false;
    }
    return false;
}

// True, with the text that says so, when `path` is a folder.
bool IsFolder(const std::u16string& path, std::string& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out first; a path that does not exist yet is then no folder and can be created.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    error = "is a folder, not a file";
    return true;
}

} // namespace

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
    const std::u16string widePath = Utf8ToUtf16(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "is a folder, not a file";
        return false;
    }
    const DWORD code = ReadWholeFile(widePath.c_str(), bytes);
    if (code == ERROR_SUCCESS)
        return true;
    // ReadWholeFile returns its error code, while LastErrorText takes the code from the thread, so
    // it is put there first.
    SetLastError(code);
    error = "cannot be opened: " + LastErrorText();
    return false;
}

bool ReplaceFileBytes(const std::string& path, const std::string& bytes, std::string& error) {
    const std::u16string target = Utf8ToUtf16(path);
    if (IsFolder(target, error))
        return false;
    return DescribeOutcome(WriteWholeFile(target.c_str(), bytes.data(), bytes.size()), error);
}

bool FileReplacement::Open(const std::string& path, std::string& error) {
    const std::u16string target = Utf8ToUtf16(path);
    if (IsFolder(target, error))
        return false;
    return m_writer.Open(target.c_str()) || DescribeOutcome(WholeFileResult::CreateFailed, error);
}

bool FileReplacement::Commit(std::string& error) {
    return DescribeOutcome(m_writer.Commit(), error);
}
