/*
 * Keeps a last-error code for each thread and turns codes into English text, giving unix the
 * behaviour that callers know from Windows. A code stays until the same thread sets another, and
 * nothing here clears it after a success. The text lookup takes the code as an argument and
 * searches a fixed table, so it does not depend on the stored code. The last two functions supply
 * the errno facts that are particular to this system.
 */
#include "platform/system/LastError.h"

#include "platform/system/SystemErrno.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace platform {
namespace {

// Each thread has its own copy, starting at ERROR_SUCCESS, so a failure on one thread cannot
// overwrite the code another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// One row of the table. The text is plain ASCII without a line end, because FormatSystemMessage
// widens it with AsciiToWide and adds the line end itself.
struct CodeText {
    DWORD code;
    const char* text;
};

// Our own wording; sorted by code for the binary search below.
constexpr CodeText kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "The function is not valid for this object."},
    {ERROR_FILE_NOT_FOUND, "The file does not exist."},
    {ERROR_PATH_NOT_FOUND, "The path does not exist."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory to complete the operation."},
    {ERROR_BAD_FORMAT, "The file format is not valid."},
    {ERROR_INVALID_ACCESS, "The access code is not valid."},
    {ERROR_INVALID_DATA, "The data is not valid."},
    {ERROR_OUTOFMEMORY, "Out of memory."},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to another file system."},
    {ERROR_WRITE_PROTECT, "The file system is read-only."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The device cannot be written to."},
    {ERROR_READ_FAULT, "The device cannot be read from."},
    {ERROR_GEN_FAILURE, "A device or input/output error occurred."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process."},
    {ERROR_LOCK_VIOLATION, "Part of the file is locked by another process."},
    {ERROR_HANDLE_EOF, "The end of the file was reached."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_BROKEN_PIPE, "The pipe has been closed."},
    {ERROR_OPEN_FAILED, "The file or device could not be opened."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not available on this system."},
    {ERROR_SEM_TIMEOUT, "The wait timed out."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer passed is too small."},
    {ERROR_INVALID_NAME, "The file name, folder name or volume label is not valid."},
    {ERROR_INVALID_LEVEL, "The information level is not valid."},
    {ERROR_NEGATIVE_SEEK, "The file pointer cannot be moved there."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_BAD_ARGUMENTS, "One or more arguments are not valid."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_BUSY, "The resource is busy."},
    {ERROR_ALREADY_EXISTS, "The file or object already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or extension is too long."},
    {ERROR_BAD_FILE_TYPE, "The name is not a regular file."},
    {ERROR_FILE_TOO_LARGE, "The file is too large."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more items are available."},
    {ERROR_DIRECTORY, "The name is a folder, not a file."},
    {ERROR_NOT_OWNER, "The caller does not own the mutex it tried to release."},
    {ERROR_INVALID_ADDRESS, "The address is not valid."},
    {ERROR_ARITHMETIC_OVERFLOW, "The value is too large for its type."},
    {ERROR_NOACCESS, "Invalid access to a memory location."},
    {ERROR_INVALID_FLAGS, "The flags are not valid."},
    {ERROR_BADDB, "The registry hive is corrupt."},
    {ERROR_BADKEY, "The registry key is not valid."},
    {ERROR_CANTOPEN, "The registry key could not be opened."},
    {ERROR_CANTREAD, "The registry key could not be read."},
    {ERROR_CANTWRITE, "The registry key could not be written."},
    {ERROR_KEY_DELETED, "The registry key has been marked for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION, "The text has no mapping in the target character set."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_UNABLE_TO_REMOVE_REPLACED, "The file to be replaced could not be removed."},
    {ERROR_UNABLE_TO_MOVE_REPLACEMENT, "The replacement file could not be put in place of the file."},
    {ERROR_CANCELLED, "The operation was cancelled."},
    {ERROR_CONNECTION_REFUSED, "The remote system refused the connection."},
    {ERROR_NETWORK_UNREACHABLE, "The network cannot be reached."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the caller."},
    {ERROR_TIMEOUT, "The operation timed out."},
    {RPC_S_SERVER_UNAVAILABLE, "The print server is not available."},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown."},
    {ERROR_INVALID_PRINTER_NAME, "The printer name is not valid."},
    {ERROR_INVALID_DATATYPE, "The data type is not valid."},
    {ERROR_CANT_ACCESS_FILE, "The name is a symbolic link of another user."},
    {ERROR_PRINTER_NOT_FOUND, "The printer does not exist."},
    {ERROR_TRANSACTION_NOT_ACTIVE, "The transaction of this operation has already ended."},
};

// Checked while compiling, because a binary search over unsorted rows would miss codes without any
// sign. A new row goes in by its numeric value, not by its name: codes in the order 2, 5, 3 stop
// the build. Two rows with the same code would pass this check, and the search would then find the
// first of them.
static_assert(std::is_sorted(std::begin(kMessages), std::end(kMessages),
                             [](const CodeText& a, const CodeText& b) { return a.code < b.code; }),
              "message table must stay sorted by code");

} // namespace

// Reading leaves the code in place, so asking twice without a new failure between gives the same
// answer.
DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

// The text is emptied first, so a caller that passes a used string gets no stale message when the
// code has no row and the result is false.
bool FormatSystemMessage(DWORD code, std::u16string& text) {
    text.clear();
    // Finds the first row whose code is not below the wanted one, which need not be a match. Code
    // 7 has no row, so the search lands on ERROR_NOT_ENOUGH_MEMORY (8) and the comparison below
    // turns it down.
    const auto* it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                      [](const CodeText& entry, DWORD c) { return entry.code < c; });
    // A code above the last row gives the end of the table, which must be ruled out before the row
    // is read.
    if (it == std::end(kMessages) || it->code != code)
        return false;
    text = AsciiToWide(it->text);
    // System messages on Windows end in CR LF, so callers can treat the text alike on both
    // systems.
    text += u"\r\n";
    return true;
}

} // namespace platform

namespace platform {

// EDQUOT means that the user's disk quota is used up; for the writer that is the same as a full
// disk.
DWORD ErrorFromSystemErrno(int errnoValue) {
    return errnoValue == EDQUOT ? ERROR_DISK_FULL : ERROR_GEN_FAILURE;
}

// On unix this comes from opening a folder for writing; opening one just for reading succeeds, and
// the read then fails with EISDIR.
int FolderErrno() {
    return EISDIR;
}

} // namespace platform
