#include "general/logging/LogMonitor.h"

#include "general/logging/LogAttachments.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"

#include <cstring>
#include <string>

using namespace platform;

bool LogMonitor::Open(std::u16string_view component) {
    m_lock.Reset(CreateMutexW(nullptr, FALSE, LogLockName(component).c_str()));
    m_section.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(LogNotifyBlock), LogNotifyBlockName(component).c_str()));
    if (m_section)
        m_view.Reset(MapViewOfFile(m_section.Get(), FILE_MAP_READ, 0, 0, sizeof(LogNotifyBlock)));
    if (!m_lock || !m_view) {
        m_missing = Missing::Block;
        return false;
    }
    m_event.Reset(CreateEventW(nullptr, FALSE, FALSE, LogTriggerEventName(component).c_str()));
    if (!m_event) {
        m_missing = Missing::Event;
        return false;
    }
    m_missing = Missing::Nothing;
    return true;
}

bool LogMonitor::Next(LogNotifyBlock& notification) {
    if (WaitForSingleObject(m_event.Get(), INFINITE) != WAIT_OBJECT_0)
        return false;
    const DWORD locked = WaitForSingleObject(m_lock.Get(), INFINITE);
    std::memcpy(&notification, m_view.Get(), sizeof notification);
    if (locked == WAIT_OBJECT_0 || locked == WAIT_ABANDONED)
        ReleaseMutex(m_lock.Get());
    return true;
}
