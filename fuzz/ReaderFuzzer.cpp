// libFuzzer target for the XML reader: documents from text and from files, the filter over what
// was read, and the writer on the result.
//
// The first input byte picks the way in: even, the rest is UTF-16LE text for PropertySetFromXml;
// odd, the rest is the bytes of a file for LoadPropertySetFromXmlFile. Besides memory errors and
// leaks the target checks these properties and traps when one fails: what was read can always be
// written again (a document that loads has only names the writer takes), a document that the
// writer produced always reads back, and a second write-and-read round trip changes nothing more.
// Text that the reader takes without the DOM must load in the DOM and read there as the same set,
// and every set read is written directly as the same text as the DOM gives it, or fails the same
// way. The filter never fails, whatever the text values it looks into hold. A file that propset's
// document stream reads (in pieces of a size the first byte's other bits pick) must load whole as
// the same document, the same JSON text that `propset show` prints.
#include "general/propertysets/PropertyVisitor.h"
#include "general/propertysets/WinXml.h"
#include "general/propertysets/WinXmlReader.h"
#include "general/propertysets/WinXmlTextReader.h"
#include "general/propertysets/WinXmlWriter.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/Apartment.h"
#include "platform/system/Debug.h"
#include "tools/propset/DocumentJson.h"
#include "tools/propset/DocumentStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using PropertySets::PropertySet;

constexpr platform::DWORD kAllLevels = 0xFFFFFFFF;

const ExclusionPaths kPaths = {"a", "A//b", "R//x//y", "Printers//Printer0001//Bin"};

bool Initialise() {
    // Failed calls explain themselves on the debugger output; thousands of such lines a second are
    // of no use here.
    platform::SetDebugOutputHandler([](const char*) {});
    // Interface names are looked up in the registry: a folder without hives finds none and is
    // never created by a lookup.
    setenv("HARVESTOR_REGISTRY_DIR", "/nonexistent/harvestor-fuzz-registry", 1);
    platform::CoInitialize();
    return true;
}

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "reader fuzzer: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

// The text of a set written directly, or "failed " and the result raised.
std::u16string WriteOutcome(const PropertySet& set, const char* rootName, platform::DWORD depth,
                            bool throughDom) {
    try {
        if (!throughDom)
            return PropertySetToXml(set, rootName, depth);
        const platform::xml::DomDocument document = CreateSetDocument(set, rootName, depth);
        std::u16string text;
        CHECK_COM_CALL(document.get_xml(&text));
        return text;
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        const std::string code = "failed " + std::to_string(failure->GetResult());
        return std::u16string(code.begin(), code.end());
    }
}

void CheckWriterAgreement(const PropertySet& set, const char* rootName) {
    for (const platform::DWORD depth : {kAllLevels, platform::DWORD{1}})
        if (WriteOutcome(set, rootName, depth, false) != WriteOutcome(set, rootName, depth, true))
            Violation("the direct writer and the DOM write one set differently");
}

// Writes the set, reads the text back and writes that again: the text must read, and the second
// text must equal what one more round gives.
void CheckRoundTrip(const PropertySet& read) {
    PropertySet content;
    std::string rootName;
    {
        PropertySets::PropertyCursor cursor = read.GetCursor();
        if (!cursor.Next())
            return; // a root of a type no set holds (a real, a date ...) leaves the set empty
        rootName = cursor.GetName();
        if (cursor.GetType() != PropertySets::PT_SET)
            return; // a root that holds a value has no content to write
        cursor.GetSet(content);
    }
    std::u16string text[3];
    PropertySet current = content;
    CheckWriterAgreement(read, "R");
    for (std::u16string& written : text) {
        XmlWriteReport report;
        try {
            written = PropertySetToXml(current, rootName.c_str(), kAllLevels, report);
        } catch (CSException::PtrT<CSWin32Exception>) {
            Violation("what was read from a document cannot be written again");
        }
        if (report.leftOutSets > 0)
            Violation("writing what was read from a document leaves sets out");
        current = PropertySetFromXml(written, rootName.c_str(), false);
        if (!current.IsValid() && PropertySetFromXml(written, nullptr, false).IsEmpty())
            Violation("a document written by PropertySetToXml does not read back");
    }
    if (text[1] != text[2])
        Violation("a second write-and-read round trip changed the document");
}

// A set tree as one string: two trees are equal exactly when their fingerprints are.
class Fingerprint : public PropertySets::IPropertyVisitor {
public:
    static std::string Of(const PropertySet& set) {
        Fingerprint fingerprint;
        if (set.IsValid())
            set.Accept(fingerprint);
        return fingerprint.m_out;
    }
    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        Entry(name, 'B').append(reinterpret_cast<const char*>(data), length);
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        std::string& out = Entry(name, preserveSpace ? 'P' : 'W');
        for (; *text; ++text)
            out.append(reinterpret_cast<const char*>(text), 2);
    }
    void VisitString(const char* name, const char* text) override { Entry(name, 'S').append(text); }
    void VisitUInt64(const char* name, std::uint64_t value) override {
        Entry(name, 'Q') += std::to_string(value);
    }
    void VisitInt32(const char* name, std::int32_t value) override {
        Entry(name, 'I') += std::to_string(value);
    }
    void VisitUInt32(const char* name, std::uint32_t value) override {
        Entry(name, 'U') += std::to_string(value);
    }
    void VisitSet(const char* name, PropertySet& child) override {
        Entry(name, child.IsValid() ? '{' : '0') += Of(child) + "}";
    }

private:
    std::string& Entry(const char* name, char type) {
        m_out += '\n';
        m_out += name;
        m_out += '\0';
        m_out += type;
        return m_out;
    }
    std::string m_out;
};

// What the reader that works on the text takes must read in the DOM as the same set.
void CheckTextReader(const std::u16string& text, bool keepExisting) {
    PropertySet direct;
    if (!ReadPlainXmlText(text, keepExisting, direct))
        return;
    const platform::xml::DomDocument document = CreateDomDocument();
    platform::VARIANT_BOOL loaded = platform::VARIANT_FALSE;
    if (FAILED(document.loadXML(text, &loaded)) || loaded == platform::VARIANT_FALSE)
        Violation("the text reader took a document that the DOM does not load");
    if (Fingerprint::Of(direct) != Fingerprint::Of(ReadDocumentElement(document, keepExisting)))
        Violation("the text reader and the DOM read one document as different sets");
}

void FromText(const std::uint8_t* data, std::size_t size, bool keepExisting) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    PropertySet read;
    try {
        CheckTextReader(text, keepExisting);
        read = PropertySetFromXml(text, nullptr, keepExisting);
    } catch (CSException::PtrT<CSWin32Exception>) {
        return;
    }
    if (!read.IsValid())
        return;
    CheckRoundTrip(read);
    try {
        RemoveExcludedEntries(read, kPaths, {});
    } catch (CSException::PtrT<CSWin32Exception>) {
        Violation("the filter failed");
    }
}

// The stream hands on what loading the file whole gives, or stops.
void CheckDocumentStream(const std::string& path, const PropertySet& whole, std::size_t pieceBytes) {
    DocumentJsonWriter writer;
    if (!StreamDocumentFile(path, kInventoryRecordLevel, writer, pieceBytes))
        return;
    if (!whole.IsValid())
        Violation("the document stream read a file that does not load");
    std::string streamed;
    for (const std::string& piece : writer.Finish())
        streamed += piece;
    if (streamed != DocumentJsonText(whole))
        Violation("the document stream and the whole reading give different documents");
}

void FromFile(const std::uint8_t* data, std::size_t size, std::size_t pieceBytes) {
    static const std::string path = "/tmp/harvestor-reader-fuzz-" + std::to_string(getpid()) + ".xml";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    const bool complete = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!complete)
        return;
    const std::u16string widePath(path.begin(), path.end()); // the path is ASCII
    try {
        const PropertySet read = LoadPropertySetFromXmlFile(widePath.c_str());
        const std::u16string text = LoadXmlTextFromFile(widePath.c_str());
        if (read.IsValid() == text.empty())
            Violation("a file loads as a set but not as text, or the other way round");
        if (read.IsValid())
            CheckRoundTrip(read);
        CheckDocumentStream(path, read, pieceBytes);
    } catch (CSException::PtrT<CSWin32Exception>) {
    }
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool initialised = Initialise();
    (void)initialised;
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    static constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 16, 64, 1024, kDocumentStreamPieceBytes};
    if (mode & 1)
        FromFile(data + 1, size - 1, kPieceSizes[(mode >> 1) & 7]);
    else
        FromText(data + 1, size - 1, (mode & 2) != 0);
    return 0;
}
