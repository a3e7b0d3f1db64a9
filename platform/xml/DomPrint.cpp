/*
 * Streams a node's XML text to a sink as escaped UTF-8, without building the whole text in memory.
 * PrintNode makes one Printer per call, which walks each subtree in document order: Start writes
 * what comes before a node's children, and End writes the closing tag once they are done. Values
 * pass through Value, whose byte tables pick out the bytes that need work and let the rest go out
 * in long runs. Output must depend on the tree alone, because SerializeNode prints twice and sizes
 * its string from the first pass.
 */
#include "platform/xml/DomPrint.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::xml::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

enum class Context { Text, Attribute, Markup };

// What a byte of a value needs in each context: nothing, a character reference or entity, or a
// closer look (control characters, and 0xEF, which starts U+FFFE and U+FFFF).
enum Need : std::uint8_t { kPlain = 0, kLook = 1 };

// Marks the bytes at which Value must stop. Each marked byte except 0xEF needs its own case in
// Value's switch, or it is replaced as a control character.
constexpr std::array<std::uint8_t, 256> MakeTable(Context context) {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = kLook;
    table[0xEF] = kLook;
    if (context == Context::Text) {
        table['\t'] = table['\n'] = kPlain;
        table['&'] = table['<'] = table['>'] = kLook;
    } else if (context == Context::Attribute) {
        table['&'] = table['<'] = table['"'] = kLook;
    } else {
        // "&" and "<" stay plain here: this text already includes its delimiters, and readers
        // expand no references inside comments or CDATA.
        table['\t'] = table['\n'] = table['\r'] = kPlain;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kTextTable = MakeTable(Context::Text);
constexpr std::array<std::uint8_t, 256> kAttributeTable = MakeTable(Context::Attribute);
constexpr std::array<std::uint8_t, 256> kMarkupTable = MakeTable(Context::Markup);

// Expects p at a 0xEF byte. U+FFFE is EF BF BE and U+FFFF is EF BF BF, while U+FFFD (EF BF BD)
// passes. With fewer than three bytes left the answer is false, so nothing beyond end is read.
bool IsNonCharacterAt(const char* p, const char* end) {
    return end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
           static_cast<unsigned char>(p[2]) >= 0xBE;
}

class Printer {
public:
    explicit Printer(TextSink& sink) : m_sink(sink) {}

    std::size_t Replaced() const { return m_replaced; }

    void Subtree(pugi::xml_node root) {
        // Document order without recursion: documents may nest deeper than the stack allows.
        pugi::xml_node node = root;
        for (;;) {
            if (Start(node)) {
                node = node.first_child();
                continue;
            }
            // Climbs out of finished elements, closing each. The root test comes first, so the
            // root's own siblings are not visited. For <a><b/>x</a>, the walk starts a, b and x,
            // then climbs to a, closes it and stops.
            while (node != root && !node.next_sibling()) {
                node = node.parent();
                End(node);
            }
            if (node == root)
                return;
            node = node.next_sibling();
        }
    }

private:
    void Put(std::string_view text) { m_sink.Write(text.data(), text.size()); }

    // Writes a value, escaped for its context, with characters XML cannot hold as U+FFFD.
    void Value(std::string_view value, Context context) {
        const auto& table = context == Context::Text        ? kTextTable
                            : context == Context::Attribute ? kAttributeTable
                                                            : kMarkupTable;
        const char* p = value.data();
        const char* const end = p + value.size();
        while (p != end) {
            const char* const run = p;
            // An ordinary character starting with 0xEF, such as U+FF01 (EF BC 81), stays in the
            // run. Runs therefore break only at whole characters, as TextSink requires.
            while (p != end && (table[static_cast<unsigned char>(*p)] == kPlain ||
                                (static_cast<unsigned char>(*p) == 0xEF && !IsNonCharacterAt(p, end))))
                ++p;
            if (p != run)
                Put({run, static_cast<std::size_t>(p - run)});
            if (p == end)
                return;
            const char c = *p;
            if (static_cast<unsigned char>(c) == 0xEF) {
                Replace();
                p += 3;
                continue;
            }
            ++p;
            switch (c) {
            case '&':
                Put("&amp;");
                break;
            case '<':
                Put("&lt;");
                break;
            case '>':
                Put("&gt;");
                break;
            case '"':
                Put("&quot;");
                break;
            // Tab and line feed get here only from attribute values, where a reader would turn the
            // bare characters into spaces.
            case '\t':
                Put("&#09;");
                break;
            case '\n':
                Put("&#10;");
                break;
            case '\r':
                Put("&#13;"); // as it stands, a reader would make it a line feed
                break;
            default:
                Replace(); // a control character
                break;
            }
        }
    }

    void Replace() {
        // Counted once per character: U+FFFF adds one, not three.
        Put(kReplacement);
        ++m_replaced;
    }

    // Writes the node, or for an element with children only its start tag; true in that case.
    bool Start(pugi::xml_node node) {
        switch (node.type()) {
        case pugi::node_element:
            Put("<");
            Put(node.name());
            for (pugi::xml_attribute attribute : node.attributes()) {
                Put(" ");
                Put(attribute.name());
                Put("=\"");
                Value(attribute.value(), Context::Attribute);
                Put("\"");
            }
            // Returning true promises a child to descend to, so the walk calls End exactly once
            // for this start tag.
            if (node.first_child()) {
                Put(">");
                return true;
            }
            Put("/>");
            return false;
        case pugi::node_pcdata:
            Value(node.value(), Context::Text);
            return false;
        default:
            // Comments, CDATA sections and processing instructions: pugixml's own form, which keeps
            // them intact, with the characters XML cannot hold replaced.
            m_markup.clear();
            // Collected in full before Value sees it, since the writer may be called several times
            // and a character has to be examined whole.
            node.print(m_markupWriter, "", pugi::format_raw | pugi::format_no_declaration,
                       pugi::encoding_utf8);
            Value(m_markup, Context::Markup);
            return false;
        }
    }

    void End(pugi::xml_node element) {
        Put("</");
        Put(element.name());
        Put(">");
    }

    class StringWriter final : public pugi::xml_writer {
    public:
        explicit StringWriter(std::string& text) : m_text(text) {}
        void write(const void* data, size_t size) override {
            m_text.append(static_cast<const char*>(data), size);
        }

    private:
        std::string& m_text;
    };

    TextSink& m_sink;
    std::size_t m_replaced = 0;
    std::string m_markup;
    // Bound to this object's m_markup; a copied Printer would still write into the original's
    // buffer.
    StringWriter m_markupWriter{m_markup};
};

} // namespace

std::size_t PrintNode(const DomTree& tree, pugi::xml_node node, TextSink& sink) {
    Printer printer(sink);
    // A fragment is stored as an element with an internal name, so only its children are printed.
    // One Printer serves them all, which makes the returned count their sum.
    if (tree.IsDocument(node) || tree.IsFragment(node)) {
        for (pugi::xml_node child : node.children())
            if (!tree.IsLimbo(child))
                printer.Subtree(child);
    } else {
        printer.Subtree(node);
    }
    return printer.Replaced();
}

} // namespace platform::xml::detail
