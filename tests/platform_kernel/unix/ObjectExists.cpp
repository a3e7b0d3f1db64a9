/*
 * An object exists when lstat finds its file; a name that gives no path counts as absent.
 */
#include "tests/platform_kernel/KernelTestSupport.h"

#include "platform/kernel/unix/ObjectNames.h"

#include <sys/stat.h>

namespace kerneltest {

bool ObjectExists(const std::u16string& name) {
    std::string path;
    struct stat st {};
    return platform::KernelObjectPath(name.c_str(), path) && ::lstat(path.c_str(), &st) == 0;
}

} // namespace kerneltest
