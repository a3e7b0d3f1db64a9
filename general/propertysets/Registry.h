// The registry form of a property set: every value entry becomes a value of a key, every child set
// a subkey.
//
// Writing maps PT_UINT32 and PT_INT32 to REG_DWORD, PT_UINT64 to REG_QWORD, the three text types to
// REG_SZ (8-bit text converted through the ANSI code page) and PT_BINARY to REG_BINARY. Reading maps
// them back as PT_UINT32, PT_UINT64, PT_WSTRING and PT_BINARY; REG_EXPAND_SZ reads as PT_WSTRING
// without expanding anything, and every other type (REG_MULTI_SZ, REG_NONE ...) is left out. So a
// PT_INT32 -1 comes back as PT_UINT32 4294967295, and a PT_STRING as PT_WSTRING.
//
// Writing into an existing key overwrites the values the set names and leaves every other value and
// subkey of the key as it is. Every failed registry call writes a diagnostic line to the debugger
// output and raises CSException::PtrT<CSWin32Exception> holding HRESULT_FROM_WIN32 of the error. A
// child set that fails is left out and its siblings go on (what it wrote before the failure stays);
// only failures of the top key reach the caller.
//
// Where the registry offers transactions, a set is written inside one: the key then holds either
// what it held before or the whole set, whatever happens meanwhile (a failure at the top key, the end
// of the process), and nobody sees it half written. A set is read inside one as well, which reads
// the whole tree as it stood at one moment.
//
// The registry compares names without regard to ASCII case, a property set with regard to it. A set
// that holds two values, or two child sets, whose names differ only in case cannot be stored without
// losing one of them: such a set is refused with ERROR_ALREADY_EXISTS before anything of it is
// written. A child set whose name is empty or holds a '\' cannot be a single subkey and is refused
// with ERROR_BAD_PATHNAME (as a failed child, so it is left out).
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertyVisitor.h"
#include "platform/Types.h"
#include "platform/registry/Registry.h"
#include "platform/system/Handle.h"

#include <cstdint>

// The visitor that writes the entries of one set into one open key.
class CRegistryWriter : public PropertySets::IPropertyVisitor {
public:
    // Creates or opens `keyPath` below `parent` for reading and writing, inside `transaction` when
    // one is given (the child sets then go into it too); raises when it cannot. Child sets deeper
    // than `depth` levels are left out (0: values only; 0xFFFFFFFF: everything).
    CRegistryWriter(platform::HKEY parent, const char16_t* keyPath, platform::DWORD depth,
                    platform::HANDLE transaction = nullptr);
    ~CRegistryWriter();
    CRegistryWriter(const CRegistryWriter&) = delete;
    CRegistryWriter& operator=(const CRegistryWriter&) = delete;

    platform::HKEY GetKey() const { return m_key.Get(); }

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override;
    // preserveSpace has no registry form and is dropped.
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override;
    void VisitString(const char* name, const char* text) override;
    void VisitUInt64(const char* name, std::uint64_t value) override;
    void VisitInt32(const char* name, std::int32_t value) override;
    void VisitUInt32(const char* name, std::uint32_t value) override;
    // Writes the child into the subkey `name`, one level less deep; a failure leaves that child out.
    void VisitSet(const char* name, PropertySets::PropertySet& child) override;

private:
    void SetValue(const char* name, platform::DWORD type, const void* data, platform::DWORD size);

    platform::ScopedKey m_key;
    platform::DWORD m_depth;
    platform::HANDLE m_transaction;
};

// Writes `set` under `keyPath` below `parent` (created when missing); with `flush`, makes the hive
// durable against a power failure before returning. Raises on failure.
void WritePropertySetToRegistry(const PropertySets::PropertySet& set, platform::HKEY parent,
                                const char16_t* keyPath, bool flush, platform::DWORD depth);

// The values of `keyPath` below `parent` and, within `depth` levels, its subkeys as child sets. A
// key without values or subkeys gives a null set. A subkey that cannot be read is left out; a
// failure at the key itself (a missing key among them) raises.
PropertySets::PropertySet ReadPropertySetFromRegistry(platform::HKEY parent, const char16_t* keyPath,
                                                      platform::DWORD depth);
