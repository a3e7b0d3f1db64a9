// One-dimensional arrays of one-byte elements, the array form that typed values use for binary data.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/VarType.h"

#include <cstddef>
#include <span>
#include <vector>

namespace platform {

class SafeArray {
public:
    SafeArray() = default;

    // A vector of `count` zeroed elements with the given lower bound. Only one-byte element types
    // (VT_UI1, VT_I1) are supported; others give DISP_E_BADVARTYPE. A count whose upper bound
    // would not fit a LONG gives E_INVALIDARG.
    static HRESULT CreateVector(VARTYPE elementType, LONG lowerBound, ULONG count, SafeArray* out);

    // A VT_UI1 vector with lower bound 0 holding a copy of the bytes.
    static HRESULT FromBytes(std::span<const BYTE> bytes, SafeArray* out);

    // The largest element count: the upper bound must fit a LONG.
    static constexpr std::size_t kMaxElements = 0x7FFFFFFF;

    VARTYPE elementType() const { return m_elementType; }
    UINT dimensions() const { return 1; }
    ULONG elementSize() const { return 1; }
    LONG lowerBound() const { return m_lowerBound; }
    // Upper bound of the dimension: lowerBound + elementCount - 1 (lowerBound - 1 when empty).
    LONG upperBound() const {
        return static_cast<LONG>(static_cast<std::int64_t>(m_lowerBound) +
                                 static_cast<std::int64_t>(m_data.size()) - 1);
    }
    ULONG elementCount() const { return static_cast<ULONG>(m_data.size()); }

    BYTE* data() { return m_data.data(); }
    const BYTE* data() const { return m_data.data(); }
    std::span<const BYTE> bytes() const { return m_data; }

    friend bool operator==(const SafeArray&, const SafeArray&) = default;

private:
    VARTYPE m_elementType = VT_UI1;
    LONG m_lowerBound = 0;
    std::vector<BYTE> m_data;
};

} // namespace platform
