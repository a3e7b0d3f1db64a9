// Whole files: reading one into memory, and giving one a whole new content so that it stays the
// file it was. Every reader and writer of whole files goes through these.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class WholeFileResult {
    Written,
    CreateFailed, // the file (or its temporary) could not be made or put in place
    WriteFailed,  // the content could not be written
};

// Reads the whole file at `fileName`: ERROR_SUCCESS, or the code of the failure; a folder is
// refused as the system's C runtime refuses one (ERROR_DIRECTORY on unix, ERROR_ACCESS_DENIED on
// Windows). `bytes` is empty after a failure.
DWORD ReadWholeFile(const char16_t* fileName, std::string& bytes);

// The same into a buffer of `size` bytes with one spare byte after them, for readers that end the
// text in place.
DWORD ReadWholeFile(const char16_t* fileName, std::unique_ptr<char[]>& bytes, std::size_t& size);

// Gives `fileName` the content of `data`. A reader of the name sees the old content or the new,
// never a part: the content goes to a temporary file in the folder of the file (of the file a
// symbolic link leads to), which replaces the file only when it is complete, taking over its
// permissions, owner and group (ReplaceFileW), and which a failure or a killed process leaves
// nowhere (FILE_FLAG_DELETE_ON_CLOSE). The temporary file has a random name of its own
// ("NAME.<16 hex digits>.tmp", made with CREATE_NEW): no file of another is ever replaced or
// removed for it. Where that cannot be done without changing what the file is (its folder takes no
// new files, its owner cannot be given to a new file, a symbolic link leads nowhere yet), the file
// is written in place instead, from the complete content, as CreateFileW with CREATE_ALWAYS and
// WriteFile would. Refused before anything is written (CheckOutputName): a folder
// (ERROR_ACCESS_DENIED), a name that is not a regular file such as a FIFO (ERROR_BAD_FILE_TYPE), a
// symbolic link of another user than this one or root (ERROR_CANT_ACCESS_FILE); a read-only file
// gives ERROR_ACCESS_DENIED. On failure the last error says why.
//
// With WholeFileFlush::Before (the default) the new content is flushed to the disk before it takes
// the file's place, so that not even a power failure leaves the name with a part of it; with
// ::Skipped it is not, which spares a wait for the disk per file where many small files are written
// (it is still complete at its name for every reader, and after a failed or killed run).
enum class WholeFileFlush { Before, Skipped };

WholeFileResult WriteWholeFile(const char16_t* fileName, const void* data, std::size_t size,
                               WholeFileFlush flush = WholeFileFlush::Before);

// The same, for a content that is made a piece at a time and never held whole: Open, Write every
// piece, Commit. Until Commit the file is as it was; a writer destroyed without Commit, or a
// killed process, leaves nothing behind. Where the file must be written in place (see above), the
// pieces are kept in memory and written at Commit, so that the file is not emptied before its new
// content is complete.
class WholeFileWriter {
public:
    WholeFileWriter() = default;
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Makes the temporary file. False (with the last error) where WriteWholeFile would fail to
    // create; the writer then takes no pieces and Commit fails with CreateFailed.
    bool Open(const char16_t* fileName, WholeFileFlush flush = WholeFileFlush::Before);

    // Whether the file is written in place at Commit (its pieces kept until then).
    bool WritesInPlace() const { return m_state == State::InPlace; }

    // Appends a piece. False with the last error when it cannot be written; the writer then takes
    // no more pieces and Commit fails.
    bool Write(const void* data, std::size_t size);

    // Puts the content in place of the file: Written, or what failed with the last error set.
    WholeFileResult Commit();

    // Bytes taken by Write so far.
    std::uint64_t Size() const { return m_size; }

private:
    enum class State { Closed, Temporary, InPlace, OpenFailed, WriteFailed };

    WholeFileResult Fail(WholeFileResult result, DWORD error);

    State m_state = State::Closed;
    WholeFileFlush m_flush = WholeFileFlush::Before;
    std::u16string m_fileName;
    std::u16string m_existing;  // the file the name stands for; empty when there is none yet
    std::u16string m_temporary; // the temporary file beside it
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::string m_inPlace; // the pieces of a file written in place
    std::uint64_t m_size = 0;
    DWORD m_error = 0; // why the file could not be opened or a piece written
};

} // namespace platform
