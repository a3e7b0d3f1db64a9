#include "general/propertysets/Registry.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/HResult.h"
#include "platform/registry/Transaction.h"
#include "platform/system/Handle.h"
#include "platform/system/LastError.h"
#include "platform/system/WritePoint.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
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
    LowerAsciiInPlace(folded);
    return folded;
}

// A hash of a name as the registry compares it (RegistryFoldedName), without building that form for
// an ASCII name, which every ANSI code page maps unit for unit.
std::uint64_t FoldedNameHash(const std::string& name) {
    constexpr std::uint64_t kPrime = 1099511628211u;
    std::uint64_t hash = 14695981039346656037u;
    const auto add = [&](char16_t unit) { hash = (hash ^ AsciiLower(unit)) * kPrime; };
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : name)
            add(static_cast<char16_t>(c));
    } else {
        for (char16_t unit : AnsiToWide(name))
            add(unit);
    }
    return hash;
}

// Refuses a set that holds two values, or two child sets that would be written, whose names the
// registry takes for one: the second write would silently replace the first. Names are compared
// by hash first, in order, and in full only where hashes meet.
void CheckNamesStayDistinct(const PropertySet& set, DWORD depth) {
    const PropertySets::PropertySetData* data = set.Get();
    if (!data)
        return;
    struct Name {
        bool isSet;
        std::uint64_t hash;
        const std::string* text;
        bool operator<(const Name& other) const { return isSet != other.isSet ? !isSet : hash < other.hash; }
    };
    std::vector<Name> names;
    const PropertySets::PropertyEntries entries = PropertySets::Entries(data);
    names.reserve(entries.size());
    for (const auto& [name, value] : entries) {
        const bool isSet = value.GetType() == PropertySets::PT_SET;
        if (!(isSet && depth == 0))
            names.push_back(Name{isSet, FoldedNameHash(name), &name});
    }
    std::sort(names.begin(), names.end());
    for (std::size_t first = 0; first < names.size(); ++first) {
        for (std::size_t other = first + 1;
             other < names.size() && names[other].isSet == names[first].isSet &&
             names[other].hash == names[first].hash;
             ++other) {
            if (RegistryFoldedName(*names[first].text) == RegistryFoldedName(*names[other].text))
                CHECK_REG_CALL(ERROR_ALREADY_EXISTS);
        }
    }
}

// The byte count of a text and its terminator, refused when it does not fit a registry size.
DWORD TextBytesWithTerminator(std::size_t units) {
    const std::size_t bytes = (units + 1) * sizeof(char16_t);
    if (bytes > std::numeric_limits<DWORD>::max())
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    return static_cast<DWORD>(bytes);
}

// A registry transaction for the length of one call: empty where the system has none, and then
// every call goes without one. Rolled back unless it was committed.
class ScopedTransaction {
public:
    ScopedTransaction() : m_handle(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}

    HANDLE Get() const { return m_handle.Get() == INVALID_HANDLE_VALUE ? nullptr : m_handle.Get(); }
    // A commit that fails is raised like any failed registry call.
    void Commit() {
        PassWritePoint();
        if (!CommitTransaction(m_handle.Get()))
            CHECK_REG_CALL(GetLastError());
        PassWritePoint();
    }

private:
    ScopedHandle m_handle;
};

// An open key, opened inside `transaction` when there is one; raised when it cannot be opened.
ScopedKey OpenKey(HKEY parent, const char16_t* path, REGSAM access, HANDLE transaction) {
    ScopedKey key;
    CHECK_REG_CALL(transaction
                       ? RegOpenKeyTransactedW(parent, path, 0, access, key.Receive(), transaction, nullptr)
                       : RegOpenKeyExW(parent, path, 0, access, key.Receive()));
    return key;
}

// A number stored as `Number`; the data of a value replaced by one of another size is refused.
template <class Number> Number StoredNumber(const BYTE* data, DWORD size) {
    if (size > sizeof(Number))
        CHECK_REG_CALL(ERROR_MORE_DATA);
    if (size < sizeof(Number))
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    Number value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The text of a REG_SZ or REG_EXPAND_SZ value as stored, variables unexpanded. A text stored
// without its terminator ends at its stored length; one with an earlier terminator ends there.
std::u16string StoredText(const BYTE* data, DWORD size) {
    if (size % sizeof(char16_t) != 0)
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    std::u16string text(size / sizeof(char16_t), u'\0');
    if (size)
        std::memcpy(text.data(), data, size);
    text.resize(std::min(text.size(), text.find(u'\0')));
    return text;
}

// Stores the value `name` into `result` by its registry type; types without a property form are
// skipped.
void ReadValue(const char16_t* name, DWORD type, const BYTE* data, DWORD size, PropertySet& result) {
    switch (type) {
    case REG_DWORD:
        result.Set(WideToAnsi(name).c_str(), StoredNumber<std::uint32_t>(data, size));
        break;
    case REG_QWORD:
        result.Set(WideToAnsi(name).c_str(), StoredNumber<std::uint64_t>(data, size));
        break;
    case REG_BINARY:
        result.SetBinary(WideToAnsi(name).c_str(), data, size);
        break;
    case REG_SZ:
    case REG_EXPAND_SZ:
        result.Set(WideToAnsi(name).c_str(), StoredText(data, size).c_str());
        break;
    default:
        break;
    }
}

// Writes `set` under `keyPath` below `parent`, inside `transaction` when there is one.
void WriteSet(const PropertySet& set, HKEY parent, const char16_t* keyPath, DWORD depth, HANDLE transaction) {
    CheckNamesStayDistinct(set, depth);
    CRegistryWriter writer(parent, keyPath, depth, transaction);
    set.Accept(writer);
}

PropertySet ReadKey(HKEY parent, const char16_t* keyPath, DWORD depth, HANDLE transaction) {
    const ScopedKey key = OpenKey(parent, keyPath, KEY_READ, transaction);
    DWORD longestSubkeyName = 0;
    DWORD longestValueName = 0;
    DWORD largestValue = 0;
    CHECK_REG_CALL(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, &longestSubkeyName,
                                    nullptr, nullptr, &longestValueName, &largestValue, nullptr, nullptr));
    // One buffer serves both walks. A name that grew meanwhile does not fit and makes the walk fail.
    std::vector<char16_t> name(std::max(longestSubkeyName, longestValueName) + std::size_t{1});
    const auto capacity = static_cast<DWORD>(name.size());
    // The values come with their data, so that reading one costs no second call.
    std::vector<BYTE> data(std::max<DWORD>(largestValue, 1));

    PropertySet result;
    for (DWORD index = 0;;) {
        DWORD nameLength = capacity;
        DWORD type = REG_NONE;
        auto size = static_cast<DWORD>(data.size());
        const LONG rc =
            RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_MORE_DATA && size > data.size()) {
            data.resize(size); // a value that grew since the key was measured: the same index again
            continue;
        }
        CHECK_REG_CALL(rc);
        ReadValue(name.data(), type, data.data(), size, result);
        ++index;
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
            const PropertySet child = ReadKey(key.Get(), name.data(), depth - 1, transaction);
            result.SetSet(WideToAnsi(std::u16string_view(name.data(), nameLength)).c_str(), child, false);
        } catch (CSException::PtrT<CSWin32Exception>& failure) { // by reference: a copy takes the object
            // A subkey that cannot be opened is left out and its siblings are read; any other failure
            // (a damaged hive above all) ends the read, which is never taken for the whole key.
            const HRESULT result = failure->GetResult();
            if (result != HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) &&
                result != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
                throw;
        }
    }
    return result;
}

} // namespace

CRegistryWriter::CRegistryWriter(HKEY parent, const char16_t* keyPath, DWORD depth, HANDLE transaction)
    : m_depth(depth), m_transaction(transaction) {
    PassWritePoint();
    CHECK_REG_CALL(transaction ? RegCreateKeyTransactedW(parent, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                         KEY_READ | KEY_WRITE, nullptr, m_key.Receive(),
                                                         nullptr, transaction, nullptr)
                               : RegCreateKeyExW(parent, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_READ | KEY_WRITE, nullptr, m_key.Receive(), nullptr));
}

CRegistryWriter::~CRegistryWriter() = default;

void CRegistryWriter::SetValue(const char* name, DWORD type, const void* data, DWORD size) {
    PassWritePoint();
    CHECK_REG_CALL(
        RegSetValueExW(m_key.Get(), AnsiToWide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size));
}

void CRegistryWriter::VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) {
    SetValue(name, REG_BINARY, data, length);
}

void CRegistryWriter::VisitWString(const char* name, const char16_t* text, bool /*preserveSpace*/) {
    // A missing text is refused as invalid data here, before the registry sees it: registries refuse
    // a null buffer each their own way (Windows takes it for memory it cannot read).
    if (!text)
        CHECK_REG_CALL(ERROR_INVALID_DATA);
    SetValue(name, REG_SZ, text, TextBytesWithTerminator(WideLength(text)));
}

void CRegistryWriter::VisitString(const char* name, const char* text) {
    if (!text)
        CHECK_REG_CALL(ERROR_INVALID_DATA);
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
        WriteSet(child, m_key.Get(), subkey.c_str(), m_depth - 1, m_transaction);
    } catch (CSException::PtrT<CSWin32Exception>) {
        // The child that could not be written is left out; its siblings are written.
    }
}

void WritePropertySetToRegistry(const PropertySet& set, HKEY parent, const char16_t* keyPath, bool flush,
                                DWORD depth) {
    ScopedTransaction transaction;
    if (!transaction.Get()) {
        // Without transactions every value is a change of its own.
        CheckNamesStayDistinct(set, depth);
        CRegistryWriter writer(parent, keyPath, depth);
        set.Accept(writer);
        if (flush)
            CHECK_REG_CALL(RegFlushKey(writer.GetKey()));
        return;
    }
    WriteSet(set, parent, keyPath, depth, transaction.Get());
    transaction.Commit();
    // What a transaction wrote is flushed through a key outside it.
    if (flush) {
        const ScopedKey key = OpenKey(parent, keyPath, KEY_READ, nullptr);
        CHECK_REG_CALL(RegFlushKey(key.Get()));
    }
}

PropertySet ReadPropertySetFromRegistry(HKEY parent, const char16_t* keyPath, DWORD depth) {
    // One snapshot for the whole tree, where the system offers transactions.
    const ScopedTransaction transaction;
    return ReadKey(parent, keyPath, depth, transaction.Get());
}
