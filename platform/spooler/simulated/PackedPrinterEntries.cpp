/*
 * Stores printers as variable-length runs of 16-bit units packed into large blocks, with one
 * pointer per entry. Add measures an entry, reserves its room and writes it; Read, Name and
 * Attributes decode it by walking the same layout, so a change of order in one must be made in the
 * others. Blocks are not moved or resized once made, which keeps the entry pointers good until
 * Clear. Index builds the table of name hashes that Find searches, so it has to run after the last
 * Add.
 */
#include "platform/spooler/simulated/PackedPrinterEntries.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

// An entry, in units: what it has (kHas* bits), its attributes (two units), its device mode's
// numbers and names when it has one, then its name, port, driver, comment and location, each that
// it has. A text is its length with two flags (one unit, or two with kLongText) and its units, or,
// with kNarrowText, its bytes two to a unit when every unit of it is below 0x100: the names and
// addresses of printers mostly are, and take half the room then.
enum : char16_t {
    kHasDriver = 0x1,
    kHasComment = 0x2,
    kHasLocation = 0x4,
    kHasDevMode = 0x8,
};

// The length's upper part shares its unit with the flags, so one unit holds lengths up to 16383. A
// text of 70000 units (0x11170) is long: its first unit carries the flags and 1, its second
// 0x1170.
enum : char16_t {
    kLongText = 0x8000,
    kNarrowText = 0x4000,
    kLengthBits = 0x3FFF,
};
// The longest text an entry holds: 2^30 - 1 units.
constexpr std::size_t kMaxText = (std::size_t{kLengthBits} << 16) | 0xFFFF;

// The fields of a device mode besides its two names, as they lie in the entry.
struct DevModeNumbers {
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT fields[12];
    DWORD dmNup;
};
// Positions in an entry advance by whole units, so the struct's size must divide evenly into them.
static_assert(sizeof(DevModeNumbers) % sizeof(char16_t) == 0);
constexpr std::size_t kNumberUnits = sizeof(DevModeNumbers) / sizeof(char16_t);
constexpr std::size_t kDwordUnits = sizeof(DWORD) / sizeof(char16_t);

// Units of a block; a larger entry has a block of its own.
constexpr std::size_t kBlockUnits = 32 * 1024;

// An empty text counts as narrow and takes just its length unit.
bool IsNarrow(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
}

// Must agree exactly with what PutText writes, since Add reserves room by this sum. Six narrow
// characters take 1 + 3 = 4 units, five take 1 + 3 as well, and five with one at or above 0x100
// take 1 + 5 = 6.
std::size_t TextUnits(std::u16string_view text) {
    const std::size_t payload = IsNarrow(text) ? (text.size() + 1) / 2 : text.size();
    return (text.size() <= kLengthBits ? 1 : 2) + payload;
}

// Expects a text of at most kMaxText units, which Add checks beforehand; a longer one would spill
// its length into the flag bits. Returns the position after the text, where the next part goes.
char16_t* PutText(char16_t* at, std::u16string_view text) {
    const bool narrow = IsNarrow(text);
    const char16_t flags = narrow ? kNarrowText : 0;
    if (text.size() <= kLengthBits) {
        *at++ = static_cast<char16_t>(flags | text.size());
    } else {
        *at++ = static_cast<char16_t>(kLongText | flags | (text.size() >> 16));
        *at++ = static_cast<char16_t>(text.size() & 0xFFFF);
    }
    if (!narrow)
        return std::copy(text.begin(), text.end(), at);
    auto* bytes = reinterpret_cast<unsigned char*>(at);
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<unsigned char>(text[i]);
    // An odd count leaves half a unit over: five characters fill bytes 0 to 4, and byte 5 is set
    // to zero.
    if (text.size() % 2 != 0)
        bytes[text.size()] = 0;
    return at + (text.size() + 1) / 2;
}

// The text at `at`, with `at` moved past it: seen where it lies, or widened into `scratch`.
std::u16string_view GetText(const char16_t*& at, std::u16string& scratch) {
    // For a narrow text the result is a view of `scratch`, so it lasts only until that string is
    // changed or destroyed; a wide one points into the block itself.
    const char16_t head = *at++;
    std::size_t length = head & kLengthBits;
    if (head & kLongText)
        length = (length << 16) | *at++;
    if (!(head & kNarrowText)) {
        const std::u16string_view text(at, length);
        at += length;
        return text;
    }
    // Reading the bytes as unsigned keeps 0xE9 at 0x00E9 when widened; a signed char would turn it
    // into 0xFFE9.
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    scratch.assign(bytes, bytes + length);
    at += (length + 1) / 2;
    return scratch;
}

// Moves by the same distance as GetText, without the cost of widening.
void SkipText(const char16_t*& at) {
    const char16_t head = *at++;
    std::size_t length = head & kLengthBits;
    if (head & kLongText)
        length = (length << 16) | *at++;
    at += (head & kNarrowText) ? (length + 1) / 2 : length;
}

// A device mode's name without the zeros that fill its array after it.
std::u16string_view NameIn(const WCHAR (&array)[CCHDEVICENAME]) {
    // Only zeros at the end are cut; one between other characters stays, and a name that fills the
    // array without a terminator keeps its full length. PutName can therefore restore the array
    // exactly.
    std::size_t length = CCHDEVICENAME;
    while (length > 0 && array[length - 1] == u'\0')
        --length;
    return std::u16string_view(array, length);
}

void PutName(std::u16string_view name, WCHAR (&array)[CCHDEVICENAME]) {
    std::fill(std::copy(name.begin(), name.end(), array), array + CCHDEVICENAME, u'\0');
}

static_assert(CCHDEVICENAME == CCHFORMNAME, "both names use NameIn and PutName");

// The position in this table is the slot in DevModeNumbers::fields. NumbersOf and SetNumbers both
// walk it, so the two directions cannot disagree about the order.
constexpr SHORT DEVMODEW::*kFields[] = {
    &DEVMODEW::dmOrientation, &DEVMODEW::dmPaperSize, &DEVMODEW::dmPaperLength,   &DEVMODEW::dmPaperWidth,
    &DEVMODEW::dmScale,       &DEVMODEW::dmCopies,    &DEVMODEW::dmDefaultSource, &DEVMODEW::dmPrintQuality,
    &DEVMODEW::dmColor,       &DEVMODEW::dmDuplex,    &DEVMODEW::dmYResolution,   &DEVMODEW::dmCollate,
};
static_assert(std::size(kFields) == std::size(DevModeNumbers{}.fields));
// A field added to the device mode must be added here too.
static_assert(sizeof(DEVMODEW) == (CCHDEVICENAME + CCHFORMNAME) * sizeof(WCHAR) + sizeof(DevModeNumbers));

DevModeNumbers NumbersOf(const DEVMODEW& devMode) {
    DevModeNumbers numbers{};
    numbers.dmSize = devMode.dmSize;
    numbers.dmDriverExtra = devMode.dmDriverExtra;
    numbers.dmFields = devMode.dmFields;
    for (std::size_t i = 0; i < std::size(kFields); ++i)
        numbers.fields[i] = devMode.*kFields[i];
    numbers.dmNup = devMode.dmNup;
    return numbers;
}

void SetNumbers(const DevModeNumbers& numbers, DEVMODEW& devMode) {
    devMode.dmSize = numbers.dmSize;
    devMode.dmDriverExtra = numbers.dmDriverExtra;
    devMode.dmFields = numbers.dmFields;
    for (std::size_t i = 0; i < std::size(kFields); ++i)
        devMode.*kFields[i] = numbers.fields[i];
    devMode.dmNup = numbers.dmNup;
}

// Expects a name already folded by FoldPrinterName, or names that differ only in folding would get
// different hashes.
std::uint64_t HashOf(std::u16string_view foldedName) {
    return std::hash<std::u16string_view>{}(foldedName);
}

} // namespace

void PackedPrinterEntries::Clear() {
    m_blocks.clear();
    m_blockUsed = m_blockSize = 0;
    m_entries.clear();
    m_byName.clear();
}

char16_t* PackedPrinterEntries::Reserve(std::size_t units) {
    // An entry never spans two blocks. With 32760 of 32768 units used and 20 wanted, the last 8
    // stay unused and a new block begins. A block made for an oversized entry is full at once, so
    // the next entry opens another.
    if (m_blocks.empty() || m_blockSize - m_blockUsed < units) {
        const std::size_t size = std::max(units, kBlockUnits);
        m_blocks.push_back(std::make_unique<char16_t[]>(size));
        m_blockSize = size;
        m_blockUsed = 0;
    }
    char16_t* at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += units;
    return at;
}

void PackedPrinterEntries::Add(const PrinterInfo& info) {
    const DEVMODEW* devMode = info.devMode ? &*info.devMode : nullptr;
    // The sum covers the flags, the attributes and the texts: name `Office` and port `usb1` alone
    // make 1 + 2 + 4 + 3 = 10 units.
    std::size_t units = 1 + kDwordUnits + TextUnits(info.name) + TextUnits(info.port);
    bool tooLong = info.name.size() > kMaxText || info.port.size() > kMaxText;
    for (const auto* text : {&info.driver, &info.comment, &info.location}) {
        units += *text ? TextUnits(**text) : 0;
        tooLong = tooLong || (*text && (*text)->size() > kMaxText);
    }
    // Thrown before anything is reserved or recorded, so a refused printer leaves the stored
    // entries as they were.
    if (tooLong)
        throw std::length_error("a printer's text is longer than an entry holds");
    if (devMode)
        units +=
            kNumberUnits + TextUnits(NameIn(devMode->dmDeviceName)) + TextUnits(NameIn(devMode->dmFormName));

    char16_t* at = Reserve(units);
    m_entries.push_back(at);
    *at++ = static_cast<char16_t>((info.driver ? kHasDriver : 0) | (info.comment ? kHasComment : 0) |
                                  (info.location ? kHasLocation : 0) | (devMode ? kHasDevMode : 0));
    // Copied bytewise because the flag unit before it can leave this place unaligned for a DWORD.
    std::memcpy(at, &info.attributes, sizeof(DWORD));
    at += kDwordUnits;
    if (devMode) {
        const DevModeNumbers numbers = NumbersOf(*devMode);
        std::memcpy(at, &numbers, sizeof numbers);
        at += kNumberUnits;
        at = PutText(at, NameIn(devMode->dmDeviceName));
        at = PutText(at, NameIn(devMode->dmFormName));
    }
    at = PutText(at, info.name);
    at = PutText(at, info.port);
    for (const auto* text : {&info.driver, &info.comment, &info.location})
        if (*text)
            at = PutText(at, **text);
}

void PackedPrinterEntries::Index() {
    m_entries.shrink_to_fit();
    m_byName.clear();
    m_byName.reserve(m_entries.size());
    // The table is rebuilt from scratch, so entries added since the last call become findable
    // here.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byName.push_back(Named{HashOf(FoldPrinterName(Name(i))), i});
    // Equal hashes are ordered by index, so among names that fold alike Find returns the one added
    // first.
    std::sort(m_byName.begin(), m_byName.end(), [](const Named& a, const Named& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
}

DWORD PackedPrinterEntries::Attributes(std::size_t index) const {
    DWORD attributes = 0;
    // The attributes directly follow the flag unit in every entry, so no other part has to be
    // decoded.
    std::memcpy(&attributes, m_entries[index] + 1, sizeof attributes);
    return attributes;
}

std::u16string PackedPrinterEntries::Name(std::size_t index) const {
    const char16_t* at = m_entries[index];
    const bool hasDevMode = (*at & kHasDevMode) != 0;
    at += 1 + kDwordUnits;
    if (hasDevMode) {
        at += kNumberUnits;
        // Passes the device name and the form name, which lie between the numbers and the
        // printer's name.
        SkipText(at);
        SkipText(at);
    }
    std::u16string scratch;
    // Returned as a copy because the view may refer to the local scratch string.
    return std::u16string(GetText(at, scratch));
}

void PackedPrinterEntries::Read(std::size_t index,
                                const std::function<void(const PrinterEntry&)>& use) const {
    const char16_t* at = m_entries[index];
    const char16_t has = *at++;
    PrinterEntry entry;
    std::memcpy(&entry.attributes, at, sizeof(DWORD));
    at += kDwordUnits;
    // One string for each text of the entry, as all five views must hold at the same time when
    // `use` runs.
    std::u16string scratch[5];
    DEVMODEW devMode{};
    if (has & kHasDevMode) {
        DevModeNumbers numbers;
        std::memcpy(&numbers, at, sizeof numbers);
        at += kNumberUnits;
        SetNumbers(numbers, devMode);
        // Both names can share a scratch string, and the printer's name can reuse it, because
        // PutName copies the characters out first.
        PutName(GetText(at, scratch[0]), devMode.dmDeviceName);
        PutName(GetText(at, scratch[0]), devMode.dmFormName);
        entry.devMode = &devMode;
    }
    entry.name = GetText(at, scratch[0]);
    entry.port = GetText(at, scratch[1]);
    if (has & kHasDriver)
        entry.driver = GetText(at, scratch[2]);
    if (has & kHasComment)
        entry.comment = GetText(at, scratch[3]);
    if (has & kHasLocation)
        entry.location = GetText(at, scratch[4]);
    // The entry's device mode, and its narrow texts, live in this function's locals, so `use` must
    // copy whatever it wants to keep.
    use(entry);
}

std::size_t PackedPrinterEntries::Find(std::u16string_view name) const {
    const std::u16string folded = FoldPrinterName(name);
    const std::uint64_t hash = HashOf(folded);
    auto it = std::lower_bound(m_byName.begin(), m_byName.end(), hash,
                               [](const Named& named, std::uint64_t wanted) { return named.hash < wanted; });
    // Different names can share a hash, so each candidate's folded name is compared before its
    // index is returned.
    for (; it != m_byName.end() && it->hash == hash; ++it)
        if (FoldPrinterName(Name(it->index)) == folded)
            return it->index;
    return kNone;
}

} // namespace platform
