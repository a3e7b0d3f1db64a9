/*
 * Works out where the database file of a hive lives and creates folder chains. HiveFilePath reads
 * the environment afresh on each call and takes the first source that applies: the relocation
 * variable for both kinds, then a fixed folder for the system hive or a data folder for the user
 * hive. It only builds a string, so the folders in it need not exist yet; CreateFolders can make
 * them.
 */
#include "platform/registry/unix/HiveLocation.h"

#include "platform/system/LastError.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::registry {
namespace {

constexpr const char* kRelocationVariable = "HARVESTOR_REGISTRY_DIR";
constexpr const char* kSystemFolder = "/var/lib/harvestor/registry";
constexpr const char* kUserFolderBelowData = "harvestor/registry";

std::string FileName(HiveKind kind) {
    return kind == HiveKind::System ? "system.db" : "user.db";
}

// An empty folder stays empty: a slash added to it would turn it into the root folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// The home folder from HOME, or from the password database when HOME is not set.
bool HomeFolder(std::string& home) {
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
        return true;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        return false;
    // Copied here because pw_dir points into `buffer`, which ends with this function.
    home = found->pw_dir;
    return true;
}

} // namespace

LONG HiveFilePath(HiveKind kind, std::string& path) {
    if (const char* relocated = std::getenv(kRelocationVariable); relocated && *relocated) {
        path = WithSlash(relocated) + FileName(kind);
        return ERROR_SUCCESS;
    }
    if (kind == HiveKind::System) {
        path = WithSlash(kSystemFolder) + FileName(kind);
        return ERROR_SUCCESS;
    }
    std::string dataFolder;
    // A relative XDG_DATA_HOME is not valid and is ignored, as the XDG rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        dataFolder = xdg;
    } else {
        std::string home;
        if (!HomeFolder(home))
            return ERROR_PATH_NOT_FOUND;
        dataFolder = WithSlash(home) + ".local/share";
    }
    path = WithSlash(dataFolder) + kUserFolderBelowData + "/" + FileName(kind);
    return ERROR_SUCCESS;
}

LONG CreateFolders(const std::string& folder, unsigned mode) {
    std::size_t pos = 0;
    while (pos < folder.size()) {
        // Searching from pos + 1 steps over the slash that ended the last prefix: "/a/b" gives
        // "/a", then "/a/b".
        std::size_t next = folder.find('/', pos + 1);
        if (next == std::string::npos)
            next = folder.size();
        const std::string prefix = folder.substr(0, next);
        pos = next;
        if (prefix.empty() || prefix == "/")
            continue;
        // A plain file in the way gives EEXIST too, so only the stat after the loop shows that the
        // path is a folder.
        if (mkdir(prefix.c_str(), mode) == 0 || errno == EEXIST)
            continue;
        return ErrorFromErrno(errno);
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return ErrorFromErrno(errno);
    return S_ISDIR(info.st_mode) ? LONG{ERROR_SUCCESS} : LONG{ERROR_PATH_NOT_FOUND};
}

} // namespace platform::registry
