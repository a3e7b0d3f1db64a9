// The calling thread's last system error, with Windows-style error codes.
//
// Platform calls that fail set the thread's last error to one of the codes below (never to a raw
// errno value); ErrorFromErrno does the mapping. FormatSystemMessage gives the system's text for a
// code: our own table on unix, the system's message table on Windows.
#pragma once

#include "platform/Types.h"

#include <string>

namespace platform {

// The codes this project produces, with their Windows numbers so that logged values read the same.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_ACCESS = 12,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_CALL_NOT_IMPLEMENTED = 120,
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_INVALID_LEVEL = 124,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BAD_ARGUMENTS = 160,
    ERROR_BAD_PATHNAME = 161,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_BAD_FILE_TYPE = 222, // a name that stands for something other than a regular file
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_NO_DATA = 232,
    ERROR_MORE_DATA = 234,
    WAIT_TIMEOUT = 258,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_DIRECTORY = 267,
    ERROR_NOT_OWNER = 288,
    ERROR_INVALID_ADDRESS = 487,
    ERROR_ARITHMETIC_OVERFLOW = 534,
    ERROR_NOACCESS = 998,
    ERROR_INVALID_FLAGS = 1004,
    ERROR_BADDB = 1009,
    ERROR_BADKEY = 1010,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_KEY_DELETED = 1018,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
    ERROR_NOT_FOUND = 1168,
    ERROR_UNABLE_TO_REMOVE_REPLACED = 1175,
    ERROR_UNABLE_TO_MOVE_REPLACEMENT = 1176,
    ERROR_CANCELLED = 1223,
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_NETWORK_UNREACHABLE = 1231,
    ERROR_PRIVILEGE_NOT_HELD = 1314,
    ERROR_TIMEOUT = 1460,
    RPC_S_SERVER_UNAVAILABLE = 1722,
    ERROR_UNKNOWN_PRINTER_DRIVER = 1797,
    ERROR_INVALID_PRINTER_NAME = 1801,
    ERROR_INVALID_DATATYPE = 1804,
    ERROR_CANT_ACCESS_FILE = 1920, // a symbolic link that another user made, which is not followed
    ERROR_PRINTER_NOT_FOUND = 3012,
    ERROR_TRANSACTION_NOT_ACTIVE = 6701,
};

DWORD GetLastError();
void SetLastError(DWORD code);

// The error code that stands for a POSIX errno value (ERROR_GEN_FAILURE for one without a match).
DWORD ErrorFromErrno(int errnoValue);

// The errno value for a code, as the C runtime reports the same failure (for messages in its
// words, strerror): the first errno value that stands for the code; ENOENT for a missing file or
// folder, EACCES for access denied, EIO for a code without one.
int ErrnoFromError(DWORD code);

// Sets the thread's last error from errno and returns the code.
DWORD SetLastErrorFromErrno();

// The text for a code, shaped like a system message: a sentence ending in "\r\n".
// False, with `text` emptied, when the table has no text for the code.
bool FormatSystemMessage(DWORD code, std::u16string& text);

} // namespace platform
