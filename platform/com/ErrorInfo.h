// Per-thread error information: the object that a failing call leaves behind to explain itself.
//
// An ErrorInfo names the interface (or class) that reported the failure, the source (a readable
// name of the component) and a description. Source and description may be absent. Each thread has
// at most one current ErrorInfo: SetErrorInfo installs one (or clears it with null), GetErrorInfo
// takes it, leaving the thread without one, as the COM calls of the same names do.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ErrorInfo {
public:
    // Filling in (the creator's side).
    HRESULT SetGUID(const GUID& guid);
    HRESULT SetSource(std::u16string_view source);
    HRESULT SetDescription(std::u16string_view description);

    // Reading. An absent source or description gives std::nullopt.
    HRESULT GetGUID(GUID* guid) const;
    HRESULT GetSource(std::optional<std::u16string>* source) const;
    HRESULT GetDescription(std::optional<std::u16string>* description) const;

private:
    GUID m_guid{};
    std::optional<std::u16string> m_source;
    std::optional<std::u16string> m_description;
};

using ErrorInfoPtr = std::shared_ptr<ErrorInfo>;

// A new, empty ErrorInfo (null GUID, no source, no description).
HRESULT CreateErrorInfo(ErrorInfoPtr* info);

// Installs `info` as the calling thread's error information; null clears it. `reserved` must be 0.
HRESULT SetErrorInfo(ULONG reserved, ErrorInfoPtr info);

// Takes the calling thread's error information: S_OK with the object, or S_FALSE with null when
// the thread has none. Afterwards the thread has none until SetErrorInfo is called again.
HRESULT GetErrorInfo(ULONG reserved, ErrorInfoPtr* info);

// Shorthand for components: creates an ErrorInfo with these values and installs it.
void ReportErrorInfo(const GUID& guid, std::u16string_view source, std::u16string_view description);

// Clears the thread's error information at the start of a call, so that a failure later in the
// call never leaves a stale explanation from an earlier one behind.
void ClearErrorInfo();

} // namespace platform
