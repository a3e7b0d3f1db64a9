/*
 * Compares two inventories printer by printer and renders the result as text or JSON.
 * CompareInventories pairs printers by keys built from their names, looks up the raw record of
 * each pair by entry name, and hands both to a PrinterComparison, which collects the changes in
 * the order they are shown. What the report already reads is compared through the report; the
 * other entries of the record are flattened to paths and compared as text. Both renderers work
 * from the finished InventoryDiff, so they agree on what changed.
 */
#include "tools/propset/InventoryDiff.h"

#include "tools/propset/InventoryText.h"
#include "tools/propset/LineDiff.h"
#include "tools/propset/SetEntries.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

using PropertySets::PropertySet;

namespace {

// The record entries that the named fields below compare; every other entry is compared as it
// stands, by its path in the record.
const std::set<std::string>& NamedEntries() {
    // Built once, on first use. Flatten drops a top-level entry with one of these names, so a
    // change in it shows only if another comparison covers it; a name that is compared elsewhere
    // but absent here would be reported twice.
    static const std::set<std::string> names = [] {
        std::set<std::string> set = {"Name",
                                     "RawName",
                                     "OriginalDriverName",
                                     "Location",
                                     "Comment",
                                     "PrinterDatatype",
                                     "Colordevice",
                                     "Duplex",
                                     "Copies",
                                     "Collate",
                                     "Staple",
                                     "GPDMasterUnitX",
                                     "GPDMasterUnitY",
                                     "DefaultPaperSize",
                                     "DefaultPaperBin",
                                     "DefaultXResolution",
                                     "DefaultYResolution",
                                     "PaperSizes",
                                     "PaperNames",
                                     "Bins",
                                     "Resolutions",
                                     "StringResources"};
        // Fragments walks the same list, so a fragment name added there is left out of the path
        // comparison without a change here.
        for (const char* fragment : kGpdFragmentNames)
            set.insert(fragment);
        return set;
    }();
    return names;
}

// Every value below `set`, by its path ("DevMode/dmCopies").
void Flatten(const PropertySet& set, const std::string& prefix, std::map<std::string, std::string>& out) {
    // Nested sets are followed recursively and add no path of their own, so an empty nested set
    // leaves nothing in `out`.
    for (const SetEntry& entry : SetEntries(set)) {
        // The names are skipped only at the top level: "Copies" is dropped there, but an entry of
        // that name inside "DevMode" arrives with a non-empty prefix and is kept as
        // "DevMode/Copies".
        if (prefix.empty() && NamedEntries().count(entry.name))
            continue;
        const std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.IsSet())
            Flatten(entry.child, path, out);
        else
            out[path] = entry.text;
    }
}

// The records of an inventory by their entry names.
std::map<std::string, PropertySet> Records(const PropertySet& document) {
    std::map<std::string, PropertySet> records;
    const SetEntries top(document);
    // The records lie in the "Printers" set below the first top-level entry. A document that is
    // empty, or that starts with a plain value, gives an empty map, and the caller then compares
    // empty records.
    if (top.empty() || !top.begin()->IsSet())
        return records;
    for (const SetEntry& entry : SetEntries(SetEntries(top.begin()->child).ChildSet("Printers")))
        if (entry.IsSet())
            records[entry.name] = entry.child;
    return records;
}

// The name a printer is matched by: its name, with its raw name where two printers of one
// inventory share the name, and a running number where even that repeats.
std::vector<std::string> MatchKeys(const InventoryReport& report,
                                   const std::map<std::string, std::size_t>& shared) {
    std::vector<std::string> keys;
    // Counts the keys after the raw name has been added. With two queues "Office" that both have
    // the raw name "q1", the keys become "Office [q1]" and "Office [q1] #2".
    std::map<std::string, std::size_t> seen;
    for (const PrinterReport& printer : report.printers) {
        std::string key = printer.name;
        // `shared` must have been counted over this report too, since at() throws for a name it
        // lacks.
        if (shared.at(printer.name) > 1)
            key += " [" + printer.rawName + "]";
        // The increment yields the count before this printer, so the first holder of a key keeps
        // it plain and the second gets " #2".
        if (const std::size_t repeat = seen[key]++; repeat > 0)
            key += " #" + std::to_string(repeat + 1);
        // Keys stay in the order of report.printers, because the caller uses a key's position as
        // the printer's index.
        keys.push_back(std::move(key));
    }
    return keys;
}

// Keeps references to both reports, which must outlive it. Compare moves the collected changes
// out, so each object serves one call.
class PrinterComparison {
public:
    PrinterComparison(const PrinterReport& before, const PrinterReport& after) : m_a(before), m_b(after) {}

    std::vector<FieldChange> Compare(const PropertySet& beforeRecord, const PropertySet& afterRecord) {
        Value("Raw name", m_a.rawName, m_b.rawName);
        // Going through the columns of the printer table gives the changes the same headings and
        // order as the table, and a new column is compared without a change here.
        for (const PrinterColumn& column : PrinterTableColumns()) {
            const std::string heading = column.heading;
            // The printer name is what the pair was matched by, the raw name is compared above,
            // and the three lists are compared item by item below.
            if (heading == "Printer" || heading == "Raw name" || heading == "Papers" || heading == "Bins" ||
                heading == "Resolutions")
                continue;
            Value(heading, column.text(m_a), column.text(m_b));
            // Comment and datatype are compared by hand at this point so that they follow the
            // location in the output; they depend on a column with exactly this heading.
            if (heading == "Location") {
                Value("Comment", m_a.comment, m_b.comment);
                Value("Datatype", m_a.datatype, m_b.datatype);
            }
        }
        Papers();
        Bins();
        Resolutions();
        // What is left of the records is compared last among the plain fields, with the bare path
        // as the field name, such as "DevMode/dmCopies".
        std::map<std::string, std::string> otherA, otherB;
        Flatten(beforeRecord, "", otherA);
        Flatten(afterRecord, "", otherB);
        Keyed(otherA, otherB, "");
        Fragments();
        return std::move(m_changes);
    }

private:
    // Treats an empty text as no value: going from "" to "Hall" is reported as added, not as a
    // change from an empty text. Equal texts, two empty ones included, add nothing.
    void Value(const std::string& field, const std::string& a, const std::string& b) {
        if (a != b)
            m_changes.push_back(FieldChange{field,
                                            a.empty() ? std::nullopt : std::optional(a),
                                            b.empty() ? std::nullopt : std::optional(b),
                                            {}});
    }

    // Two keyed lists: each key only in one is added or removed, each in both with another value changed.
    void Keyed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
               const std::string& prefix) {
        // The union of both key lists, so that each key is handled once and the changes come out
        // sorted by key.
        std::set<std::string> keys;
        for (const auto& entry : a)
            keys.insert(entry.first);
        for (const auto& entry : b)
            keys.insert(entry.first);
        for (const std::string& key : keys) {
            const auto x = a.find(key), y = b.find(key);
            // Presence is decided by the key and not by the text, unlike in Value: a key that
            // exists on one side with an empty text is still reported as added or removed.
            if (x != a.end() && y != b.end() && x->second == y->second)
                continue;
            m_changes.push_back(FieldChange{prefix + key,
                                            x != a.end() ? std::optional(x->second) : std::nullopt,
                                            y != b.end() ? std::optional(y->second) : std::nullopt,
                                            {}});
        }
    }

    // Papers by the name they are shown by; a name that repeats is counted ("A4 #2").
    static std::map<std::string, const PaperFigure*> PapersByLabel(const PrinterReport& printer) {
        // The map points into printer.papers, so it is valid only while the report is neither
        // changed nor destroyed.
        std::map<std::string, const PaperFigure*> papers;
        std::map<std::string, std::size_t> seen;
        for (const PaperFigure& paper : printer.papers) {
            std::string label = PaperLabel(paper);
            if (const std::size_t repeat = seen[label]++; repeat > 0)
                label += " #" + std::to_string(repeat + 1);
            papers[label] = &paper;
        }
        return papers;
    }

    void Papers() {
        const auto a = PapersByLabel(m_a), b = PapersByLabel(m_b);
        // Each size text is made with the report its paper came from, and the same holds for the
        // printable area below.
        std::map<std::string, std::string> sizesA, sizesB;
        for (const auto& [label, paper] : a)
            sizesA[label] = PaperSizeText(*paper, m_a);
        for (const auto& [label, paper] : b)
            sizesB[label] = PaperSizeText(*paper, m_b);
        std::set<std::string> labels;
        for (const auto& entry : a)
            labels.insert(entry.first);
        for (const auto& entry : b)
            labels.insert(entry.first);
        for (const std::string& label : labels) {
            const auto x = a.find(label), y = b.find(label);
            const std::string field = "Paper " + label;
            // A paper on one side only gives a single change that carries its size, instead of
            // separate changes for size, printable area and GPD option.
            if (x == a.end() || y == b.end()) {
                const bool added = x == a.end();
                const std::string size = added ? sizesB[label] : sizesA[label];
                // "(no size)" keeps the side that has the paper from looking empty. The value is
                // an optional already so that it can share a conditional expression with
                // std::nullopt.
                const std::optional<std::string> value = size.empty() ? std::string("(no size)") : size;
                m_changes.push_back(
                    FieldChange{field, added ? std::nullopt : value, added ? value : std::nullopt, {}});
                continue;
            }
            Value(field + " size", sizesA[label], sizesB[label]);
            Value(field + " printable area", PrintableText(*x->second, m_a), PrintableText(*y->second, m_b));
            Value(field + " GPD option", x->second->gpdName, y->second->gpdName);
        }
    }

    void Bins() {
        // Keyed by id, so a renamed bin is one change with its old and new name rather than a
        // removal and an addition. If an id repeats within a printer, the last name counts.
        std::map<std::string, std::string> a, b;
        for (const BinRow& bin : m_a.bins)
            a[bin.id] = bin.name;
        for (const BinRow& bin : m_b.bins)
            b[bin.id] = bin.name;
        Keyed(a, b, "Bin ");
    }

    void Resolutions() {
        // A resolution has only its text to compare, so replacing one gives a removal and an
        // addition, with removals listed first. The sets make order and repeats irrelevant.
        std::set<std::string> a, b;
        for (const ResolutionRow& resolution : m_a.resolutions)
            a.insert(resolution.text);
        for (const ResolutionRow& resolution : m_b.resolutions)
            b.insert(resolution.text);
        for (const std::string& text : a)
            if (!b.count(text))
                m_changes.push_back(FieldChange{"Resolution", text + " dpi", std::nullopt, {}});
        for (const std::string& text : b)
            if (!a.count(text))
                m_changes.push_back(FieldChange{"Resolution", std::nullopt, text + " dpi", {}});
    }

    void Fragments() {
        for (const char* name : kGpdFragmentNames) {
            // Gives the first fragment of that name, or null if the printer has none.
            const auto find = [name](const PrinterReport& printer) -> const GpdFragment* {
                for (const GpdFragment& fragment : printer.fragments)
                    if (fragment.name == name)
                        return &fragment;
                return nullptr;
            };
            const GpdFragment* x = find(m_a);
            const GpdFragment* y = find(m_b);
            if (!x && !y)
                continue;
            if (x && y && x->text == y->text)
                continue;
            FieldChange change{name,
                               x ? std::optional(x->text) : std::nullopt,
                               y ? std::optional(y->text) : std::nullopt,
                               {}};
            // A missing side goes into the line diff as empty text. The difference between a
            // missing and an empty fragment survives in `before` and `after`, which
            // InventoryDiffText uses to write "added" or "removed".
            change.lines = UnifiedLineDiff(x ? x->text : "", y ? y->text : "");
            m_changes.push_back(std::move(change));
        }
    }

    const PrinterReport& m_a;
    const PrinterReport& m_b;
    std::vector<FieldChange> m_changes;
};

// A text on one line: line breaks, tabs and other controls written as escapes ("\\n", "\\x01"),
// and with `quoted` in quotation marks, with those and backslashes inside it escaped too.
std::string OneLine(const std::string& text, bool quoted = false) {
    std::string out = quoted ? "\"" : "";
    for (const char c : text) {
        // The range checks below need the unsigned value: where char is signed, the bytes of UTF-8
        // letters are negative and would pass as less than 0x20, and so be escaped.
        const auto byte = static_cast<unsigned char>(c);
        // Only quoted text escapes these two; in unquoted text a backslash may be literal or the
        // start of an escape.
        if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t' && quoted) {
            // Unquoted text keeps its tabs, which preserves the indentation of fragment lines in a
            // diff.
            out += "\\t";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            // The escape takes four characters and the terminator, as in "\x1B" for byte 0x1B, so
            // eight bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return quoted ? out + "\"" : out;
}

// The quotation marks tell a recorded text "(none)" from a missing value, which is written without
// them.
std::string Shown(const std::optional<std::string>& value) {
    return value ? OneLine(*value, true) : "(none)";
}

} // namespace

InventoryDiff CompareInventories(const LoadedInventory& before, const LoadedInventory& after) {
    // For each name, the larger of its counts in the two inventories. If "Office" occurs once
    // before and twice after, its count is 2 and both sides use keys with the raw name, so the old
    // queue still finds its partner. Counting each side alone would give "Office" on one side and
    // "Office [q1]" on the other.
    std::map<std::string, std::size_t> shared;
    for (const InventoryReport* report : {&before.report, &after.report}) {
        std::map<std::string, std::size_t> counts;
        for (const PrinterReport& printer : report->printers)
            ++counts[printer.name];
        // A name seen for the first time starts at 0 in `shared`, so max takes the count of this
        // inventory.
        for (const auto& [name, count] : counts)
            shared[name] = std::max(shared[name], count);
    }
    const std::vector<std::string> keysA = MatchKeys(before.report, shared);
    const std::vector<std::string> keysB = MatchKeys(after.report, shared);
    std::map<std::string, std::size_t> indexA, indexB;
    for (std::size_t i = 0; i < keysA.size(); ++i)
        indexA[keysA[i]] = i;
    for (std::size_t i = 0; i < keysB.size(); ++i)
        indexB[keysB[i]] = i;
    const std::map<std::string, PropertySet> recordsA = Records(before.document);
    const std::map<std::string, PropertySet> recordsB = Records(after.document);
    // A printer whose entry name has no record is compared as an empty set, so the other side's
    // remaining entries all show as added or removed.
    const auto record = [](const std::map<std::string, PropertySet>& records, const std::string& entry) {
        const auto found = records.find(entry);
        return found != records.end() ? found->second : PropertySet();
    };

    InventoryDiff diff;
    for (std::size_t i = 0; i < keysA.size(); ++i)
        if (!indexB.count(keysA[i]))
            diff.removed.push_back(keysA[i]);
    // Walking the new inventory sets the order of added and changed printers; the removed ones
    // above follow the old inventory.
    for (std::size_t j = 0; j < keysB.size(); ++j) {
        const auto found = indexA.find(keysB[j]);
        if (found == indexA.end()) {
            diff.added.push_back(keysB[j]);
            continue;
        }
        const PrinterReport& a = before.report.printers[found->second];
        const PrinterReport& b = after.report.printers[j];
        std::vector<FieldChange> changes =
            PrinterComparison(a, b).Compare(record(recordsA, a.entryName), record(recordsB, b.entryName));
        // A matched pair without changes is only counted, so each printer of the new inventory
        // ends up in exactly one of added, changed or unchanged.
        if (changes.empty())
            ++diff.unchanged;
        else
            diff.changed.push_back(PrinterChange{keysB[j], std::move(changes)});
    }
    return diff;
}

std::string InventoryDiffText(const InventoryDiff& diff, const std::string& beforePath,
                              const std::string& afterPath) {
    std::string out;
    // The two paths are written only when there is a difference; equal inventories produce just
    // the closing line.
    if (!diff.Same())
        out += "--- " + OneLine(beforePath) + "\n+++ " + OneLine(afterPath) + "\n";
    for (const std::string& name : diff.added)
        out += "added: " + OneLine(name) + "\n";
    for (const std::string& name : diff.removed)
        out += "removed: " + OneLine(name) + "\n";
    for (const PrinterChange& printer : diff.changed) {
        out += "changed: " + OneLine(printer.name) + "\n";
        for (const FieldChange& change : printer.changes) {
            // Changes with diff lines are printed as an indented block. All others, including a
            // fragment whose line diff came back empty, use the one-line forms below.
            if (!change.lines.empty()) {
                out += "  " + change.field +
                       (!change.before  ? " added"
                        : !change.after ? " removed"
                                        : "") +
                       ":\n";
                for (const std::string& line : change.lines)
                    out += "    " + OneLine(line) + "\n";
            } else if (!change.before) {
                out += "  " + OneLine(change.field) + " added: " + Shown(change.after) + "\n";
            } else if (!change.after) {
                out += "  " + OneLine(change.field) + " removed: " + Shown(change.before) + "\n";
            } else {
                out += "  " + OneLine(change.field) + ": " + Shown(change.before) + " -> " +
                       Shown(change.after) + "\n";
            }
        }
    }
    const auto count = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };
    // Closes with, for example, "no differences: 1 printer the same" or "1 added, 0 removed, 2
    // changed, 5 the same".
    if (diff.Same())
        out += "no differences: " + count(diff.unchanged, diff.unchanged == 1 ? "printer" : "printers") +
               " the same\n";
    else
        out += count(diff.added.size(), "added") + ", " + count(diff.removed.size(), "removed") + ", " +
               count(diff.changed.size(), "changed") + ", " + count(diff.unchanged, "the same") + "\n";
    return out;
}

std::string InventoryDiffJson(const InventoryDiff& diff, const std::string& beforePath,
                              const std::string& afterPath) {
    using Json = nlohmann::ordered_json;
    // A missing value becomes null, which a reader can tell from an empty string.
    const auto value = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    // Created as an array so that it is written as [] and not as null when nothing changed.
    Json changed = Json::array();
    for (const PrinterChange& printer : diff.changed) {
        Json changes = Json::array();
        for (const FieldChange& change : printer.changes) {
            Json entry = {
                {"field", change.field}, {"old", value(change.before)}, {"new", value(change.after)}};
            // The "diff" key is present only where there are diff lines.
            if (!change.lines.empty())
                entry["diff"] = change.lines;
            changes.push_back(std::move(entry));
        }
        changed.push_back({{"name", printer.name}, {"changes", std::move(changes)}});
    }
    const Json document = {{"old", beforePath},          {"new", afterPath},
                           {"same", diff.Same()},        {"added", diff.added},
                           {"removed", diff.removed},    {"changed", std::move(changed)},
                           {"unchanged", diff.unchanged}};
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw and no output would be produced.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
