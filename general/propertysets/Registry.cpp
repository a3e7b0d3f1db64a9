#include "general/propertysets/Registry.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/HResult.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

using PropertySets::PropertySet;
using namespace platform;

// Every registry call of this file goes through here: its error becomes an HRESULT, a failure is
// reported on the debugger output and raised.
#define CHECK_REG_CALL(call) CHECK_COM_CALL(HRESULT_FROM_WIN32(static_cast<DWORD>(call)))

namespace {

// A name as the registry compares it: in UTF-16, with only the ASCII letters folded.
std::u16string RegistryFoldedName(const std::string& name) {
    std::u16string folded = AnsiToWide(name);
    for (char16_t& unit : folded) {
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    return folded;
}

// Refuses a set that holds two values, or two child sets that would be written, whose names the
// registry takes for one: the second write would silently replace the first.
void CheckNamesStayDistinct(const PropertySet& set, DWORD depth) {
    const PropertySets::PropertySetData* data = set.Get();
    if (!data)
        return;
    std::unordered_set<std::u16string> values;
    std::unordered_set<std::u16string> subkeys;
    for (const auto& [name, value] : data->m_values) {
        const bool isSet = value.GetType() == PropertySets::PT_SET;
        if (isSet && depth == 0)
            continue;
        if (!(isSet ? subkeys : values).insert(RegistryFoldedName(name)).second)
            CHECK_REG_CALL(ERROR_ALREADY_EXISTS);
    }
}

// The byte count of a text and its terminator, refused when it does not fit a registry size.
DWORD TextBytesWithTerminator(std::size_t units) {
    const std::size_t bytes = (units + 1) * sizeof(char16_t);
    if (bytes > std::numeric_limits<DWORD>::max())
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    return static_cast<DWORD>(bytes);
}

// An open key, closed when it goes out of scope.
class OpenedKey {
public:
    OpenedKey(HKEY parent, const char16_t* path, REGSAM access) {
        CHECK_REG_CALL(RegOpenKeyExW(parent, path, 0, access, &m_key));
    }
    ~OpenedKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

template <class Number> Number QueryNumber(HKEY key, const char16_t* name, DWORD expectedType) {
    Number value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    CHECK_REG_CALL(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    // The value may have been replaced since it was enumerated.
    if (type != expectedType || size != sizeof value)
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    return value;
}

std::vector<BYTE> QueryBinary(HKEY key, const char16_t* name, DWORD reportedSize) {
    std::vector<BYTE> bytes(reportedSize);
    DWORD type = REG_NONE;
    DWORD size = reportedSize;
    CHECK_REG_CALL(RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size));
    if (type != REG_BINARY)
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    bytes.resize(size);
    return bytes;
}

// The text of a REG_SZ or REG_EXPAND_SZ value as stored, variables unexpanded. A text stored
// without its terminator ends at its stored length; one with an earlier terminator ends there.
std::u16string QueryText(HKEY key, const char16_t* name, DWORD reportedSize) {
    std::u16string buffer(reportedSize / sizeof(char16_t) + 256, u'\0');
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size() * sizeof(char16_t),
                                                          std::numeric_limits<DWORD>::max() & ~DWORD{1}));
    CHECK_REG_CALL(
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size));
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(char16_t) != 0)
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    buffer.resize(size / sizeof(char16_t));
    buffer.resize(std::min(buffer.size(), buffer.find(u'\0')));
    return buffer;
}

// Stores the value `name` of `key` into `result` by its registry type; types without a property
// form are skipped.
void ReadValue(HKEY key, const char16_t* name, DWORD type, DWORD size, PropertySet& result) {
    const std::string entryName = WideToAnsi(name);
    switch (type) {
    case REG_DWORD:
        result.Set(entryName.c_str(), QueryNumber<std::uint32_t>(key, name, REG_DWORD));
        break;
    case REG_QWORD:
        result.Set(entryName.c_str(), QueryNumber<std::uint64_t>(key, name, REG_QWORD));
        break;
    case REG_BINARY: {
        const std::vector<BYTE> bytes = QueryBinary(key, name, size);
        result.SetBinary(entryName.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        break;
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
        result.Set(entryName.c_str(), QueryText(key, name, size).c_str());
        break;
    default:
        break;
    }
}

} // namespace

CRegistryWriter::CRegistryWriter(HKEY parent, const char16_t* keyPath, DWORD depth) : m_depth(depth) {
    CHECK_REG_CALL(RegCreateKeyExW(parent, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                   nullptr, &m_key, nullptr));
}

CRegistryWriter::~CRegistryWriter() {
    if (m_key)
        RegCloseKey(m_key);
}

void CRegistryWriter::SetValue(const char* name, DWORD type, const void* data, DWORD size) {
    CHECK_REG_CALL(
        RegSetValueExW(m_key, AnsiToWide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size));
}

void CRegistryWriter::VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) {
    SetValue(name, REG_BINARY, data, length);
}

void CRegistryWriter::VisitWString(const char* name, const char16_t* text, bool /*preserveSpace*/) {
    // A missing text is handed to the registry as such, which refuses it as invalid data.
    if (!text)
        return SetValue(name, REG_SZ, nullptr, sizeof(char16_t));
    SetValue(name, REG_SZ, text, TextBytesWithTerminator(WideLength(text)));
}

void CRegistryWriter::VisitString(const char* name, const char* text) {
    if (!text)
        return SetValue(name, REG_SZ, nullptr, sizeof(char16_t));
    const std::u16string wide = AnsiToWide(text);
    SetValue(name, REG_SZ, wide.c_str(), TextBytesWithTerminator(wide.size()));
}

void CRegistryWriter::VisitUInt64(const char* name, std::uint64_t value) {
    SetValue(name, REG_QWORD, &value, sizeof value);
}

void CRegistryWriter::VisitInt32(const char* name, std::int32_t value) {
    SetValue(name, REG_DWORD, &value, sizeof value);
}

void CRegistryWriter::VisitUInt32(const char* name, std::uint32_t value) {
    SetValue(name, REG_DWORD, &value, sizeof value);
}

void CRegistryWriter::VisitSet(const char* name, PropertySet& child) {
    if (m_depth == 0)
        return;
    try {
        // The name is one key name: an empty one would write into this key, a '\' would nest keys.
        const std::u16string subkey = AnsiToWide(name);
        if (subkey.empty() || subkey.find(u'\\') != std::u16string::npos)
            CHECK_REG_CALL(ERROR_BAD_PATHNAME);
        WritePropertySetToRegistry(child, m_key, subkey.c_str(), false, m_depth - 1);
    } catch (CSException::PtrT<CSWin32Exception>) {
        // The child that could not be written is left out; its siblings are written.
    }
}

void WritePropertySetToRegistry(const PropertySet& set, HKEY parent, const char16_t* keyPath, bool flush,
                                DWORD depth) {
    CheckNamesStayDistinct(set, depth);
    CRegistryWriter writer(parent, keyPath, depth);
    set.Accept(writer);
    if (flush)
        CHECK_REG_CALL(RegFlushKey(writer.GetKey()));
}

PropertySet ReadPropertySetFromRegistry(HKEY parent, const char16_t* keyPath, DWORD depth) {
    const OpenedKey key(parent, keyPath, KEY_READ);
    DWORD longestSubkeyName = 0;
    DWORD longestValueName = 0;
    CHECK_REG_CALL(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, &longestSubkeyName,
                                    nullptr, nullptr, &longestValueName, nullptr, nullptr, nullptr));
    // One buffer serves both walks. A name that grew meanwhile does not fit and makes the walk fail.
    std::vector<char16_t> name(std::max(longestSubkeyName, longestValueName) + std::size_t{1});
    const auto capacity = static_cast<DWORD>(name.size());

    PropertySet result;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = capacity;
        DWORD type = REG_NONE;
        DWORD size = 0;
        const LONG rc =
            RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        CHECK_REG_CALL(rc);
        ReadValue(key.Get(), name.data(), type, size, result);
    }

    if (depth == 0)
        return result;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = capacity;
        const LONG rc =
            RegEnumKeyExW(key.Get(), index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        CHECK_REG_CALL(rc);
        try {
            const PropertySet child = ReadPropertySetFromRegistry(key.Get(), name.data(), depth - 1);
            result.SetSet(WideToAnsi(std::u16string_view(name.data(), nameLength)).c_str(), child, false);
        } catch (CSException::PtrT<CSWin32Exception>) {
            // A subkey that cannot be read is left out; its siblings are read.
        }
    }
    return result;
}
