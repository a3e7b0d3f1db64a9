#include "platform/registry/unix/RegistryState.h"

#include "platform/system/LastError.h"

#include <cstdlib>
#include <pthread.h>

namespace platform::registry {
namespace {

constexpr std::uintptr_t kPredefinedFirst = 0x80000000u;
constexpr std::uintptr_t kPredefinedCount = 3;
constexpr std::uintptr_t kHandleStep = 4;

std::uintptr_t HandleValue(HKEY key) {
    return reinterpret_cast<std::uintptr_t>(key);
}

// A connection must never cross a fork: SQLite's locks belong to the process that took them. So
// every connection is closed before the fork; parent and child each reconnect on their next call.
void BeforeFork() {
    RegistryState& state = RegistryState::Instance();
    state.Mutex().lock();
    state.DisconnectAll();
}
void AfterFork() {
    RegistryState::Instance().Mutex().unlock();
}

void CloseAtExit() {
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    state.DisconnectAll();
}

} // namespace

RegistryState& RegistryState::Instance() {
    // Never destroyed: registry calls from other objects' destructors at exit still find it.
    static RegistryState* const state = new RegistryState();
    return *state;
}

RegistryState::RegistryState() {
    m_predefined[0].kind = HiveKind::System; // HKEY_CLASSES_ROOT: SOFTWARE\Classes of the system hive
    std::vector<StoredName> classes;
    SplitKeyPath(u"SOFTWARE\\Classes", classes);
    m_predefined[0].basePath = std::move(classes);
    m_predefined[1].kind = HiveKind::User;   // HKEY_CURRENT_USER
    m_predefined[2].kind = HiveKind::System; // HKEY_LOCAL_MACHINE
    pthread_atfork(BeforeFork, AfterFork, AfterFork);
    std::atexit(CloseAtExit);
}

Hive& RegistryState::HiveAt(const std::string& path, HiveKind kind) {
    auto found = m_hives.find(path);
    if (found == m_hives.end())
        found = m_hives.emplace(path, std::make_unique<Hive>(path, kind)).first;
    return *found->second;
}

LONG RegistryState::Lookup(HKEY key, Target& out) {
    const std::uintptr_t value = HandleValue(key);
    out = Target{};
    if (value >= kPredefinedFirst && value < kPredefinedFirst + kPredefinedCount) {
        Predefined& root = m_predefined[value - kPredefinedFirst];
        std::string path;
        if (const LONG rc = HiveFilePath(root.kind, path); rc != ERROR_SUCCESS)
            return rc;
        out.hive = &HiveAt(path, root.kind);
        out.predefined = true;
        out.basePath = &root.basePath;
        out.valueCursor = &root.values;
        out.subkeyCursor = &root.subkeys;
        return ERROR_SUCCESS;
    }
    const auto found = m_handles.find(value);
    if (found == m_handles.end())
        return ERROR_INVALID_HANDLE;
    OpenKey& open = found->second;
    out.hive = open.hive;
    out.keyId = open.keyId;
    out.granted = open.granted;
    out.valueCursor = &open.values;
    out.subkeyCursor = &open.subkeys;
    return ERROR_SUCCESS;
}

HKEY RegistryState::AddHandle(Hive* hive, std::int64_t keyId, REGSAM granted) {
    std::uintptr_t value = m_nextHandle;
    while (value == 0 || (value >= kPredefinedFirst && value < kPredefinedFirst + kPredefinedCount) ||
           m_handles.count(value))
        value += kHandleStep;
    m_nextHandle = value + kHandleStep;
    m_handles.emplace(value, OpenKey{hive, keyId, granted, {}, {}});
    return reinterpret_cast<HKEY>(value);
}

bool RegistryState::RemoveHandle(HKEY key) {
    return m_handles.erase(HandleValue(key)) > 0;
}

void RegistryState::DisconnectAll() {
    for (auto& [path, hive] : m_hives)
        hive->Disconnect();
}

} // namespace platform::registry
