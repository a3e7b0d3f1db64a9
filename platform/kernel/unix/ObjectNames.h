// Where named kernel objects live on this platform.
//
// Every named mutex, event and section is a file in a folder of the shared-memory file system
// (/dev/shm, the folder behind shm_open). Each namespace has its own folder, in which only the
// accounts that may create its names can create files:
//
//   "Local\NAME" or "NAME"  -> /dev/shm/harvestor-<uid>/<NAME escaped>    (the user's own folder:
//                              owned by the user, mode 0700; its objects 0600)
//   "Global\NAME"           -> /dev/shm/harvestor-global/<NAME escaped>   (root's folder: owned by
//                              root, mode 0755; its objects 0644, so other accounts may read them)
//
// The shared-memory folder itself lets every account create entries, so a folder is checked on
// every open: it must be a real folder (no link) of its owner with exactly those rights, or the
// object is refused with ERROR_ACCESS_DENIED. Only root makes the machine-wide folder; other
// accounts may open its objects for reading only. A user's folder is made by the first object of
// that user (the umask does not weaken it).
//
// Escaping keeps ASCII letters, digits and "-_.{}" and writes every other byte of the name's UTF-8
// form as %XX (upper-case hex), '%' included, so that '/' or ".." in a name can never reach another
// folder and two different names never meet in one file. A name whose escaped form would exceed
// the file system's 255 bytes keeps its first bytes (never half an escape) and ends in '~' and the
// SHA-256 digest of the whole name in hex: '~' is escaped in every other name, so such a file name
// meets no other. An empty name after its prefix, or one holding a lone surrogate, is refused with
// ERROR_INVALID_NAME.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

// Where one named object lives.
struct KernelObjectLocation {
    std::string folder;   // its namespace's folder (no trailing '/')
    std::string fileName; // its file in that folder
    bool global = false;  // the machine-wide namespace
    std::string Path() const { return folder + "/" + fileName; }
};

// The folder of this user's objects, and of the machine-wide ones (no trailing '/').
std::string UserObjectFolder();
std::string GlobalObjectFolder();

// Where the object called `name` lives. False, with the thread's last error set, when the name
// cannot be mapped (see above).
bool LocateKernelObject(const char16_t* name, KernelObjectLocation& location);

// The full path of the file of a named object (see LocateKernelObject).
bool KernelObjectPath(const char16_t* name, std::string& path);

// Checks the folder of a namespace before its files are used; with `create` a missing folder is
// made first (the machine-wide one only by root). False with ERROR_ACCESS_DENIED when the folder is
// not what it must be, ERROR_FILE_NOT_FOUND when it is missing and may not be made here.
bool CheckObjectFolder(bool global, bool create);

// Whether a file, as fstat describes it, may be used as an object of the namespace: a regular file
// (no link, no FIFO, no device) of the folder's owner that nobody else may write (nor, for a
// user's own objects, read).
bool IsObjectFile(bool global, const struct stat& st);

// The rights of a new object's file in a namespace.
mode_t ObjectFileMode(bool global);

} // namespace platform
