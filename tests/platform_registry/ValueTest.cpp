// Values: types, names, enumeration, buffer sizes, key information.
#include "tests/platform_registry/RegistryFixture.h"

#include <cstring>
#include <ctime>

namespace registry_test {
namespace {

// The bytes are copied as they lie in memory, so numbers keep the byte order of the machine.
std::vector<BYTE> Bytes(const void* data, std::size_t size) {
    const auto* begin = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(begin, begin + size);
}

// No terminator is added. A caller that wants one passes a view whose length counts it, as the
// tables and checks below do.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    return Bytes(text.data(), text.size() * 2);
}

TEST_F(RegistryTest, EveryValueTypeRoundTripsWithItsNumber) {
    const DWORD dword = 0xFFFFFFFFu;
    const BYTE bigEndian[] = {0x12, 0x34, 0x56, 0x78};
    const ULONGLONG qword = 0x0123456789ABCDEFull;
    // The data is far larger than the other cases, and its pattern is the low byte of i * 7: index
    // 37 gives 259, stored as 3. Neighbouring bytes differ, so a shifted or cut piece does not
    // compare equal.
    std::vector<BYTE> large(100000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<BYTE>(i * 7);
    // The number is written out beside the named constant, and the read is checked against the
    // number, so a constant with a wrong value is caught. Explicit lengths count terminators: the
    // first text has 6 plain units, 2 for the surrogate pair and 1 terminator, which makes 9. The
    // multi text is 3 + 1 + 3 + 1 + 1, also 9.
    const struct {
        const char16_t* name;
        DWORD type;
        DWORD number;
        std::vector<BYTE> data;
    } cases[] = {
        {u"none", REG_NONE, 0, {}},
        {u"sz", REG_SZ, 1, TextBytes(std::u16string_view(u"H\u00e9llo \U0001F5A8", 9))},
        {u"expand", REG_EXPAND_SZ, 2, TextBytes(std::u16string_view(u"%WinDir%\\Temp", 14))},
        {u"binary", REG_BINARY, 3, {0x00, 0xFF, 0x00, 0x7F, 0x80}},
        {u"empty binary", REG_BINARY, 3, {}},
        {u"large binary", REG_BINARY, 3, large},
        {u"dword", REG_DWORD, 4, Bytes(&dword, 4)},
        {u"dword big endian", REG_DWORD_BIG_ENDIAN, 5, Bytes(bigEndian, 4)},
        {u"link", REG_LINK, 6, TextBytes(u"\\Registry\\Machine\\Other")},
        {u"multi", REG_MULTI_SZ, 7, TextBytes(std::u16string_view(u"one\0two\0\0", 9))},
        {u"qword", REG_QWORD, 11, Bytes(&qword, 8)},
        {u"sz without terminator", REG_SZ, 1, TextBytes(u"abc")},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Types");
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseHiveConnections(); // read back from the file, not from anything cached

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Types", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The starting value is none of the types in the table, so a read that does not set the
        // type is noticed.
        DWORD type = 0xDEAD;
        std::vector<BYTE> data;
        ASSERT_EQ(Read(key, c.name, type, data), ERROR_SUCCESS);
        EXPECT_EQ(type, c.number);
        // Data comes back byte for byte. Text stored without a terminator stays at 6 bytes, and an
        // empty value stays empty.
        EXPECT_EQ(data, c.data);
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, WritingAgainReplacesTypeAndData) {
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(SetText(key, u"v", u"a long text value"), ERROR_SUCCESS);
    // The new value has another type and is much shorter, so leftovers of the old text would show.
    ASSERT_EQ(SetDword(key, u"v", 9), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(key, u"v"), 9u);
    // The default value has the empty name, reached with null or "".
    ASSERT_EQ(SetText(key, nullptr, u"default"), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    // The value was written under a null name and is read under the empty one, so both must lead
    // to the same entry. The expected 8 units are 7 letters and the terminator.
    ASSERT_EQ(Read(key, u"", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, TextBytes(std::u16string_view(u"default", 8)));
    RegCloseKey(key);
}

TEST_F(RegistryTest, BadValueDataIsRefusedAndChangesNothing) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    // The array is longer than the largest size in the table, so each refusal comes from the
    // stated size and not from a lack of bytes.
    const BYTE bytes[16] = {};
    // Number types must have their exact size: 3 and 8 are both wrong for a 4-byte type. Text must
    // be whole UTF-16 units, so the odd sizes 3 and 5 are refused.
    const struct {
        DWORD type;
        const BYTE* data;
        DWORD size;
        LONG expected;
    } cases[] = {
        {REG_DWORD, bytes, 3, ERROR_INVALID_DATA},
        {REG_DWORD, bytes, 8, ERROR_INVALID_DATA},
        {REG_DWORD_BIG_ENDIAN, bytes, 2, ERROR_INVALID_DATA},
        {REG_QWORD, bytes, 4, ERROR_INVALID_DATA},
        {REG_SZ, bytes, 3, ERROR_INVALID_DATA},
        {REG_MULTI_SZ, bytes, 5, ERROR_INVALID_DATA},
        {REG_SZ, nullptr, 2, ERROR_INVALID_DATA}, // a null text with a size
        {8, bytes, 4, ERROR_INVALID_PARAMETER},   // not a type this registry stores
        {12, bytes, 4, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Each attempt aims at the value that already holds 1, so a write that stored anything
        // before failing would change what is read after the loop.
        EXPECT_EQ(RegSetValueExW(key, u"v", 0, c.type, c.data, c.size), c.expected);
    }
    EXPECT_EQ(ReadDword(key, u"v"), 1u);
    // A value name may have up to 16383 units, and this one is longer by one.
    const std::u16string tooLong(16384, u'n');
    EXPECT_EQ(SetDword(key, tooLong.c_str(), 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"v"});
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane");
    ASSERT_EQ(SetDword(key, u"LogLevel", 1), ERROR_SUCCESS);
    // The second spelling finds the existing value and replaces its data, but the name shown later
    // is still the first one.
    ASSERT_EQ(SetDword(key, u"LOGLEVEL", 2), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(key, u"loglevel"), 2u);
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"LogLevel"});
    // Only ASCII letters fold: these are two names.
    ASSERT_EQ(SetDword(key, u"\u00c4", 3), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"\u00e4", 4), ERROR_SUCCESS);
    // If these letters folded together, the second write would have replaced the 3 with a 4.
    EXPECT_EQ(ReadDword(key, u"\u00c4"), 3u);
    EXPECT_EQ(RegDeleteValueW(key, u"logLEVEL"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"\u00c4", u"\u00e4"}));
    RegCloseKey(key);

    HKEY same = nullptr;
    DWORD disposition = 0;
    // Each part of the path is matched without regard to case, so no second "software" key appears
    // and the disposition says that the key was opened.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\CORVANE", 0, nullptr, 0, KEY_READ, nullptr,
                              &same, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(same);
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"SOFTWARE"});
}

TEST_F(RegistryTest, ValuesEnumerateInFirstWriteOrderAndSubkeysByName) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Order");
    for (const char16_t* name : {u"zeta", u"Alpha", u"mid", u"beta"})
        ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"ZETA", 2), ERROR_SUCCESS); // rewriting keeps the place
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid", u"beta"}));

    for (const char16_t* name : {u"gamma", u"Beta", u"alpha", u"Delta"}) {
        HKEY sub = Create(key, name);
        RegCloseKey(sub);
    }
    // The order ignores case. By plain character codes the capitals would lead, giving Beta,
    // Delta, alpha, gamma.
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"alpha", u"Beta", u"Delta", u"gamma"}));

    char16_t name[32];
    // The length is both input and output: it gives the room in the buffer and receives the size
    // of the name. It must be set again before each call, or a short name would shrink the room
    // for the next.
    DWORD length = 32;
    // Four entries use indexes 0 to 3, so 4 is the first one past the end, for values and subkeys
    // alike.
    EXPECT_EQ(RegEnumValueW(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    length = 32;
    EXPECT_EQ(RegEnumKeyExW(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    length = 32;
    // The largest index must also read as past the end and not wrap round or turn negative.
    EXPECT_EQ(RegEnumValueW(key, 0xFFFFFFFFu, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // Any index may be asked for, in any order.
    length = 32;
    ASSERT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"mid");
    length = 32;
    // The subkeys are asked for backwards, last before second, so a walk that can only step
    // forward would give a wrong name.
    ASSERT_EQ(RegEnumKeyExW(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"gamma");
    length = 32;
    ASSERT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Beta");
    RegCloseKey(key);
    // The roots themselves can be walked too; a root of a hive not yet written is empty.
    EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Order"});
    EXPECT_TRUE(SubkeyNames(HKEY_LOCAL_MACHINE).empty());
    EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE).empty());
}

TEST_F(RegistryTest, EnumerationFollowsChangesMadeBetweenCalls) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Walk");
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
        ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    char16_t name[8];
    DWORD length = 8;
    // Two calls in a row look like the start of a walk, after which the registry might remember
    // its place. The deletion below makes such a place out of date.
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    length = 8;
    ASSERT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"b");
    // Deleting "a" moves every later value one place down: index 2 is now "d".
    ASSERT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
    length = 8;
    // The values left are b, c and d. A walk that simply went on from "b" would return "c" here.
    ASSERT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"d");

    // The same through a second handle: a change made elsewhere is seen too.
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Walk", 0, KEY_ALL_ACCESS, &other), ERROR_SUCCESS);
    length = 8;
    // The first answer through this handle is that there are no subkeys. It must not be remembered
    // once keys are created through the other handle.
    ASSERT_EQ(RegEnumKeyExW(other, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    for (const char16_t* sub : {u"k1", u"k3"})
        RegCloseKey(Create(key, sub));
    length = 8;
    ASSERT_EQ(RegEnumKeyExW(other, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"k1");
    // The new name sorts between the two existing ones, so index 1 changes from k3 to k2.
    RegCloseKey(Create(key, u"k2"));
    length = 8;
    ASSERT_EQ(RegEnumKeyExW(other, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"k2");
    RegCloseKey(other);
    RegCloseKey(key);
}

TEST_F(RegistryTest, SmallBuffersGetMoreDataWithTheNeededSizeAndStayUntouched) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Sizes");
    const std::u16string text = u"twelve units";
    ASSERT_EQ(SetText(key, u"LongerName", text), ERROR_SUCCESS);
    RegCloseKey(Create(key, u"SubkeyName"));
    // The text has 12 units, and with the terminator that is 13 units or 26 bytes.
    const DWORD textBytes = static_cast<DWORD>((text.size() + 1) * 2);

    // Query: too small, exact, and size only.
    BYTE buffer[64];
    // The fill pattern makes every byte written by a refused call visible.
    std::memset(buffer, 0xAB, sizeof buffer);
    // One byte too few, the tightest case that must still be refused.
    DWORD size = textBytes - 1;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"LongerName", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, textBytes);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    for (BYTE b : buffer)
        ASSERT_EQ(b, 0xAB);
    // The failed call left the needed 26 in the size, and that is what this retry passes on.
    EXPECT_EQ(RegQueryValueExW(key, u"LongerName", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), text);
    // Index 26 is the first byte past the text and its terminator, and must still hold the
    // pattern.
    EXPECT_EQ(buffer[textBytes], 0xAB);
    size = 0;
    // Without a buffer the call is a question about the size, so it succeeds even though the size
    // passed in is 0.
    EXPECT_EQ(RegQueryValueExW(key, u"LongerName", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, textBytes);
    // A buffer without a size gives the call no way to know how much room there is.
    EXPECT_EQ(RegQueryValueExW(key, u"LongerName", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);

    // Enumerating values: a name that does not fit its terminator, then data that does not fit.
    char16_t name[16];
    std::fill(std::begin(name), std::end(name), u'#');
    DWORD length = 10; // "LongerName" is 10 units: no room for the terminator
    size = sizeof buffer;
    // The data buffer is large enough here, but the name alone makes the call fail. Both sizes are
    // reported all the same, and neither buffer is written.
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(size, textBytes);
    EXPECT_EQ(name[0], u'#');
    // Now the name fits and only the data does not. The name must still stay out of its buffer, so
    // that a refused call delivers nothing by halves.
    length = 11;
    size = 4;
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, textBytes);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(name[0], u'#');
    size = textBytes;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    // On success the length leaves out the terminator, 10, while the refused call asked for 11
    // with it.
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::u16string(name), u"LongerName");
    // The name fills indexes 0 to 9 and its terminator index 10, so index 11 is the first that
    // must be untouched.
    EXPECT_EQ(name[11], u'#');

    // Enumerating subkeys, and the class buffer.
    std::fill(std::begin(name), std::end(name), u'#');
    length = 5;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(name[0], u'#');
    char16_t keyClass[4] = {u'#', u'#', u'#', u'#'};
    // Even an empty class needs one unit for its terminator, so a size of 0 is too small and
    // refuses the whole call although the name fits.
    DWORD classLength = 0;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, keyClass, &classLength, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(keyClass[0], u'#');
    classLength = 4;
    FILETIME written{};
    ASSERT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, keyClass, &classLength, &written), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"SubkeyName");
    // The key has no class: the length is 0 and the buffer holds just the terminator.
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(keyClass[0], u'\0');
    // The upper half of the time is nonzero for any present-day date, so this shows that the time
    // was filled in.
    EXPECT_NE(written.dwHighDateTime, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryInfoGivesCountsAndLongestSizes) {
    // A root of a hive not written yet: empty.
    DWORD subkeys = 99, values = 99, maxSubkey = 99, maxName = 99, maxData = 99;
    ASSERT_EQ(RegQueryInfoKeyW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr,
                               &values, &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys + maxSubkey + values + maxName + maxData, 0u);

    // This turns Unix seconds into FILETIME units: 11644473600 seconds lie between 1601 and 1970,
    // and each second has 10000000 steps of 100 ns. Two seconds are taken off because time() drops
    // the fraction and the clocks need not agree exactly.
    const std::int64_t before =
        (static_cast<std::int64_t>(std::time(nullptr)) + 11644473600LL - 2) * 10000000LL;
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Info");
    for (const char16_t* name : {u"a", u"ab", u"\U0001F5A8x"}) // the last is 3 UTF-16 units
        RegCloseKey(Create(key, name));
    ASSERT_EQ(SetDword(key, u"short", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"the longest name", u"x"), ERROR_SUCCESS);
    const BYTE blob[300] = {};
    ASSERT_EQ(RegSetValueExW(key, u"\u00e9", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

    FILETIME written{};
    DWORD classLength = 5, maxClass = 5, security = 5;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, &classLength, nullptr, &subkeys, &maxSubkey, &maxClass, &values,
                               &maxName, &maxData, &security, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    // The longest subkey name is the surrogate pair followed by x, counted as 3 units and not as 2
    // characters.
    EXPECT_EQ(maxSubkey, 3u);
    EXPECT_EQ(values, 3u);
    // "the longest name" has 16 units without a terminator. The largest data belongs to another
    // value, so the two maxima are found independently.
    EXPECT_EQ(maxName, 16u);
    EXPECT_EQ(maxData, 300u);
    EXPECT_EQ(classLength + maxClass + security, 0u);
    const std::int64_t stamp =
        (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    EXPECT_GE(stamp, before);

    ASSERT_EQ(RegDeleteValueW(key, u"\u00c9"), ERROR_FILE_NOT_FOUND); // not an ASCII letter: no folding
    ASSERT_EQ(RegDeleteValueW(key, u"\u00e9"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u);
    // With the 300 bytes gone the maximum has to fall. Both values left take 4 bytes: the number,
    // and one letter with its terminator.
    EXPECT_EQ(maxData, 4u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingValues) {
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(SetDword(key, u"keep", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"drop", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"DROP"), ERROR_SUCCESS);
    // The value was already deleted under another spelling, so the name is now unknown in any
    // case.
    EXPECT_EQ(RegDeleteValueW(key, u"drop"), ERROR_FILE_NOT_FOUND);
    // Null means the default value, which was never set on this key.
    EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_FILE_NOT_FOUND);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Read(key, u"drop", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"keep"});
    RegCloseKey(key);
}

TEST_F(RegistryTest, FlushSucceedsOnWrittenAndUnwrittenHives) {
    // Nothing has been written yet, so there is nothing to make durable, and that counts as
    // success.
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace
} // namespace registry_test
