// The process-wide registry state: the lock, the hive connections and the table of open handles.
#pragma once

#include "platform/Types.h"
#include "platform/registry/unix/Hive.h"
#include "platform/registry/unix/KeyName.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::registry {

// Where the last enumeration through a handle stopped, so that the next index is one cheap step
// instead of a count from the start. Valid only while the hive has not changed.
struct EnumCursor {
    bool valid = false;
    const Hive* hive = nullptr;
    std::int64_t key = 0;
    HiveGeneration generation;
    DWORD index = 0;
    // The row at `index` and, when known, the one before it (rowid for values, folded name for
    // subkeys; 0 and "" stand before the first), so that a retry of the same index is cheap too.
    bool beforeKnown = false;
    std::int64_t rowAt = 0;
    std::int64_t rowBefore = 0;
    std::string nameAt;
    std::string nameBefore;
};

// What a handle stands for, valid while the lock is held.
struct Target {
    Hive* hive = nullptr;
    bool predefined = false;
    std::int64_t keyId = 0;                            // an opened key
    const std::vector<StoredName>* basePath = nullptr; // a predefined root: its path inside the hive
    REGSAM granted = 0;                                // an opened key: the access it was opened with
    EnumCursor* valueCursor = nullptr;
    EnumCursor* subkeyCursor = nullptr;
};

class RegistryState {
public:
    static RegistryState& Instance();

    std::mutex& Mutex() { return m_mutex; }

    // The following need the lock.
    LONG Lookup(HKEY key, Target& out);
    HKEY AddHandle(Hive* hive, std::int64_t keyId, REGSAM granted);
    bool RemoveHandle(HKEY key);
    void DisconnectAll();

private:
    RegistryState();

    struct OpenKey {
        Hive* hive;
        std::int64_t keyId;
        REGSAM granted;
        EnumCursor values;
        EnumCursor subkeys;
    };
    struct Predefined {
        HiveKind kind;
        std::vector<StoredName> basePath;
        EnumCursor values;
        EnumCursor subkeys;
    };

    Hive& HiveAt(const std::string& path, HiveKind kind);

    std::mutex m_mutex;
    // Hives live as long as the process: handles point at them; only their connections close.
    std::map<std::string, std::unique_ptr<Hive>> m_hives;
    std::unordered_map<std::uintptr_t, OpenKey> m_handles;
    std::uintptr_t m_nextHandle = 0x10000;
    Predefined m_predefined[3];
};

} // namespace platform::registry
