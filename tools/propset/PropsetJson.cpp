#include "tools/propset/PropsetJson.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/PropertyVisitor.h"
#include "platform/text/Base64.h"
#include "platform/text/Utf.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

using nlohmann::ordered_json;
using PropertySets::PropertySet;

namespace {

// Names and PT_STRING values are narrow texts of the ANSI code page; JSON text is UTF-8. (The two are
// the same on unix, where the ANSI code page is UTF-8.)
std::string JsonText(std::string_view ansi) {
    // Converting back and comparing shows whether the widening lost anything; if the bytes differ,
    // the UTF-8 form would hide the damage.
    const std::u16string wide = platform::AnsiToWide(ansi);
    // Bytes that are no text of the code page stay as they are, for the JSON writer to replace.
    return platform::WideToAnsi(wide) == ansi ? platform::Utf16ToUtf8(wide) : std::string(ansi);
}

std::string AnsiText(std::string_view utf8) {
    return platform::WideToAnsi(platform::Utf8ToUtf16(utf8));
}

// Builds the members of one JSON object from the entries of one set.
class JsonBuilder : public PropertySets::IPropertyVisitor {
public:
    explicit JsonBuilder(ordered_json& object) : m_object(object) {}

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        Add(name, "PT_BINARY", platform::EncodeBase64(std::span<const std::uint8_t>(data, length)));
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        Add(name, preserveSpace ? "PT_WSTRING_PRESERVE" : "PT_WSTRING", platform::Utf16ToUtf8(text));
    }
    void VisitString(const char* name, const char* text) override { Add(name, "PT_STRING", JsonText(text)); }
    void VisitUInt64(const char* name, std::uint64_t value) override { Add(name, "PT_UINT64", value); }
    void VisitInt32(const char* name, std::int32_t value) override { Add(name, "PT_INT32", value); }
    void VisitUInt32(const char* name, std::uint32_t value) override { Add(name, "PT_UINT32", value); }
    void VisitSet(const char* name, PropertySet& child) override {
        Add(name, "PT_SET", child.IsValid() ? SetToJson(child) : ordered_json(nullptr));
    }

private:
    void Add(const char* name, const char* type, ordered_json value) {
        ordered_json entry = ordered_json::object();
        entry["type"] = type;
        entry["value"] = std::move(value);
        // A set's names are unique: appending spares the walk over the members that [] would make.
        m_object.get_ref<ordered_json::object_t&>().emplace_back(JsonText(name), std::move(entry));
    }

    // Must be a JSON object already, as SetToJson makes it, because Add reaches for its member
    // list directly.
    ordered_json& m_object;
};

// Reads one JSON object of entries into a set, child sets down to `maxLevels` levels below it; deeper
// ones are left out and counted. The walk keeps its own stack of open sets, so that no nesting
// reaches the limits of the thread's stack.
class SetReader {
public:
    explicit SetReader(std::size_t maxLevels) : m_maxLevels(maxLevels) {}

    PropertySet Read(const ordered_json& json, std::size_t& leftOut) {
        leftOut = 0;
        PropertySet top = Open(json);
        while (!m_open.empty()) {
            OpenSet& open = m_open.back();
            if (open.next == open.object->end()) {
                m_open.pop_back();
                continue;
            }
            const auto member = open.next++;
            m_place = open.place;
            PropertySet set = open.set; // `open` moves when a child set is opened
            ReadEntry(set, member.key(), member.value(), leftOut);
        }
        return top;
    }

private:
    // A set being read: its JSON object, the next member to read, and the place it stands.
    struct OpenSet {
        const ordered_json* object;
        ordered_json::const_iterator next;
        PropertySet set;
        std::string place;
    };

    // Starts reading a set from its object, at m_place.
    PropertySet Open(const ordered_json& json) {
        if (!json.is_object())
            throw PropsetJsonError(Where() + "a set must be a JSON object of entries, not " +
                                   json.type_name());
        // The container exists even without entries, so that {} stays an empty set and null a set
        // entry without a set.
        PropertySet set(PropertySets::CreatePropertySet());
        m_open.push_back(OpenSet{&json, json.begin(), set, m_place});
        return set;
    }

    std::string Where() const { return m_place.empty() ? std::string() : "entry \"" + m_place + "\": "; }

    [[noreturn]] void Fail(const std::string& message) const { throw PropsetJsonError(Where() + message); }

    void ReadEntry(PropertySet& set, const std::string& name, const ordered_json& entry,
                   std::size_t& leftOut) {
        if (name.find('\0') != std::string::npos)
            Fail("a name cannot hold a NUL character"); // placed by the enclosing set
        m_place = m_place.empty() ? name : m_place + "/" + name;
        if (!entry.is_object())
            Fail("an entry must be an object {\"type\": ..., \"value\": ...}");
        for (const auto& member : entry.items())
            if (member.key() != "type" && member.key() != "value")
                Fail("unexpected member \"" + member.key() + "\"");
        const auto type = entry.find("type");
        if (type == entry.end() || !type->is_string())
            Fail("\"type\" must be one of PT_SET, PT_UINT32, PT_INT32, PT_UINT64, PT_STRING, PT_WSTRING, "
                 "PT_BINARY, PT_WSTRING_PRESERVE");
        const auto value = entry.find("value");
        if (value == entry.end())
            Fail("the entry has no \"value\"");
        const std::string typeName = type->get<std::string>();
        if (typeName != "PT_SET") {
            Store(set, AnsiText(name).c_str(), typeName, *value);
            return;
        }
        // m_open holds the top set and the sets around this entry: its set is that many levels down.
        if (m_open.size() > m_maxLevels) {
            ++leftOut;
            return;
        }
        if (value->is_null()) {
            set.SetSet(AnsiText(name).c_str(), PropertySet());
            return;
        }
        // Stored at once and filled while it is open: the entry shares the set.
        PropertySet child = Open(*value);
        set.SetSet(AnsiText(name).c_str(), child);
    }

    void Store(PropertySet& set, const char* name, const std::string& typeName, const ordered_json& value) {
        if (typeName == "PT_UINT32") {
            set.Set(name,
                    static_cast<std::uint32_t>(Integer(value, 0, std::numeric_limits<std::uint32_t>::max())));
        } else if (typeName == "PT_INT32") {
            set.Set(name, static_cast<std::int32_t>(SignedInteger(value)));
        } else if (typeName == "PT_UINT64") {
            set.Set(name, Integer(value, 0, std::numeric_limits<std::uint64_t>::max()));
        } else if (typeName == "PT_STRING") {
            set.Set(name, AnsiText(Text(value)).c_str());
        } else if (typeName == "PT_WSTRING" || typeName == "PT_WSTRING_PRESERVE") {
            const std::u16string text = platform::Utf8ToUtf16(Text(value));
            PropertySets::SetWString(set.Get(), name, text.c_str(), typeName == "PT_WSTRING_PRESERVE");
        } else if (typeName == "PT_BINARY") {
            std::vector<std::uint8_t> bytes;
            if (!platform::DecodeBase64(Text(value), bytes))
                Fail("\"value\" must be base64 text (standard alphabet, \"=\" padding)");
            if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
                Fail("a byte string holds at most 4294967295 bytes");
            set.SetBinary(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        } else {
            Fail("unknown type \"" + typeName + "\"");
        }
    }

    std::uint64_t Integer(const ordered_json& value, std::uint64_t low, std::uint64_t high) const {
        // nlohmann keeps every non-negative integer as unsigned and only negative ones as signed.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() < low ||
            value.get<std::uint64_t>() > high)
            Fail("\"value\" must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
        return value.get<std::uint64_t>();
    }

    std::int64_t SignedInteger(const ordered_json& value) const {
        constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
        // The two signs need separate tests. Read as signed, 18446744073709551615 would turn into
        // -1 and pass as a small number, so unsigned values are compared as unsigned.
        // is_number_integer also holds for unsigned values, hence the extra test in the second
        // branch.
        const bool inRange =
            (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t{high}) ||
            (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= low &&
             value.get<std::int64_t>() <= high);
        if (!inRange)
            Fail("\"value\" must be an integer from -2147483648 to 2147483647");
        return value.get<std::int64_t>();
    }

    std::string Text(const ordered_json& value) const {
        if (!value.is_string())
            Fail("\"value\" must be a string");
        std::string text = value.get<std::string>();
        // Texts are stored through c_str(), which would end them at the first NUL: a, NUL, b would
        // become just a.
        if (text.find('\0') != std::string::npos)
            Fail("a text cannot hold a NUL character");
        return text;
    }

    std::size_t m_maxLevels;
    std::vector<OpenSet> m_open;
    std::string m_place; // of the entry being read
};

// Builds the document from the parser's events as ordered_json's own parse does, except that an
// object with many members finds a repeated name through an index instead of a walk.
class OrderedDocumentBuilder {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    // The document is built inside `root`, which must stay alive and in place while the parser
    // runs, because the open containers point into it.
    explicit OrderedDocumentBuilder(ordered_json& root) : m_root(root) {}

    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(number_integer_t value) { return Put(value); }
    bool number_unsigned(number_unsigned_t value) { return Put(value); }
    bool number_float(number_float_t value, const string_t& /*text*/) { return Put(value); }
    bool string(string_t& value) { return Put(std::move(value)); }
    bool binary(binary_t& value) { return Put(ordered_json(std::move(value))); }

    bool start_object(std::size_t /*count*/) { return Open(ordered_json::value_t::object); }
    bool start_array(std::size_t /*count*/) { return Open(ordered_json::value_t::array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    // Runs before the value of the member arrives and leaves m_member on the slot that Place will
    // fill. A new name gets a null value until then.
    bool key(string_t& name) {
        Container& object = m_open.back();
        auto& members = object.value->get_ref<ordered_json::object_t&>();
        const std::size_t found = object.Find(members, name);
        if (found < members.size()) {
            m_member = &members.begin()[static_cast<std::ptrdiff_t>(found)]
                            .second; // the later value replaces the earlier one in its place
            return true;
        }
        members.emplace_back(name, nullptr);
        object.Indexed(members, members.size() - 1);
        m_member = &members.back().second;
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
        // The template parameter keeps the exact exception type, so the caller catches what the
        // library's own parse would throw.
        throw error;
    }

private:
    // An open object or array. Objects of more than a few members index their names.
    struct Container {
        // Up to 16 members a walk over the names is used and no index exists. Adding the 17th
        // builds the index for all 17, and later names are added one by one.
        static constexpr std::size_t kIndexFrom = 16;
        ordered_json* value;
        // Holds positions, not pointers, because the member list may move in memory as it grows.
        std::unordered_map<std::string, std::size_t> index;

        std::size_t Find(const ordered_json::object_t& members, const std::string& name) const {
            if (members.size() <= kIndexFrom) {
                // Positions are reached through begin() because [] on this object type takes a
                // member name.
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (members.begin()[static_cast<std::ptrdiff_t>(i)].first == name)
                        return i;
                return members.size();
            }
            const auto position = index.find(name);
            return position == index.end() ? members.size() : position->second;
        }
        void Indexed(const ordered_json::object_t& members, std::size_t added) {
            if (members.size() <= kIndexFrom)
                return;
            // An empty index at this size means that the limit was just passed, so the earlier
            // members must be entered too, or Find would miss them and let a repeated name in
            // twice.
            if (index.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    index.emplace(members.begin()[static_cast<std::ptrdiff_t>(i)].first, i);
            } else {
                index.emplace(members.back().first, added);
            }
        }
    };

    // Places a value: the document itself, the next element of an array, or the member just named.
    ordered_json& Place(ordered_json&& value) {
        // Returns the value at its final address, which Open keeps for the container's own
        // contents. That address holds while the container is open, since its parent receives
        // nothing until it closes.
        if (m_open.empty()) {
            m_root = std::move(value);
            return m_root;
        }
        ordered_json& container = *m_open.back().value;
        if (container.is_array()) {
            auto& elements = container.get_ref<ordered_json::array_t&>();
            elements.push_back(std::move(value));
            return elements.back();
        }
        *m_member = std::move(value);
        return *m_member;
    }
    bool Put(ordered_json&& value) {
        Place(std::move(value));
        return true;
    }
    bool Open(ordered_json::value_t type) {
        // Place runs before the push, so the new container goes into its parent and not into
        // itself.
        m_open.push_back(Container{&Place(ordered_json(type)), {}});
        return true;
    }
    bool Close() {
        m_open.pop_back();
        return true;
    }

    ordered_json& m_root;
    std::vector<Container> m_open;
    // Valid from a key to its value. A nested object overwrites it, which does no harm because the
    // outer object's next value is preceded by a new key.
    ordered_json* m_member = nullptr;
};

} // namespace

ordered_json ParseOrderedJson(const std::string& text) {
    ordered_json document;
    OrderedDocumentBuilder builder(document);
    // The returned bool can be left unread: the handlers return true, and a parse error leaves by
    // exception.
    ordered_json::sax_parse(text, &builder);
    return document;
}

ordered_json SetToJson(const PropertySet& set) {
    ordered_json object = ordered_json::object();
    JsonBuilder builder(object);
    set.Accept(builder);
    return object;
}

PropertySet SetFromJson(const ordered_json& json, std::size_t& leftOut) {
    return SetReader(kJsonMaxSetLevels).Read(json, leftOut);
}

PropertySet SetFromJson(const ordered_json& json) {
    std::size_t leftOut = 0;
    return SetFromJson(json, leftOut);
}

std::string TooDeepSetsWarning(const std::string& file, std::size_t count, std::size_t levels) {
    return "propset: warning: " + file + ": " + std::to_string(count) + " set(s) nested more than " +
           std::to_string(levels) + " levels below the top set left out\n";
}
