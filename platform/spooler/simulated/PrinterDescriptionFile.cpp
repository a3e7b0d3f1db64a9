/*
 * Turns a JSON text that describes printers into SimulatedPrinter values, refusing the text at a
 * wrong type, an out-of-range number or an unknown field. The small readers throw FormatFault with
 * the path of the faulty value, and the functions at the end catch it and return false with a
 * message. The list is read while the parser runs: its callback passes each finished element to
 * ReadPrinter, hands the result to the caller and drops the element, and the top object is checked
 * after that. Reading from memory or from a file goes through this same path, while a single
 * printer can also be read from its own text.
 */
#include "platform/spooler/simulated/PrinterDescriptionFile.h"

#include "platform/files/FileContents.h"
#include "platform/spooler/CapabilityFormats.h"
#include "platform/spooler/TextCut.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>
#include <unordered_map>

namespace platform {
namespace {

using Json = nlohmann::json;

// Held in 64 bits so that the signed and the unsigned 32-bit ranges can be compared and mixed
// without overflow.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();

// Thrown by the readers below at the first fault; caught at the top.
struct FormatFault {
    // Complete with the path of the faulty value, as the catching functions add nothing to it.
    std::string message;
};

// Gives for example "printers[2].devmode.dmCopies: not an integer -32768..32767"; the empty path
// stands for the top object and leaves the problem alone.
[[noreturn]] void Fail(const std::string& path, const std::string& problem) {
    throw FormatFault{path.empty() ? problem : path + ": " + problem};
}

std::string Member(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string Element(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

std::string RangeText(std::int64_t lowest, std::int64_t highest) {
    return "an integer " + std::to_string(lowest) + ".." + std::to_string(highest);
}

// Null means that the field is absent; a field written as null gives a pointer to a null value, so
// callers can tell the two apart. The pointer leads into `object` and lives no longer than it.
const Json* Find(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Needed before a loop over members, because it.key() of the JSON library throws on anything but
// an object.
void RequireObject(const Json& value, const std::string& path) {
    if (!value.is_object())
        Fail(path, "not an object");
}

// A misspelled optional field thus becomes a fault instead of silently leaving its default in
// force.
void CheckFields(const Json& object, const std::string& path, std::initializer_list<std::string_view> known) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::find(known.begin(), known.end(), it.key()) == known.end())
            Fail(path, "unknown field \"" + it.key() + "\"");
}

// Does not throw, so callers can word the fault themselves. `out` may have been written even when
// the answer is false. A number with a fraction or exponent, such as 1.0, is refused because the
// parser stores it as floating point.
bool AsInteger(const Json& value, std::int64_t lowest, std::int64_t highest, std::int64_t& out) {
    // Must be asked first: the parser stores integers without a minus sign as unsigned, and
    // is_number_integer is true for them too. Read as int64, a number above its range, such as
    // 18446744073709551615, would turn negative and could pass the check.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        // A negative `highest` would become a huge number in the cast, so it is ruled out before
        // the comparison.
        if (highest < 0 || number > static_cast<std::uint64_t>(highest))
            return false;
        out = static_cast<std::int64_t>(number);
        // A negative `lowest` is raised to 0 for the same reason: cast as it is, it would refuse
        // nearly every number. For -5..10 and the value 3 the test is 3 >= 0.
        return number >= static_cast<std::uint64_t>(std::max<std::int64_t>(lowest, 0));
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return out >= lowest && out <= highest;
    }
    return false;
}

std::int64_t ReadInteger(const Json& value, const std::string& path, std::int64_t lowest,
                         std::int64_t highest) {
    std::int64_t number = 0;
    if (!AsInteger(value, lowest, highest, number))
        Fail(path, "not " + RangeText(lowest, highest));
    return number;
}

// A 32-bit quantity written either signed or unsigned; keeps its bits.
std::uint32_t ReadBits32(const Json& value, const std::string& path) {
    // -1 and 4294967295 both give 0xFFFFFFFF, so a file may use whichever form its source printed.
    return static_cast<std::uint32_t>(ReadInteger(value, path, kInt32Min, kUInt32Max));
}

std::u16string ReadString(const Json& value, const std::string& path) {
    if (!value.is_string())
        Fail(path, "not a string");
    return Utf8ToUtf16(value.get_ref<const std::string&>());
}

std::optional<std::u16string> ReadOptionalString(const Json& object, std::string_view key,
                                                 const std::string& path) {
    const Json* value = Find(object, key);
    // Absent and null mean the same here, while an empty string is a value of its own.
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        Fail(Member(path, key), "not a string or null");
    return Utf8ToUtf16(value->get_ref<const std::string&>());
}

bool ReadFlag(const Json& object, std::string_view key, const std::string& path) {
    const Json* value = Find(object, key);
    // Absent means false, but null is a fault, unlike with the optional strings.
    if (value == nullptr)
        return false;
    if (!value->is_boolean())
        Fail(Member(path, key), "not true or false");
    return value->get<bool>();
}

// Ties a JSON key to the DEVMODEW member it fills and to the dmFields bit that its presence sets.
struct ShortField {
    std::string_view name;
    SHORT DEVMODEW::*member;
    DWORD bit;
};

// A new SHORT field needs only a row here; dmNup and dmFormName have other types and are handled
// in ReadDevMode itself.
constexpr ShortField kShortFields[] = {
    {"dmOrientation", &DEVMODEW::dmOrientation, DM_ORIENTATION},
    {"dmPaperSize", &DEVMODEW::dmPaperSize, DM_PAPERSIZE},
    {"dmPaperLength", &DEVMODEW::dmPaperLength, DM_PAPERLENGTH},
    {"dmPaperWidth", &DEVMODEW::dmPaperWidth, DM_PAPERWIDTH},
    {"dmScale", &DEVMODEW::dmScale, DM_SCALE},
    {"dmCopies", &DEVMODEW::dmCopies, DM_COPIES},
    {"dmDefaultSource", &DEVMODEW::dmDefaultSource, DM_DEFAULTSOURCE},
    {"dmPrintQuality", &DEVMODEW::dmPrintQuality, DM_PRINTQUALITY},
    {"dmYResolution", &DEVMODEW::dmYResolution, DM_YRESOLUTION},
    {"dmColor", &DEVMODEW::dmColor, DM_COLOR},
    {"dmDuplex", &DEVMODEW::dmDuplex, DM_DUPLEX},
    {"dmCollate", &DEVMODEW::dmCollate, DM_COLLATE},
};

const ShortField* FindShortField(std::string_view name) {
    for (const ShortField& field : kShortFields)
        if (field.name == name)
            return &field;
    return nullptr;
}

// A device mode, or none for null. dmDeviceName is the printer's name.
std::optional<DEVMODEW> ReadDevMode(const Json& value, const std::string& path,
                                    std::u16string_view printerName) {
    if (value.is_null())
        return std::nullopt;
    RequireObject(value, path);

    // Starts zeroed, so a member that the object does not name is 0 and its bit stays out of the
    // derived dmFields.
    DEVMODEW devMode{};
    CopyTerminated(printerName, devMode.dmDeviceName, CCHDEVICENAME);
    devMode.dmSize = sizeof(DEVMODEW);
    devMode.dmDriverExtra = 0;

    DWORD present = 0;
    // Kept until the loop is over, because an explicit dmFields replaces the collected bits
    // wherever it comes among the keys.
    const Json* explicitFields = nullptr;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const std::string fieldPath = Member(path, key);
        if (const ShortField* field = FindShortField(key)) {
            devMode.*(field->member) = static_cast<SHORT>(ReadInteger(it.value(), fieldPath, -32768, 32767));
            present |= field->bit;
        } else if (key == "dmNup") {
            devMode.dmNup = ReadBits32(it.value(), fieldPath);
            present |= DM_NUP;
        } else if (key == "dmFormName") {
            CopyTerminated(ReadString(it.value(), fieldPath), devMode.dmFormName, CCHFORMNAME);
            present |= DM_FORMNAME;
        } else if (key == "dmFields") {
            explicitFields = &it.value();
        } else {
            Fail(path, "unknown field \"" + key + "\"");
        }
    }
    // With dmPaperSize 9 and dmCopies 2 the derived value is DM_PAPERSIZE | DM_COPIES, 0x102.
    // Adding "dmFields": 2 leaves only the paper size marked as present, though dmCopies still
    // holds 2; a file can describe such a device mode on purpose.
    devMode.dmFields = explicitFields ? ReadBits32(*explicitFields, Member(path, "dmFields")) : present;
    return devMode;
}

// Gives none both for an absent field and for null. Where the two differ, as for level2Devmode,
// ReadPrinter calls Find and ReadDevMode itself.
std::optional<DEVMODEW> ReadOptionalDevMode(const Json& printer, std::string_view key,
                                            const std::string& path, std::u16string_view printerName) {
    const Json* value = Find(printer, key);
    if (value == nullptr)
        return std::nullopt;
    return ReadDevMode(*value, Member(path, key), printerName);
}

// The format's kind picks the one list of the answer that grows; `index` serves only the message.
void ReadElement(const Json& value, const std::string& listPath, std::size_t index,
                 const CapabilityFormat& format, CapabilityAnswer& answer) {
    const std::string which = "element " + std::to_string(index);
    std::int64_t number = 0;
    switch (format.kind) {
    case CapabilityKind::Id:
        if (!AsInteger(value, 0, 65535, number))
            Fail(listPath, which + " is not " + RangeText(0, 65535));
        answer.ids.push_back(static_cast<WORD>(number));
        break;
    case CapabilityKind::Name:
        if (!value.is_string())
            Fail(listPath, which + " is not a string");
        answer.names.push_back(Utf8ToUtf16(value.get_ref<const std::string&>()));
        break;
    case CapabilityKind::Point: {
        std::int64_t x = 0;
        std::int64_t y = 0;
        // The order matters: the elements may be indexed only once the value is known to be an
        // array of two.
        if (!value.is_array() || value.size() != 2 || !AsInteger(value[0], kInt32Min, kInt32Max, x) ||
            !AsInteger(value[1], kInt32Min, kInt32Max, y))
            Fail(listPath, which + " is not an [x, y] pair of integers " + std::to_string(kInt32Min) + ".." +
                               std::to_string(kInt32Max));
        answer.points.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
        break;
    }
    case CapabilityKind::Number:
        if (!AsInteger(value, kInt32Min, kInt32Max, number))
            Fail(listPath, which + " is not " + RangeText(kInt32Min, kInt32Max));
        answer.numbers.push_back(static_cast<LONG>(number));
        break;
    // Has no elements: ReadCapabilities reads this kind as a single number and never sends it
    // through ReadList.
    case CapabilityKind::Value:
        break;
    }
}

int ReadElements(const Json& list, const std::string& path, const CapabilityFormat& format,
                 CapabilityAnswer& answer) {
    for (std::size_t i = 0; i < list.size(); ++i)
        ReadElement(list[i], path, i, format, answer);
    // Set for an empty list too. ReadList relies on this to tell "fill": [], whose count is 0,
    // from a fill that is a bare number.
    answer.writesElements = true;
    return static_cast<int>(std::min<std::size_t>(list.size(), kInt32Max));
}

// Either a list of elements (count and fill answer are its length) or {"count": N, "fill": F}.
CapabilityAnswer ReadList(const Json& value, const std::string& path, const CapabilityFormat& format) {
    // The object form lets the count and the fill answer disagree. [1, 2] gives 2 and 2; {"count":
    // 3, "fill": [1, 2]} gives 3 and 2 with two elements; {"count": 3} gives 3 and -1 with none.
    CapabilityAnswer answer;
    if (value.is_array()) {
        answer.count = ReadElements(value, path, format, answer);
        answer.fillAnswer = answer.count;
        return answer;
    }
    if (!value.is_object())
        Fail(path, "not a list or an object with \"count\" and \"fill\"");
    CheckFields(value, path, {"count", "fill"});

    const Json* fill = Find(value, "fill");
    const std::string fillPath = Member(path, "fill");
    int elementCount = 0;
    // Stays when "fill" is absent, so such a capability tells its count but answers the fill call
    // with -1.
    answer.fillAnswer = -1;
    if (fill != nullptr) {
        if (fill->is_array())
            elementCount = answer.fillAnswer = ReadElements(*fill, fillPath, format, answer);
        else if (fill->is_number())
            answer.fillAnswer = static_cast<int>(ReadInteger(*fill, fillPath, kInt32Min, kInt32Max));
        else
            Fail(fillPath, "not a list or an integer");
    }

    // A written count wins over the list's length. Without it only a list can supply one, as a
    // number in "fill" says nothing about how many elements there are.
    if (const Json* count = Find(value, "count"))
        answer.count = static_cast<int>(ReadInteger(*count, Member(path, "count"), kInt32Min, kInt32Max));
    else if (answer.writesElements)
        answer.count = elementCount;
    else
        Fail(path, "\"count\" is missing (it may be left out only when \"fill\" is a list)");
    return answer;
}

void ReadCapabilities(const Json& value, const std::string& path, SimulatedPrinter& printer) {
    RequireObject(value, path);
    for (auto it = value.begin(); it != value.end(); ++it) {
        const CapabilityFormat* format = FindCapabilityFormat(std::string_view(it.key()));
        if (format == nullptr)
            Fail(path, "unknown capability \"" + it.key() + "\"");
        const std::string capabilityPath = Member(path, it.key());
        if (format->kind == CapabilityKind::Value) {
            // Goes through the unsigned bits, so 4294967295 and -1 give the same answer, -1.
            const auto answer = static_cast<int>(ReadBits32(it.value(), capabilityPath));
            printer.capabilities[format->capability] = CapabilityAnswer::Value(answer);
        } else {
            printer.capabilities[format->capability] = ReadList(it.value(), capabilityPath, *format);
        }
    }
}

Margins ReadMargins(const Json& value, const std::string& path) {
    if (!value.is_array() || value.size() != 4)
        Fail(path, "not a list of four integers [left, top, right, bottom]");
    // Names the side in a fault: a bad third number for paper 9 is told at
    // "printers[0].margins.9[2]". The braces below evaluate left to right, so the first bad side
    // is the one reported.
    auto side = [&](std::size_t i) {
        return static_cast<LONG>(ReadInteger(value[i], Element(path, i), kInt32Min, kInt32Max));
    };
    return Margins{side(0), side(1), side(2), side(3)};
}

// Paper ids as object keys: plain decimal, no sign, no leading zeros.
bool ParsePaperId(const std::string& key, WORD& id) {
    // Five digits at most keep the sum below 100000, far from overflow. Refusing leading zeros
    // gives each id one spelling, so "9" and "09" cannot both name paper 9; "0" itself is allowed.
    if (key.empty() || key.size() > 5 || (key.size() > 1 && key[0] == '0'))
        return false;
    unsigned value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Five digits still reach 99999, which a WORD cannot hold.
    if (value > 65535)
        return false;
    id = static_cast<WORD>(value);
    return true;
}

void ReadPaperMargins(const Json& value, const std::string& path, SimulatedPrinter& printer) {
    RequireObject(value, path);
    for (auto it = value.begin(); it != value.end(); ++it) {
        WORD id = 0;
        if (!ParsePaperId(it.key(), id))
            Fail(path, "key \"" + it.key() + "\" is not a paper id 0..65535");
        printer.margins[id] = ReadMargins(it.value(), Member(path, it.key()));
    }
}

// The resolution a device mode without one is measured at: the first DC_ENUMRESOLUTIONS pair's X,
// read as a print quality (a negative code stands for its dpi), else 300.
int DefaultDpi(const SimulatedPrinter& printer) {
    // The points are also empty when the capability was given only as a count or with a number for
    // "fill", so these cases end at 300 like an absent one. A first pair [600, 600] gives 600; a
    // first X of 0 gives 300.
    const auto it = printer.capabilities.find(DC_ENUMRESOLUTIONS);
    if (it == printer.capabilities.end() || it->second.points.empty())
        return 300;
    const LONG x = it->second.points.front().x;
    if (x > 0)
        return x;
    return x < 0 ? DpiOfQualityCode(x) : 300;
}

// The order of the steps counts: the name comes before the device modes, which carry it as
// dmDeviceName, and the capabilities before the resolution, which may be derived from them. The
// first fault found ends the reading of this printer.
SimulatedPrinter ReadPrinter(const Json& value, const std::string& path) {
    RequireObject(value, path);
    CheckFields(value, path,
                {"name", "port", "driver", "comment", "location", "attributes", "devmode", "userDevmode",
                 "printerDevmode", "level2Devmode", "openFails", "getPrinterFails", "createDCFails",
                 "capabilities", "margins", "defaultMargins", "dpi"});

    SimulatedPrinter printer;
    PrinterInfo& info = printer.info;
    const Json* name = Find(value, "name");
    if (name == nullptr)
        Fail(path, "\"name\" is missing");
    info.name = ReadString(*name, Member(path, "name"));
    if (const Json* port = Find(value, "port"))
        info.port = ReadString(*port, Member(path, "port"));
    info.driver = ReadOptionalString(value, "driver", path);
    info.comment = ReadOptionalString(value, "comment", path);
    info.location = ReadOptionalString(value, "location", path);
    // Takes no negative numbers, unlike dmFields, which accepts both spellings of its bits.
    if (const Json* attributes = Find(value, "attributes"))
        info.attributes =
            static_cast<DWORD>(ReadInteger(*attributes, Member(path, "attributes"), 0, kUInt32Max));

    info.devMode = ReadOptionalDevMode(value, "devmode", path, info.name);
    printer.userDevMode = ReadOptionalDevMode(value, "userDevmode", path, info.name);
    printer.printerDevMode = ReadOptionalDevMode(value, "printerDevmode", path, info.name);
    // Absent: level 2 shows the enumeration's device mode; null: it shows none.
    if (const Json* level2 = Find(value, "level2Devmode"))
        printer.level2DevMode = ReadDevMode(*level2, Member(path, "level2Devmode"), info.name);
    else
        printer.level2DevMode = info.devMode;

    printer.openFails = ReadFlag(value, "openFails", path);
    printer.getPrinterFails = ReadFlag(value, "getPrinterFails", path);
    printer.createDCFails = ReadFlag(value, "createDCFails", path);

    if (const Json* capabilities = Find(value, "capabilities"))
        ReadCapabilities(*capabilities, Member(path, "capabilities"), printer);
    if (const Json* margins = Find(value, "margins"))
        ReadPaperMargins(*margins, Member(path, "margins"), printer);
    if (const Json* defaultMargins = Find(value, "defaultMargins"))
        printer.defaultMargins = ReadMargins(*defaultMargins, Member(path, "defaultMargins"));
    // A written value must be at least 1. The fallback reads the resolutions just stored in
    // `printer`, so this has to stay after ReadCapabilities.
    if (const Json* dpi = Find(value, "dpi"))
        printer.dpi = static_cast<int>(ReadInteger(*dpi, Member(path, "dpi"), 1, kInt32Max));
    else
        printer.dpi = DefaultDpi(printer);
    return printer;
}

// The spooler answers for a printer by its name, with the letters A to Z in either case: two
// printers whose names match that way would both be answered for by the first.
void RequireDistinctNames(const std::vector<std::u16string>& names) {
    std::unordered_map<std::u16string, std::size_t> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // emplace leaves an existing entry alone and returns it, so `earlier` leads to the first
        // printer of that name. With "Office" at 0 and "OFFICE" at 3 the fault is told at
        // printers[3].name and points to printers[0].name.
        const auto [earlier, added] = seen.emplace(FoldPrinterName(names[i]), i);
        if (added)
            continue;
        const std::string other = Member(Element("printers", earlier->second), "name");
        Fail(Member(Element("printers", i), "name"),
             names[earlier->second] == names[i]
                 ? "the same name as " + other
                 : "differs from " + other + " only in the letter case of A to Z");
    }
}

// A text in memory read as a stream buffer, without a copy.
class MemoryText final : public std::streambuf {
public:
    // The whole text is the get area from the start, so reading needs no refill and stops at its
    // end. The viewed text must outlive this object.
    explicit MemoryText(std::string_view text) {
        char* begin = const_cast<char*>(text.data()); // only ever read
        setg(begin, begin, begin + text.size());
    }

protected:
    // Only the question for the current position is answered, as the distance from the start of
    // the text; ReadPrinterDescriptions needs it to place elements. A real move fails with -1.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
        if (offset != 0 || direction != std::ios_base::cur)
            return pos_type(off_type(-1));
        return pos_type(gptr() - eback());
    }
};

// One line of printable ASCII: names and keys from the file may hold anything.
std::string Printable(std::string text) {
    // Bytes from 0x80 up pass unchanged, so a UTF-8 name stays readable in the message, while a
    // line feed in it becomes '?' and cannot split the line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// The parser's message without its "[json.exception...] " tag, in printable ASCII only.
std::string ParserMessage(const char* what) {
    std::string message = what;
    if (message.rfind("[json.exception.", 0) == 0) {
        const std::size_t end = message.find("] ");
        if (end != std::string::npos)
            message.erase(0, end + 2);
    }
    // Stricter than Printable, because the parser can quote raw bytes of a text that need not be
    // UTF-8.
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return message;
}

} // namespace

// `take` is called while the text is still being parsed, so it may have received printers when the
// result is false; a caller has to discard them then. `text` must be able to tell its read
// position, which gives the byte offsets passed to `take`. `enumFails` can be set even when a
// later check fails.
bool ReadPrinterDescriptions(std::streambuf& text, bool& enumFails, const PrinterTaker& take,
                             std::string& fault) {
    // Each element of the top object's "printers" list is read as soon as the parser has it and is
    // then dropped from the document. A fault in one is kept until the whole text has been parsed,
    // so that text that is not JSON is told first, then faults of the top object, as when the
    // whole document is read before it is checked.
    std::optional<std::string> printerFault;
    // One entry for each list element so far, faulty ones included, so its size is the index of
    // the next element.
    std::vector<std::u16string> names;
    bool inPrinters = false;    // the top object's member being parsed is "printers"
    bool inPrinterList = false; // ... and it is a list
    std::size_t elementStart = 0;
    // How far the parser has read: at the end of a value it stands just past its last byte.
    const auto reached = [&text] {
        return static_cast<std::size_t>(text.pubseekoff(0, std::ios_base::cur, std::ios_base::in));
    };
    auto element = [&](const Json& value, std::size_t begin) {
        const std::size_t index = names.size();
        // After the first fault the remaining elements are only counted: they are neither checked
        // nor handed on.
        if (printerFault) {
            names.emplace_back();
            return;
        }
        try {
            SimulatedPrinter printer = ReadPrinter(value, Element("printers", index));
            // Copied before the call, since `take` may move the printer's contents away.
            names.push_back(printer.info.name);
            take(std::move(printer), index, begin, reached());
        } catch (const FormatFault& error) {
            printerFault = error.message;
            names.emplace_back();
        }
    };
    const auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // Depth 0 is the top object itself, 1 its keys and their values, 2 the elements of a list
        // that is such a value.
        if (depth == 1) {
            if (event == Event::key) {
                // A later member of the same name takes the place of an earlier one.
                inPrinters = parsed == "printers";
                if (inPrinters) {
                    // Clearing the names also restarts the index, so the elements of the later
                    // list count from 0 again.
                    names.clear();
                    printerFault.reset();
                }
            } else if (event == Event::array_start) {
                inPrinterList = inPrinters;
            } else if (event == Event::array_end || event == Event::object_end) {
                inPrinterList = false;
            }
            return true;
        }
        // Events deeper inside a printer are simply kept, so that the element is complete when its
        // end arrives.
        if (depth != 2 || !inPrinterList)
            return true;
        const std::size_t at = reached();
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            // The parser has just consumed the opening bracket, so the element's first byte is one
            // before the position.
            elementStart = at - 1;
            return true;
        case Event::object_end:
        case Event::array_end:
            element(parsed, elementStart);
            // False makes the parser drop the element. The "printers" list in `root` therefore
            // stays empty but is still a list, which the checks below rely on, and memory does not
            // grow by the printers already read.
            return false;
        case Event::value:
            element(parsed, at); // not a printer: told as a fault
            return false;
        case Event::key:
            return true;
        }
        return true;
    };

    Json root;
    try {
        std::istream stream(&text);
        root = Json::parse(stream, callback);
    } catch (const Json::exception& error) {
        // A fault noted in a printer is passed over here, as broken JSON takes precedence.
        fault = "not valid JSON: " + ParserMessage(error.what());
        return false;
    }

    try {
        if (!root.is_object())
            Fail("", "not a JSON object with a \"printers\" list");
        CheckFields(root, "", {"enumFails", "printers"});
        enumFails = ReadFlag(root, "enumFails", "");
        const Json* printers = Find(root, "printers");
        if (printers == nullptr)
            Fail("", "\"printers\" is missing");
        if (!printers->is_array())
            Fail("printers", "not a list");
        // Thrown only now so that faults of the top object come first. It also keeps
        // RequireDistinctNames from running on the empty names that stand in for faulty printers.
        if (printerFault)
            throw FormatFault{*printerFault};
        RequireDistinctNames(names);
        return true;
    } catch (const FormatFault& error) {
        fault = Printable(error.message);
        return false;
    }
}

// `index` only gives the path in messages, so that they match those of the whole list. `printer`
// is assigned after a complete reading and stays as it was on failure.
bool ReadPrinterDescription(std::string_view text, std::size_t index, SimulatedPrinter& printer,
                            std::string& fault) {
    try {
        printer = ReadPrinter(Json::parse(text), Element("printers", index));
        return true;
    } catch (const Json::exception& error) {
        fault = "not valid JSON: " + ParserMessage(error.what());
    } catch (const FormatFault& error) {
        fault = Printable(error.message);
    }
    return false;
}

bool ParsePrinterDescriptions(std::string_view text, PrinterDescriptions& descriptions, std::string& fault) {
    PrinterDescriptions result;
    const auto take = [&](SimulatedPrinter&& printer, std::size_t index, std::size_t, std::size_t) {
        if (index == 0)
            result.printers.clear();
        result.printers.push_back(std::move(printer));
    };
    // Collects into `result` first, so `descriptions` is untouched when the text turns out to be
    // faulty after some printers were already taken.
    MemoryText memory(text);
    if (!ReadPrinterDescriptions(memory, result.enumFails, take, fault))
        return false;
    descriptions = std::move(result);
    return true;
}

// Fails in two ways that `errorCode` keeps apart: the code for the errno value when the file
// cannot be read, and ERROR_BAD_FORMAT when its text is refused. `fault` holds the message for
// either.
bool LoadPrinterDescriptions(const std::string& path, PrinterDescriptions& descriptions, std::string& fault,
                             DWORD& errorCode) {
    std::string text;
    int errorNumber = 0;
    if (!ReadFileContents(path, text, errorNumber)) {
        fault = std::string("cannot read the file: ") + std::strerror(errorNumber);
        errorCode = ErrorFromErrno(errorNumber);
        return false;
    }
    if (!ParsePrinterDescriptions(text, descriptions, fault)) {
        errorCode = ERROR_BAD_FORMAT;
        return false;
    }
    errorCode = ERROR_SUCCESS;
    return true;
}

} // namespace platform
