/*
 * Holds one error object per thread and passes it between the code that reports a failure and the
 * code that explains it. Reporting fills a new object and installs it in the thread-local slot;
 * reading moves it out, so a reader that wants it to stay must install it again.
 */
#include "platform/com/ErrorInfo.h"

namespace platform {
namespace {

thread_local ErrorInfoPtr t_errorInfo;

} // namespace

HRESULT ErrorInfo::SetGUID(const GUID& guid) {
    m_guid = guid;
    return S_OK;
}

HRESULT ErrorInfo::SetSource(std::u16string_view source) {
    // Copies the text, so the caller's buffer may go away. An empty view is stored as a present
    // but empty source, distinct from an absent one.
    m_source.emplace(source);
    return S_OK;
}

HRESULT ErrorInfo::SetDescription(std::u16string_view description) {
    m_description.emplace(description);
    return S_OK;
}

HRESULT ErrorInfo::GetGUID(GUID* guid) const {
    if (!guid)
        return E_POINTER;
    *guid = m_guid;
    return S_OK;
}

HRESULT ErrorInfo::GetSource(std::optional<std::u16string>* source) const {
    if (!source)
        return E_POINTER;
    *source = m_source;
    return S_OK;
}

HRESULT ErrorInfo::GetDescription(std::optional<std::u16string>* description) const {
    if (!description)
        return E_POINTER;
    *description = m_description;
    return S_OK;
}

HRESULT CreateErrorInfo(ErrorInfoPtr* info) {
    if (!info)
        return E_POINTER;
    *info = std::make_shared<ErrorInfo>();
    return S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, ErrorInfoPtr info) {
    if (reserved != 0)
        return E_INVALIDARG;
    t_errorInfo = std::move(info);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, ErrorInfoPtr* info) {
    if (!info)
        return E_POINTER;
    // Cleared before the remaining checks, so the caller holds null whenever the result is not
    // S_OK.
    info->reset();
    if (reserved != 0)
        return E_INVALIDARG;
    if (!t_errorInfo)
        return S_FALSE;
    *info = std::move(t_errorInfo);
    t_errorInfo.reset();
    return S_OK;
}

void ReportErrorInfo(const GUID& guid, std::u16string_view source, std::u16string_view description) {
    auto info = std::make_shared<ErrorInfo>();
    info->SetGUID(guid);
    info->SetSource(source);
    info->SetDescription(description);
    // Installed only once filled in; it replaces whatever object the thread still had.
    t_errorInfo = std::move(info);
}

void ClearErrorInfo() {
    if (t_errorInfo)
        t_errorInfo.reset();
}

} // namespace platform
