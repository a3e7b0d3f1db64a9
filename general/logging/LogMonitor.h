// The reading side of a component's notification block, for a monitor process (hlog monitor).
//
// The writing side is the logger's (NotifyMonitor in LogAttach.cpp): after a level 1 or 2 message
// it stores the message part, the flags word and the message id in the block under the component's
// lock and sets the trigger event, which exists only while a monitor holds it. The names of the
// three objects come from LogLockName, LogNotifyBlockName and LogTriggerEventName.
#pragma once

#include "general/logging/Logger.h"
#include "platform/kernel/Section.h"
#include "platform/system/Handle.h"

#include <string_view>

class LogMonitor {
public:
    enum class Missing {
        Nothing,
        Block, // the lock or the notification block
        Event, // the trigger event
    };

    // Joins the component's lock, maps its notification block for reading and creates its trigger
    // event. False, with the last error of the call that failed, when one of them cannot be had;
    // WhatIsMissing() then says which. Whatever was had is released with the object.
    bool Open(std::u16string_view component);
    Missing WhatIsMissing() const { return m_missing; }

    // Waits for the next notification and copies it, whole: the block is read under the lock that
    // its writers hold. False, with the last error, when the wait for the trigger event fails.
    bool Next(LogNotifyBlock& notification);

private:
    Missing m_missing = Missing::Nothing;
    platform::ScopedHandle m_lock;
    platform::ScopedHandle m_section;
    platform::ScopedView m_view;
    platform::ScopedHandle m_event;
};
