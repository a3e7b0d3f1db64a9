// propset's registry commands.
//
//   reg-write [--depth N] [--flush] KEY FILE   writes the set in FILE (the JSON form) under KEY
//   reg-read [--depth N] KEY                   prints the set stored under KEY in the JSON form
//   reg-set KEY NAME TYPE VALUE                writes one value, creating KEY when missing
//   reg-delete KEY [NAME]                      deletes the value NAME of KEY, or KEY with all below it
//
// KEY is ROOT or ROOT\path, ROOT one of HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM) and
// HKEY_CLASSES_ROOT (HKCR), in any case. N is 0 to 4294967295 (default 4294967295: every level). NAME
// "" is the key's default value. VALUE by TYPE:
//   REG_SZ, REG_EXPAND_SZ   the text (UTF-8), stored with its terminator
//   REG_DWORD, REG_QWORD    an integer, decimal or 0x-hexadecimal; a negative one is stored as its
//                           two's complement (-1 gives 0xFFFFFFFF)
//   REG_BINARY, REG_NONE    the bytes as hexadecimal digits, two per byte ("" is no bytes)
//   REG_MULTI_SZ            the texts separated by the two characters \0 ("" is an empty list)
// Options may stand anywhere before "--"; everything after "--" is an operand.
#include "tools/propset/RegistryCommands.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/HResult.h"
#include "platform/registry/Registry.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf.h"
#include "tools/propset/FileBytes.h"
#include "tools/propset/PropsetJson.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace platform;
using PropertySets::PropertySet;

namespace {

constexpr DWORD kAllLevels = 0xFFFFFFFFu;
constexpr std::size_t kMaxKeyNameUnits = 255;
constexpr std::size_t kMaxValueNameUnits = 16383;

// A failure to report: the one line propset prints, after "propset: <command>: ".
struct CommandError {
    std::string message;
    bool usage = false; // the command line was wrong
};

// The diagnostic lines that the persistence layer writes for every failed registry call. The
// command reports failures in its own words, so they are kept here rather than printed.
std::vector<std::string>& Diagnostics() {
    static std::vector<std::string> lines;
    return lines;
}

void KeepDiagnostic(const char* text) {
    Diagnostics().emplace_back(text);
}

class DiagnosticsKept {
public:
    DiagnosticsKept() : m_previous(SetDebugOutputHandler(&KeepDiagnostic)) { Diagnostics().clear(); }
    ~DiagnosticsKept() { SetDebugOutputHandler(m_previous); }
    DiagnosticsKept(const DiagnosticsKept&) = delete;
    DiagnosticsKept& operator=(const DiagnosticsKept&) = delete;

private:
    DebugOutputHandler m_previous;
};

// The explaining text inside the brackets of the last diagnostic line.
std::string LastDiagnosticReason() {
    if (Diagnostics().empty())
        return {};
    const std::string& line = Diagnostics().back();
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    std::string reason = line.substr(open + 1, close - open - 1);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

std::string ErrorText(DWORD code) {
    std::u16string text;
    if (!FormatSystemMessage(code, text))
        return "system error " + std::to_string(code);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'.'))
        text.pop_back();
    return Utf16ToUtf8(text);
}

std::string ResultText(HRESULT result) {
    if (ResultFacility(result) == FACILITY_WIN32)
        return ErrorText(ResultCode(result));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
    return std::string("error ") + hex;
}

// ---- operands ----

struct RegistryKey {
    HKEY root = nullptr;
    std::u16string path; // below the root; empty for the root itself
    std::string text;    // as the user wrote it, for messages
};

std::u16string ExactWide(const std::string& text, const char* what) {
    std::u16string wide;
    if (!Utf8ToUtf16Exact(text, wide))
        throw CommandError{std::string(what) + " is not valid UTF-8"};
    return wide;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return platform::EqualIgnoringAsciiCase(a, b);
}

RegistryKey ParseKey(const std::string& text) {
    const std::size_t slash = text.find('\\');
    const std::string_view rootName = std::string_view(text).substr(0, slash);
    const struct {
        const char* longName;
        const char* shortName;
        HKEY root;
    } roots[] = {
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    };
    for (const auto& root : roots) {
        if (SameIgnoringAsciiCase(rootName, root.longName) ||
            SameIgnoringAsciiCase(rootName, root.shortName)) {
            RegistryKey key{root.root, {}, text};
            if (slash != std::string::npos)
                key.path = ExactWide(text.substr(slash + 1), "the key path");
            return key;
        }
    }
    throw CommandError{"\"" + text +
                       "\" is not a registry key: it must start with HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "
                       "HKEY_CLASSES_ROOT, HKCU, HKLM or HKCR"};
}

// Options and operands of one command line.
struct CommandLine {
    DWORD depth = kAllLevels;
    bool flush = false;
    std::vector<std::string> operands;
};

DWORD ParseDepth(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || text[0] == '-' || text[0] == '+' || error != std::errc() || stop != end ||
        value > kAllLevels)
        throw CommandError{"--depth takes a number from 0 to 4294967295, not \"" + text + "\"", true};
    return static_cast<DWORD>(value);
}

CommandLine ParseCommandLine(int argc, char** argv, bool takesDepth, bool takesFlush) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            line.operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (takesFlush && word == "--flush") {
            line.flush = true;
        } else if (takesDepth && word == "--depth") {
            if (i + 1 >= argc)
                throw CommandError{"--depth needs a number", true};
            line.depth = ParseDepth(argv[++i]);
        } else if (takesDepth && word.compare(0, 8, "--depth=") == 0) {
            line.depth = ParseDepth(word.substr(8));
        } else {
            throw CommandError{"unknown option \"" + word + "\"", true};
        }
    }
    return line;
}

void ExpectOperands(const CommandLine& line, std::size_t least, std::size_t most, const char* usage) {
    if (line.operands.size() < least || line.operands.size() > most)
        throw CommandError{std::string("usage: propset ") + usage, true};
}

// ---- checks before a set is written ----

std::string Place(const std::string& within, const std::string& name) {
    return within.empty() ? name : within + "/" + name;
}

std::string FoldedForRegistry(const std::u16string& name) {
    return platform::AsciiLowered(Utf16ToUtf8(name));
}

// Refuses, before anything is written, the sets that the registry cannot hold as they are: the
// writer would leave such a child out (or refuse the top set) and the command would then report a
// partial write instead of a clear reason.
void CheckStorable(const PropertySet& set, DWORD depth, const std::string& within) {
    const PropertySets::PropertySetData* data = set.Get();
    if (!data)
        return;
    std::map<std::string, std::string> values;  // folded name -> name
    std::map<std::string, std::string> subkeys; // folded name -> name
    for (const auto& [name, value] : PropertySets::Entries(data)) {
        const bool isSet = value.GetType() == PropertySets::PT_SET;
        if (isSet && depth == 0)
            continue;
        std::u16string wide;
        if (!Utf8ToUtf16Exact(name, wide))
            throw CommandError{"entry \"" + Place(within, name) + "\": the name is not valid UTF-8"};
        if (isSet && (wide.empty() || wide.find(u'\\') != std::u16string::npos))
            throw CommandError{"entry \"" + Place(within, name) +
                               "\": a set's name becomes one key name, so it cannot be empty or hold a '\\'"};
        if (wide.size() > (isSet ? kMaxKeyNameUnits : kMaxValueNameUnits))
            throw CommandError{"entry \"" + Place(within, name) +
                               "\": the name is longer than the registry's " +
                               std::to_string(isSet ? kMaxKeyNameUnits : kMaxValueNameUnits) + " characters"};
        auto& seen = isSet ? subkeys : values;
        const auto [at, added] = seen.emplace(FoldedForRegistry(wide), name);
        if (!added)
            throw CommandError{"entries \"" + Place(within, at->second) + "\" and \"" + Place(within, name) +
                               "\": the registry does not tell names apart by case"};
        if (isSet) {
            PropertySet child;
            set.GetSet(name.c_str(), child);
            CheckStorable(child, depth - 1, Place(within, name));
        }
    }
}

// ---- commands ----

[[noreturn]] void FailAtKey(const RegistryKey& key, HRESULT result) {
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        throw CommandError{key.text + ": no such key"};
    throw CommandError{key.text + ": " + ResultText(result)};
}

int RegWrite(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv, true, true);
    ExpectOperands(line, 2, 2, "reg-write [--depth N] [--flush] KEY FILE");
    const RegistryKey key = ParseKey(line.operands[0]);
    const std::string& file = line.operands[1];

    std::string bytes;
    std::string error;
    if (!ReadFileBytes(file, bytes, error))
        throw CommandError{file + " " + error};
    PropertySet set;
    std::size_t tooDeep = 0;
    try {
        set = SetFromJson(ParseOrderedJson(bytes), tooDeep);
    } catch (const nlohmann::json::exception& fault) {
        throw CommandError{file + ": not JSON: " + fault.what()};
    } catch (const PropsetJsonError& fault) {
        throw CommandError{file + ": " + fault.what()};
    }
    if (tooDeep > 0)
        std::cerr << TooDeepSetsWarning(file, tooDeep, kJsonMaxSetLevels);
    CheckStorable(set, line.depth, "");

    const DiagnosticsKept kept;
    try {
        WritePropertySetToRegistry(set, key.root, key.path.c_str(), line.flush, line.depth);
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        FailAtKey(key, failure->GetResult());
    }
    // Every failed call left a line; at this level they are children that were left out.
    if (!Diagnostics().empty())
        throw CommandError{key.text + ": " + std::to_string(Diagnostics().size()) +
                           " child set(s) could not be written and were left out, the rest was written (" +
                           LastDiagnosticReason() + ")"};
    return 0;
}

int RegRead(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv, true, false);
    ExpectOperands(line, 1, 1, "reg-read [--depth N] KEY");
    const RegistryKey key = ParseKey(line.operands[0]);

    const DiagnosticsKept kept;
    PropertySet set;
    try {
        set = ReadPropertySetFromRegistry(key.root, key.path.c_str(), line.depth);
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        FailAtKey(key, failure->GetResult());
    }
    std::cout << SetToJson(set).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n'
              << std::flush;
    if (!std::cout)
        throw CommandError{"the set could not be written to standard output"};
    // Subkeys that could not be read are missing from the set by design; say so once.
    if (!Diagnostics().empty())
        std::fprintf(stderr,
                     "propset: reg-read: %s: %zu subkey(s) could not be read and were left out (%s)\n",
                     key.text.c_str(), Diagnostics().size(), LastDiagnosticReason().c_str());
    return 0;
}

// ---- reg-set ----

// An integer of `bits` bits from decimal or 0x-hexadecimal text; a negative one as two's complement.
std::uint64_t ParseInteger(const std::string& text, unsigned bits) {
    const std::uint64_t highest = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (1ull << bits) - 1;
    const std::uint64_t lowestNegated = 1ull << (bits - 1); // magnitude of the most negative value
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative)
        digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    const bool whole = !digits.empty() && digits[0] != '-' && digits[0] != '+' && error == std::errc() &&
                       stop == digits.data() + digits.size();
    if (!whole || (negative ? magnitude > lowestNegated : magnitude > highest))
        throw CommandError{"\"" + text + "\" is not a " + std::to_string(bits) + "-bit integer (from -" +
                           std::to_string(lowestNegated) + " to " + std::to_string(highest) +
                           ", decimal or 0x-hexadecimal)"};
    return negative ? (~magnitude + 1) & highest : magnitude;
}

std::vector<BYTE> ParseHexBytes(const std::string& text) {
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = i + 1 < text.size() ? nibble(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            throw CommandError{"\"" + text +
                               "\" is not hexadecimal bytes (two digits per byte, nothing between)"};
        bytes.push_back(static_cast<BYTE>(high * 16 + low));
    }
    return bytes;
}

std::vector<BYTE> TextData(const std::u16string& text) {
    const auto* start = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(start, start + text.size() * sizeof(char16_t));
}

std::vector<BYTE> MultiTextData(const std::string& value) {
    std::u16string joined;
    std::size_t start = 0;
    while (!value.empty()) {
        const std::size_t cut = value.find("\\0", start);
        const std::string part =
            value.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (part.empty())
            throw CommandError{
                "a REG_MULTI_SZ list cannot hold an empty text (between, before or after \\0)"};
        joined += ExactWide(part, "the value");
        joined.push_back(u'\0');
        if (cut == std::string::npos)
            break;
        start = cut + 2;
    }
    joined.push_back(u'\0');
    return TextData(joined);
}

// The type and data that VALUE stands for.
std::pair<DWORD, std::vector<BYTE>> ParseValue(const std::string& typeName, const std::string& value) {
    const auto is = [&](const char* name) { return SameIgnoringAsciiCase(typeName, name); };
    if (is("REG_SZ") || is("REG_EXPAND_SZ")) {
        std::u16string text = ExactWide(value, "the value");
        text.push_back(u'\0');
        return {is("REG_SZ") ? REG_SZ : REG_EXPAND_SZ, TextData(text)};
    }
    if (is("REG_DWORD")) {
        const auto number = static_cast<std::uint32_t>(ParseInteger(value, 32));
        const auto* bytes = reinterpret_cast<const BYTE*>(&number);
        return {REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
    }
    if (is("REG_QWORD")) {
        const std::uint64_t number = ParseInteger(value, 64);
        const auto* bytes = reinterpret_cast<const BYTE*>(&number);
        return {REG_QWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
    }
    if (is("REG_BINARY"))
        return {REG_BINARY, ParseHexBytes(value)};
    if (is("REG_NONE"))
        return {REG_NONE, ParseHexBytes(value)};
    if (is("REG_MULTI_SZ"))
        return {REG_MULTI_SZ, MultiTextData(value)};
    throw CommandError{
        "unknown type \"" + typeName +
        "\": use REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_MULTI_SZ or REG_NONE"};
}

int RegSet(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv, false, false);
    ExpectOperands(line, 4, 4, "reg-set KEY NAME TYPE VALUE");
    const RegistryKey key = ParseKey(line.operands[0]);
    const std::u16string name = ExactWide(line.operands[1], "the value name");
    const auto [type, data] = ParseValue(line.operands[2], line.operands[3]);
    if (data.size() > std::numeric_limits<DWORD>::max())
        throw CommandError{"the value is too large for the registry"};

    ScopedKey handle;
    LONG rc = RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                              nullptr, handle.Receive(), nullptr);
    if (rc != ERROR_SUCCESS)
        throw CommandError{key.text + ": " + ErrorText(static_cast<DWORD>(rc))};
    rc = RegSetValueExW(handle.Get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    handle.Reset();
    if (rc != ERROR_SUCCESS)
        throw CommandError{key.text + ": value \"" + line.operands[1] +
                           "\": " + ErrorText(static_cast<DWORD>(rc))};
    return 0;
}

// ---- reg-delete ----

int RegDelete(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv, false, false);
    ExpectOperands(line, 1, 2, "reg-delete KEY [NAME]");
    const RegistryKey key = ParseKey(line.operands[0]);

    if (line.operands.size() == 1) {
        // Everything below a root would go at once: not something to do by a slip of the hand.
        if (key.path.find_first_not_of(u'\\') == std::u16string::npos)
            throw CommandError{key.text + ": a root key cannot be deleted"};
        const LONG rc = RegDeleteTreeW(key.root, key.path.c_str());
        if (rc == ERROR_FILE_NOT_FOUND)
            throw CommandError{key.text + ": no such key"};
        if (rc != ERROR_SUCCESS)
            throw CommandError{key.text + ": " + ErrorText(static_cast<DWORD>(rc))};
        return 0;
    }

    const std::u16string name = ExactWide(line.operands[1], "the value name");
    ScopedKey handle;
    LONG rc = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_SET_VALUE, handle.Receive());
    if (rc == ERROR_FILE_NOT_FOUND)
        throw CommandError{key.text + ": no such key"};
    if (rc != ERROR_SUCCESS)
        throw CommandError{key.text + ": " + ErrorText(static_cast<DWORD>(rc))};
    rc = RegDeleteValueW(handle.Get(), name.c_str());
    handle.Reset();
    if (rc == ERROR_FILE_NOT_FOUND)
        throw CommandError{key.text + ": no value \"" + line.operands[1] + "\""};
    if (rc != ERROR_SUCCESS)
        throw CommandError{key.text + ": value \"" + line.operands[1] +
                           "\": " + ErrorText(static_cast<DWORD>(rc))};
    return 0;
}

// Every failure is one line, whatever the texts it quotes hold.
void ReportFailure(const std::string& command, std::string message) {
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::fprintf(stderr, "propset: %s: %s\n", command.c_str(), message.c_str());
}

} // namespace

int RunRegistryCommand(int argc, char** argv) {
    const std::string command = argc > 0 && argv[0] ? argv[0] : "";
    try {
        if (command == "reg-write")
            return RegWrite(argc, argv);
        if (command == "reg-read")
            return RegRead(argc, argv);
        if (command == "reg-set")
            return RegSet(argc, argv);
        if (command == "reg-delete")
            return RegDelete(argc, argv);
        throw CommandError{"unknown registry command (reg-write, reg-read, reg-set, reg-delete)", true};
    } catch (const CommandError& error) {
        ReportFailure(command, error.message);
        if (error.usage)
            return 2;
    } catch (const std::bad_alloc&) {
        ReportFailure(command, "out of memory");
    } catch (const std::exception& error) {
        ReportFailure(command, error.what());
    }
    return 1;
}
