#include "tools/propset/XmlCommands.h"

#include "general/propertysets/WinXml.h"
#include "platform/text/Utf.h"
#include "platform/xml/XmlName.h"
#include "tools/propset/CommandSupport.h"
#include "tools/propset/DocumentJson.h"
#include "tools/propset/DocumentStream.h"
#include "tools/propset/FileBytes.h"
#include "tools/propset/PropsetJson.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using PropertySets::PropertySet;

namespace {

constexpr platform::DWORD kAllLevels = 0xFFFFFFFF;

std::string LittleEndianBytes(const std::u16string& text) {
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The low byte goes first whatever the byte order of the host: U+20AC becomes AC 20. A
        // surrogate pair needs no special care, being two units written in turn.
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// Writes the document of `set` the way the inventory writes its file: UTF-16 little-endian, no
// byte-order mark, no XML declaration.
void WriteDocument(const PropertySet& set, const std::string& rootName, platform::DWORD depth,
                   const std::string& path) {
    std::u16string text;
    XmlWriteReport report;
    try {
        // The whole text is built before the file is touched, so a set that cannot be converted
        // leaves an existing file at `path` as it was.
        text = PropertySetToXml(set, rootName.c_str(), depth, report);
    } catch (const CSException::PtrT<CSWin32Exception>& failure) {
        throw CommandError(PersistenceFailure("writing the document", failure));
    }
    std::string error;
    if (!ReplaceFileBytes(path, LittleEndianBytes(text), error))
        throw CommandError(path + ": " + error);
    if (report.replacedCharacters > 0)
        std::cerr << "propset: warning: " << path
                  << ": characters that XML cannot hold, written as U+FFFD: " << report.replacedCharacters
                  << "\n";
}

bool IsElementName(const std::string& name) {
    const std::u16string wide = platform::AnsiToWide(name);
    // XML namespaces reserve the prefix xmlns for declarations, so "xmlns:a" is refused although
    // it has the form of a qualified name.
    return platform::xml::IsQualifiedName(wide) && wide.rfind(u"xmlns:", 0) != 0;
}

// The child sets that the writer will leave out because an element of theirs cannot be made: the
// set's own name or the name of one of its values is no element name. (A bad name of a child set
// costs only that child set.) Each is reported as a warning; the document is written without them.
void WarnOfLeftOutSets(const PropertySet& set, platform::DWORD depth, const std::string& place) {
    // Each level of children uses up one of `depth`: with 1, the direct children are checked and
    // their own children are not.
    if (depth == 0)
        return;
    for (PropertySets::PropertyCursor cursor = set.GetCursor(); cursor.Next();) {
        PropertySet child;
        if (cursor.GetType() != PropertySets::PT_SET || !cursor.GetSet(child))
            continue;
        const std::string name = cursor.GetName();
        const std::string childPlace = place.empty() ? name : place + "/" + name;
        std::string badName = IsElementName(name) ? std::string() : name;
        // Stops at the first bad name, so a set gets at most one warning. A set that is left out
        // is not descended into, since its children go with it.
        for (PropertySets::PropertyCursor entry = child.GetCursor(); badName.empty() && entry.Next();)
            if (entry.GetType() != PropertySets::PT_SET && !IsElementName(entry.GetName()))
                badName = entry.GetName();
        if (!badName.empty())
            std::cerr << "propset: warning: the set \"" << childPlace << "\" is left out: \"" << badName
                      << "\" is not an XML element name\n";
        else
            WarnOfLeftOutSets(child, depth - 1, childPlace);
    }
}

// The child sets more than `levels` below the top set that the writer leaves out, each counted once
// (not those inside it).
std::size_t SetsDeeperThan(const PropertySet& set, std::size_t levels) {
    std::size_t count = 0;
    for (PropertySets::PropertyCursor cursor = set.GetCursor(); cursor.Next();) {
        if (cursor.GetType() != PropertySets::PT_SET)
            continue;
        PropertySet child;
        if (levels == 0)
            ++count;
        else if (cursor.GetSet(child))
            count += SetsDeeperThan(child, levels - 1);
    }
    return count;
}

// ---- arguments ----

struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options; // in the order given
};

// Splits the words after the command name; `--name value` and `--name=value` both give an option.
Arguments ParseArguments(int argc, char** argv, std::initializer_list<std::string_view> known) {
    Arguments result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            result.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw UsageError(std::string(argv[0]) + ": unknown option " + name);
        if (equals != std::string::npos) {
            result.options.emplace_back(name, word.substr(equals + 1));
        } else if (i + 1 < argc) {
            result.options.emplace_back(name, argv[++i]);
        } else {
            throw UsageError(std::string(argv[0]) + ": option " + name + " needs a value");
        }
    }
    return result;
}

void ExpectPositional(const Arguments& arguments, std::size_t count, const char* usage) {
    if (arguments.positional.size() != count)
        throw UsageError(std::string("usage: ") + usage);
}

platform::DWORD ParseDepth(const std::string& text) {
    if (text == "-1")
        return kAllLevels;
    std::uint32_t depth = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), depth);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError(
            "write: --depth must be a number from 0 to 4294967295 (or -1 for every level), not \"" + text +
            "\"");
    return depth;
}

// What show printed is the document, one entry named after its root element: its content is what
// goes under the root (an empty root element reads as an empty text). Any other set is the content
// itself.
PropertySet DocumentContent(const PropertySet& set, const std::string& rootName) {
    PropertySets::PropertyCursor cursor = set.GetCursor();
    if (!cursor.Next() || cursor.GetName() != rootName)
        return set;
    PropertySet content;
    if (cursor.GetType() == PropertySets::PT_SET) {
        cursor.GetSet(content);
    } else {
        const PropertySets::PropertyType type = cursor.GetType();
        std::u16string text;
        if ((type != PropertySets::PT_WSTRING && type != PropertySets::PT_STRING) ||
            !set.GetString(rootName.c_str(), text) || !text.empty())
            return set;
    }
    return cursor.Next() ? set : content;
}

// ---- commands ----

// Prints the document of `path` read a record at a time, when its form allows; false, with nothing
// printed, when it must be read whole. The text is printed only once the whole document has been
// read, so that a damaged file never gives a part of it.
bool ShowStreamed(const std::string& path) {
    DocumentJsonWriter writer;
    if (!StreamDocumentFile(path, kInventoryRecordLevel, writer))
        return false;
    for (const std::string& piece : writer.Finish())
        std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::cout << '\n';
    return true;
}

int Show(int argc, char** argv) {
    const Arguments arguments = ParseArguments(argc, argv, {});
    ExpectPositional(arguments, 1, "propset show FILE");
    if (ShowStreamed(arguments.positional[0]))
        return 0;
    ComSession com;
    const PropertySet set = LoadDocument(arguments.positional[0]);
    std::cout << DocumentJsonText(set) << '\n';
    return 0;
}

int Write(int argc, char** argv) {
    const Arguments arguments = ParseArguments(argc, argv, {"--root", "--depth"});
    ExpectPositional(arguments, 2, "propset write [--root NAME] [--depth N] JSONFILE XMLFILE");
    std::string rootName = "PrintersInfo";
    platform::DWORD depth = kAllLevels;
    for (const auto& [name, value] : arguments.options) {
        if (name == "--root")
            rootName = value;
        else
            depth = ParseDepth(value);
    }
    const std::string& jsonPath = arguments.positional[0];
    const std::string& xmlPath = arguments.positional[1];

    std::string bytes;
    std::string error;
    if (!ReadFileBytes(jsonPath, bytes, error))
        throw CommandError(jsonPath + ": " + error);
    PropertySet set;
    std::size_t tooDeep = 0;
    try {
        set = SetFromJson(ParseOrderedJson(bytes), tooDeep);
    } catch (const nlohmann::ordered_json::parse_error& failure) {
        // what() starts with the library's own tag, "[json.exception.parse_error.101] ".
        std::string message = failure.what();
        if (const std::size_t tag = message.find("] ");
            message.rfind("[json.", 0) == 0 && tag != std::string::npos)
            message.erase(0, tag + 2);
        throw CommandError(jsonPath + ": not valid JSON: " + message);
    } catch (const PropsetJsonError& failure) {
        throw CommandError(jsonPath + ": " + failure.what());
    }
    const PropertySet read = set;
    set = DocumentContent(set, rootName);
    // Below the document's root entry the reader kept one level more than the document holds.
    if (set.Get() == read.Get())
        tooDeep = 0;
    tooDeep += SetsDeeperThan(set, kXmlMaxChildSetLevels);
    if (tooDeep > 0)
        std::cerr << TooDeepSetsWarning(jsonPath, tooDeep, kXmlMaxChildSetLevels);
    ComSession com;
    WarnOfLeftOutSets(set, depth, std::string());
    WriteDocument(set, rootName, depth, xmlPath);
    return 0;
}

int Filter(int argc, char** argv) {
    const Arguments arguments = ParseArguments(argc, argv, {"--exclude"});
    ExpectPositional(arguments, 2, "propset filter [--exclude PATH]... IN OUT");
    ExclusionPaths paths;
    for (const auto& option : arguments.options)
        paths.insert(option.second);
    const std::string& inPath = arguments.positional[0];
    const std::string& outPath = arguments.positional[1];

    ComSession com;
    const PropertySet document = LoadDocument(inPath);
    PropertySets::PropertyCursor root = document.GetCursor();
    root.Next(); // a read document holds exactly one entry, named after its root element
    const std::string rootName = root.GetName();
    PropertySet content;
    if (root.GetType() == PropertySets::PT_SET) {
        root.GetSet(content);
    } else {
        // A root with an empty value loses nothing, so `content` simply stays a default set. Any
        // text ends the command here, before the output file is touched.
        std::u16string text;
        document.GetString(rootName.c_str(), text);
        if (!text.empty())
            throw CommandError(inPath + ": the root element \"" + rootName +
                               "\" holds a value, not entries, and would be lost");
    }
    std::size_t removed = 0;
    try {
        removed = RemoveExcludedEntries(content, paths, {});
    } catch (const CSException::PtrT<CSWin32Exception>& failure) {
        throw CommandError(inPath + ": " + PersistenceFailure("filtering", failure));
    }
    // Comes after the removal, so that excluded sets cause no warnings.
    WarnOfLeftOutSets(content, kAllLevels, std::string());
    WriteDocument(content, rootName, kAllLevels, outPath);
    // The count is all that goes to standard output; warnings go to standard error, so a script
    // can read the number directly.
    std::cout << removed << '\n';
    return 0;
}

// `run` gets the arguments with the command's own name as argv[0], which is why ParseArguments
// starts at 1 and uses argv[0] in its messages.
struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {{"show", Show}, {"write", Write}, {"filter", Filter}};

} // namespace

bool IsXmlCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name)
            return true;
    return false;
}

int RunXmlCommand(int argc, char** argv) {
    for (const Command& command : kCommands)
        if (argc > 0 && command.name == argv[0])
            return RunReportingFailures(command.run, argc, argv);
    std::cerr << "propset: unknown command " << (argc > 0 ? argv[0] : "") << '\n';
    return kExitUsage;
}
