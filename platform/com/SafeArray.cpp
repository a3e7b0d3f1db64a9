/*
 * Builds one-dimensional byte arrays. Both makers check their arguments, fill a local array and
 * move it into the output, so a rejected call leaves the caller's array as it was.
 */
#include "platform/com/SafeArray.h"

namespace platform {

HRESULT SafeArray::CreateVector(VARTYPE elementType, LONG lowerBound, ULONG count, SafeArray* out) {
    if (!out)
        return E_POINTER;
    if (elementType != VT_UI1 && elementType != VT_I1)
        return DISP_E_BADVARTYPE;
    // The sum is taken in 64 bits so it cannot wrap: 0x7FFFFFFF elements fit with lower bound 1
    // but not with 2.
    if (count > kMaxElements || static_cast<std::int64_t>(lowerBound) + count - 1 > 0x7FFFFFFF)
        return E_INVALIDARG;
    SafeArray array;
    array.m_elementType = elementType;
    array.m_lowerBound = lowerBound;
    array.m_data.assign(count, 0);
    *out = std::move(array);
    return S_OK;
}

HRESULT SafeArray::FromBytes(std::span<const BYTE> bytes, SafeArray* out) {
    if (!out)
        return E_POINTER;
    if (bytes.size() > kMaxElements)
        return E_INVALIDARG;
    SafeArray array;
    array.m_data.assign(bytes.begin(), bytes.end());
    *out = std::move(array);
    return S_OK;
}

} // namespace platform
