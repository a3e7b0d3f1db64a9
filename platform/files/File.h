// Files and folders, in the shapes the Windows file calls have; on Windows they are those calls.
// Paths are UTF-16 (on unix they become UTF-8 at this boundary); Path.h tells how folders are
// separated.
//
// On unix share modes are accepted and not enforced: it has no mandatory locks, and callers that
// must exclude each other across processes use a named lock, or append (FILE_APPEND_DATA). The
// read-only attribute there is a file without any write permission bit; like on Windows it refuses
// writing to every user, root included.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

#include <cstdint>
#include <string>

namespace platform {

enum : DWORD {
    GENERIC_READ = 0x80000000,
    GENERIC_WRITE = 0x40000000,
    // Without GENERIC_WRITE: the handle only appends. Every write goes to the end of the file as
    // it is at that moment, as one piece: writers in several processes never overwrite each other.
    FILE_APPEND_DATA = 0x0004,
};

enum : DWORD {
    FILE_SHARE_READ = 0x1,
    FILE_SHARE_WRITE = 0x2,
    FILE_SHARE_DELETE = 0x4,
};

enum : DWORD {
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
};

enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_ATTRIBUTE_TEMPORARY = 0x100,
    FILE_FLAG_DELETE_ON_CLOSE = 0x04000000, // a flag of CreateFileW, passed beside the attributes
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

enum : DWORD {
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
};

enum : DWORD {
    MOVEFILE_REPLACE_EXISTING = 0x1,
};

constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Opens or creates a file. `security` and `templateFile` must be null. New files on unix get mode 0666
// less the umask. Returns INVALID_HANDLE_VALUE and sets the last error on failure.
//
// A desired access of 0 opens the file only to ask about it (GetFileSize,
// GetFinalPathNameByHandleW), which needs no permission on the file itself.
//
// FILE_FLAG_DELETE_ON_CLOSE (with GENERIC_WRITE, and GENERIC_READ to read it back, and CREATE_ALWAYS
// or CREATE_NEW) makes a file that is removed when its handle is closed, and also when the process ends
// without closing it, unless SetFileInformationByHandle keeps it first: nothing of it is left behind by a
// failure or a killed process. CREATE_ALWAYS replaces a file of that name, but not one that another process
// holds open this way (ERROR_SHARING_VIOLATION). On unix the file has no name until it is kept (an unnamed
// file of the folder); where the file system cannot make such files, it is named at once, and the
// name of one whose process ended is taken over by the next maker. On Windows it is made with its
// deletion pending, which keeping it takes back.
HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode, void* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);

// Moves the file pointer; returns the low 32 bits of the new position (and the high ones in
// *distanceHigh when given), INVALID_SET_FILE_POINTER with a last error on failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);

// The file's size: low 32 bits returned, high ones in *sizeHigh when given.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);

BOOL FlushFileBuffers(HANDLE file);

// Makes the file end at its current position (shortening or lengthening it).
BOOL SetEndOfFile(HANDLE file);

// What SetFileInformationByHandle sets; this platform knows the disposition only.
enum FILE_INFO_BY_HANDLE_CLASS : int {
    FileDispositionInfo = 4,
};

// Whether the file goes when its handle is closed.
struct FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
};

// FileDispositionInfo with DeleteFile FALSE keeps a file made with FILE_FLAG_DELETE_ON_CLOSE:
// it is then an ordinary file of the name it was made with, and stays when the handle is closed
// (ERROR_SHARING_VIOLATION when another process holds a file of that name open the same way).
// TRUE makes any file that the handle opened go when the handle is closed.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* information,
                                DWORD size);

enum : DWORD {
    FILE_NAME_NORMALIZED = 0x0,
    VOLUME_NAME_DOS = 0x0,
};

// The full path of the file the handle refers to, with every symbolic link on the way resolved.
// Returns its length without the terminator; when `length` units are too few, the length the
// buffer needs with the terminator, and nothing is written. 0 with a last error on failure.
DWORD GetFinalPathNameByHandleW(HANDLE file, char16_t* filePath, DWORD length, DWORD flags);

enum : DWORD {
    REPLACEFILE_IGNORE_MERGE_ERRORS = 0x2,
};

// Puts `replacementFileName` in the place of `replacedFileName`, which must exist, in one step: a
// reader of the name sees the old file or the new one. The file keeps what the replaced file was:
// its permissions, and its owner and group where the process may set them; when these cannot be
// carried over the call fails with ERROR_ACCESS_DENIED and changes nothing, unless
// REPLACEFILE_IGNORE_MERGE_ERRORS is given. A replaced name that is a symbolic link stays one: the
// file it leads to is replaced. `backupFileName`, `exclude` and `reserved` must be null. Both files
// must lie on one volume; ERROR_UNABLE_TO_MOVE_REPLACEMENT when the replacement cannot be put in
// place, and then both files are as they were.
BOOL ReplaceFileW(const char16_t* replacedFileName, const char16_t* replacementFileName,
                  const char16_t* backupFileName, DWORD replaceFlags, void* exclude, void* reserved);

BOOL DeleteFileW(const char16_t* fileName);

// Renames a file. Without MOVEFILE_REPLACE_EXISTING it fails with ERROR_ALREADY_EXISTS when the
// target exists (checked and done in one step, so two renamers never overwrite each other).
BOOL MoveFileExW(const char16_t* existingName, const char16_t* newName, DWORD flags);
BOOL MoveFileW(const char16_t* existingName, const char16_t* newName);

BOOL CreateDirectoryW(const char16_t* pathName, void* security);
BOOL RemoveDirectoryW(const char16_t* pathName);

DWORD GetFileAttributesW(const char16_t* fileName);

// Sets or clears FILE_ATTRIBUTE_READONLY (the other attributes are not kept on this platform).
BOOL SetFileAttributesW(const char16_t* fileName, DWORD attributes);

// The file's last-write time in seconds since 1970 UTC; false with a last error on failure.
bool GetFileWriteTime(const char16_t* fileName, std::int64_t& secondsSince1970);

// The C runtime's measure of a file, for messages that give the runtime's error numbers: opens it
// for reading and reads its size. 0 with `size` set, or the runtime's error number (errno) of the
// failure: ENOENT (2) when the file or its folder does not exist, EACCES (13) when it may not be
// read or is a folder, and so on.
int RuntimeFileSize(const char16_t* fileName, std::uint64_t& size);

// Whether a file may be written at the name, before anything is opened there: ERROR_SUCCESS when
// nothing is there yet or a regular file is; ERROR_ACCESS_DENIED for a folder (as CreateFileW says
// of one); ERROR_BAD_FILE_TYPE for
// anything else that a write would wait on or do harm to (a FIFO, a device, a socket). A symbolic
// link at the name (and each link it leads through) is followed only when it belongs to the
// running user or to root: ERROR_CANT_ACCESS_FILE for one of another user, which in a folder shared
// with others could aim this process's writes at any file. Also for files that are opened to be
// changed in place (a database, an archive).
DWORD CheckOutputName(const char16_t* fileName);

// The current folder, without a trailing '/'.
std::u16string GetCurrentDirectoryText();

} // namespace platform
