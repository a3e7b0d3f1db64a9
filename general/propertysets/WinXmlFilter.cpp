#include "general/propertysets/WinXml.h"

#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/text/Utf.h"

#include <string_view>

using PropertySets::PropertySet;

namespace {

constexpr std::string_view kSeparator = "//";

// Whether the ancestor components of `path` occur in `ancestors` in their order (each at or after
// the position where the previous one was found).
bool MatchesAncestors(std::string_view path, const std::vector<std::string>& ancestors) {
    std::size_t end = path.find(kSeparator);
    if (end == std::string_view::npos)
        return true;
    std::size_t position = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::string_view component = path.substr(begin, end - begin);
        while (position < ancestors.size() && ancestors[position] != component)
            ++position;
        if (position == ancestors.size())
            return false;
        begin = end + kSeparator.size();
        end = path.find(kSeparator, begin);
        if (end == std::string_view::npos)
            return true; // what is left is the entry's name
    }
}

std::string_view LastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> Extended(const std::vector<std::string>& ancestors, const char* name) {
    std::vector<std::string> list = ancestors;
    list.emplace_back(name);
    return list;
}

// Rewrites a text value that holds a document when its content loses entries to the paths; returns
// the number of entries removed from that content. The value stays as it was, and nothing counts,
// when the document does not load or cannot be written again whole: a value is never traded for
// a document that lost more than the excluded entries, and one such value does not stop the filter.
std::size_t FilterEmbeddedXml(PropertySet& set, const char* name, const ExclusionPaths& paths,
                              const std::vector<std::string>& ancestors) {
    std::u16string text;
    if (!set.GetString(name, text) || text.empty() || text[0] != u'<')
        return 0;
    // Documents written by PropertySetToXml have a blank after the root's name, before xmlns:dt.
    const std::size_t blank = text.find(u' ');
    const std::string rootName =
        blank == std::u16string::npos ? std::string() : platform::Utf16ToUtf8(text.substr(1, blank - 1));
    if (rootName.empty())
        return 0;
    try {
        PropertySet content = PropertySetFromXml(text, rootName.c_str(), false);
        if (content.IsEmpty())
            return 0;
        const std::size_t removed = RemoveExcludedEntries(content, paths, Extended(ancestors, name));
        if (removed == 0)
            return 0;
        XmlWriteReport report;
        const std::u16string rewritten = PropertySetToXml(content, rootName.c_str(), 0xFFFFFFFF, report);
        if (report.leftOutSets > 0)
            return 0;
        set.Set(name, rewritten.c_str());
        return removed;
    } catch (CSException::PtrT<CSWin32Exception>) {
        return 0;
    }
}

} // namespace

bool IsExcludedEntry(const std::string& name, const ExclusionPaths& paths,
                     const std::vector<std::string>& ancestors) {
    for (const std::string& path : paths)
        if (LastComponent(path) == name && MatchesAncestors(path, ancestors))
            return true;
    return false;
}

std::size_t RemoveExcludedEntries(PropertySet& set, const ExclusionPaths& paths,
                                  const std::vector<std::string>& ancestors) {
    // Names are collected during the walk and removed after it; what child sets and embedded
    // documents lose is removed in place and counted as it happens.
    std::vector<std::string> removals;
    std::size_t removedBelow = 0;
    PropertySets::PropertyCursor cursor = set.GetCursor();
    while (cursor.Next()) {
        const std::string name = cursor.GetName();
        if (IsExcludedEntry(name, paths, ancestors)) {
            removals.push_back(name);
        } else if (cursor.GetType() == PropertySets::PT_WSTRING) {
            removedBelow += FilterEmbeddedXml(set, name.c_str(), paths, ancestors);
        } else if (cursor.GetType() == PropertySets::PT_SET) {
            PropertySet child;
            if (cursor.GetSet(child) && child.IsValid())
                removedBelow += RemoveExcludedEntries(child, paths, Extended(ancestors, name.c_str()));
        }
    }
    for (const std::string& name : removals)
        set.Remove(name.c_str());
    return removals.size() + removedBelow;
}
