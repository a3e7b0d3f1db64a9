#include "tests/platform_kernel/KernelTestSupport.h"

#include "platform/kernel/Mutex.h"
#include "platform/system/LastError.h"

namespace kerneltest {

// Creating a mutex of the name tells: it exists when the mutex was there already or the name belongs
// to an object of another kind. A mutex made here goes again with its handle.
bool ObjectExists(const std::u16string& name) {
    platform::HANDLE probe = platform::CreateMutexW(nullptr, platform::FALSE, name.c_str());
    const platform::DWORD error = platform::GetLastError();
    if (probe)
        platform::CloseHandle(probe);
    return error == platform::ERROR_ALREADY_EXISTS || error == platform::ERROR_INVALID_HANDLE;
}

} // namespace kerneltest
