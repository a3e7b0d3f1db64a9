// Result codes of COM calls (HRESULT) and the helpers that take them apart.
//
// An HRESULT is a signed 32-bit value: bit 31 is the severity (set for failures, so every failure
// is negative), bits 16 to 28 the facility and bits 0 to 15 the code within the facility. Values
// carry their Windows numbers so that logged codes read the same on every platform.
#pragma once

#include "platform/Types.h"

namespace platform {

using HRESULT = std::int32_t;
using SCODE = HRESULT;

constexpr HRESULT MakeResult(unsigned severity, unsigned facility, unsigned code) {
    return static_cast<HRESULT>((static_cast<std::uint32_t>(severity & 1u) << 31) |
                                (static_cast<std::uint32_t>(facility & 0x1FFFu) << 16) |
                                (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

constexpr bool Succeeded(HRESULT result) {
    return result >= 0;
}
constexpr bool Failed(HRESULT result) {
    return result < 0;
}
constexpr unsigned ResultCode(HRESULT result) {
    return static_cast<std::uint32_t>(result) & 0xFFFFu;
}
constexpr unsigned ResultFacility(HRESULT result) {
    return (static_cast<std::uint32_t>(result) >> 16) & 0x1FFFu;
}
constexpr unsigned ResultSeverity(HRESULT result) {
    return (static_cast<std::uint32_t>(result) >> 31) & 1u;
}

constexpr unsigned SEVERITY_SUCCESS = 0;
constexpr unsigned SEVERITY_ERROR = 1;

constexpr unsigned FACILITY_NULL = 0;
constexpr unsigned FACILITY_RPC = 1;
constexpr unsigned FACILITY_DISPATCH = 2;
constexpr unsigned FACILITY_STORAGE = 3;
constexpr unsigned FACILITY_ITF = 4;
constexpr unsigned FACILITY_WIN32 = 7;

// The HRESULT that stands for a Win32 error code: 0 stays 0 (success), every other code becomes a
// failure of FACILITY_WIN32 that keeps the low 16 bits.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : MakeResult(SEVERITY_ERROR, FACILITY_WIN32, error & 0xFFFFu);
}

constexpr HRESULT ResultFromBits(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

// Success codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

// General failures.
inline constexpr HRESULT E_NOTIMPL = ResultFromBits(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = ResultFromBits(0x80004002u);
inline constexpr HRESULT E_POINTER = ResultFromBits(0x80004003u);
inline constexpr HRESULT E_ABORT = ResultFromBits(0x80004004u);
inline constexpr HRESULT E_FAIL = ResultFromBits(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = ResultFromBits(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = ResultFromBits(0x80070005u);
inline constexpr HRESULT E_HANDLE = ResultFromBits(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = ResultFromBits(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = ResultFromBits(0x80070057u);

// Apartments and class creation.
inline constexpr HRESULT RPC_E_CHANGED_MODE = ResultFromBits(0x80010106u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = ResultFromBits(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = ResultFromBits(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = ResultFromBits(0x800401F0u);

// Typed values (FACILITY_DISPATCH).
inline constexpr HRESULT DISP_E_TYPEMISMATCH = ResultFromBits(0x80020005u);
inline constexpr HRESULT DISP_E_BADVARTYPE = ResultFromBits(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = ResultFromBits(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = ResultFromBits(0x8002000Bu);

// The XML DOM's own failures (FACILITY_ITF, numbered by this project). Load failures are reported
// through the document's parse error; the DOM operations return the others.
inline constexpr HRESULT XML_E_MALFORMED = ResultFromBits(0x80040A01u);
inline constexpr HRESULT XML_E_TAG_MISMATCH = ResultFromBits(0x80040A02u);
inline constexpr HRESULT XML_E_NO_ROOT = ResultFromBits(0x80040A03u);
inline constexpr HRESULT XML_E_MULTIPLE_ROOTS = ResultFromBits(0x80040A04u);
inline constexpr HRESULT XML_E_DTD_PROHIBITED = ResultFromBits(0x80040A05u);
inline constexpr HRESULT XML_E_UNDEFINED_ENTITY = ResultFromBits(0x80040A06u);
inline constexpr HRESULT XML_E_INVALID_CHARACTER = ResultFromBits(0x80040A07u);
inline constexpr HRESULT XML_E_UNSUPPORTED_ENCODING = ResultFromBits(0x80040A08u);
inline constexpr HRESULT XML_E_TOO_DEEP = ResultFromBits(0x80040A09u);
inline constexpr HRESULT XML_E_DUPLICATE_ATTRIBUTE = ResultFromBits(0x80040A0Au);
inline constexpr HRESULT XML_E_INVALID_DATATYPE = ResultFromBits(0x80040A0Bu);
inline constexpr HRESULT XML_E_BAD_TYPED_VALUE = ResultFromBits(0x80040A0Cu);
inline constexpr HRESULT XML_E_TYPED_ELEMENT_CONTENT = ResultFromBits(0x80040A0Du);
inline constexpr HRESULT XML_E_INVALID_NAME = ResultFromBits(0x80040A0Eu);
inline constexpr HRESULT XML_E_HIERARCHY = ResultFromBits(0x80040A0Fu);
inline constexpr HRESULT XML_E_WRONG_DOCUMENT = ResultFromBits(0x80040A10u);

} // namespace platform

// The classic macro forms, so that code reads the same as against the Windows headers.
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (::platform::Succeeded(static_cast<::platform::HRESULT>(hr)))
#endif
#ifndef FAILED
#define FAILED(hr) (::platform::Failed(static_cast<::platform::HRESULT>(hr)))
#endif
#ifndef IS_ERROR
#define IS_ERROR(hr) (::platform::ResultSeverity(static_cast<::platform::HRESULT>(hr)) == 1u)
#endif
#ifndef HRESULT_CODE
#define HRESULT_CODE(hr) (::platform::ResultCode(static_cast<::platform::HRESULT>(hr)))
#endif
#ifndef HRESULT_FACILITY
#define HRESULT_FACILITY(hr) (::platform::ResultFacility(static_cast<::platform::HRESULT>(hr)))
#endif
#ifndef HRESULT_SEVERITY
#define HRESULT_SEVERITY(hr) (::platform::ResultSeverity(static_cast<::platform::HRESULT>(hr)))
#endif
#ifndef MAKE_HRESULT
#define MAKE_HRESULT(sev, fac, code) (::platform::MakeResult((sev), (fac), (code)))
#endif
