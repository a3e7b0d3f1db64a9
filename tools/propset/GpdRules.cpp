/*
 * Checks the GPD fragments of one printer record and gathers the faults as texts instead of
 * stopping at the first. CheckPrinterGpd walks the fragment names, checks braces and default
 * options in each fragment present, and hands the paper sizes to CheckPaperOptions. That compares
 * an option's printable rectangle with its page, which comes from the option itself or, through
 * FindStandardPage, from the record's size table and master units.
 */
#include "tools/propset/GpdRules.h"

#include "platform/text/Utf.h"
#include "tools/harvestor/PaperNames.h"

#include <cmath>
#include <map>

using PropertySets::PropertySet;

namespace {

// Paper ids by their GPD standard names (1 to 118).
const std::map<std::string, std::uint32_t>& PaperIdsByName() {
    // Built on the first call and shared by all later ones; the initialisation of a local static
    // runs once even when threads race for it.
    static const std::map<std::string, std::uint32_t> ids = [] {
        std::map<std::string, std::uint32_t> byName;
        // The first id without a name ends the list, so the ids must follow each other without a
        // gap from 1.
        for (std::uint32_t id = 1;; ++id) {
            std::u16string name;
            if (!GetStandardPaperName(id, name))
                break;
            byName[platform::Utf16ToUtf8(name)] = id;
        }
        return byName;
    }();
    return ids;
}

// The text is empty both for a missing entry and for an empty one; `present` tells the two apart.
std::string EntryText(const SetEntries& entries, const std::string& name, bool& present) {
    const SetEntry* entry = entries.Find(name);
    present = entry != nullptr;
    return entry ? entry->text : std::string();
}

std::optional<WholeNumber> RecordNumber(const SetEntries& record, const char* name) {
    bool present = false;
    const std::string text = EntryText(record, name, present);
    return present ? ParseGpdRecordNumber(text) : std::nullopt;
}

// "WxL" with two whole numbers, nothing around them.
std::optional<GpdPair> ParseSizeText(const std::string& text) {
    // "2100x2970" is split at the first 'x' into 2100 and 2970; an empty text has no 'x' and so
    // gives nothing.
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos)
        return std::nullopt;
    std::optional<WholeNumber> width = WholeNumber::Parse(std::string_view(text).substr(0, cross));
    std::optional<WholeNumber> length = WholeNumber::Parse(std::string_view(text).substr(cross + 1));
    if (!width || !length)
        return std::nullopt;
    return GpdPair{*width, *length};
}

// Adds at most one failure for an option and then goes on to the next, so one bad option does not
// hide the others.
void CheckPaperOptions(const SetEntries& record, const std::string& text,
                       std::vector<std::string>& failures) {
    for (const GpdPaperOption& option : ReadGpdPaperOptions(text)) {
        const std::string& name = option.name;
        const GpdKeyword& area = option.printableArea;
        const GpdKeyword& origin = option.printableOrigin;
        // A keyword that is there but holds no readable pair is a fault. Past this test a missing
        // pair means that the keyword itself is absent, and such an option is passed over.
        if ((area.present && !area.pair) || (origin.present && !origin.pair)) {
            failures.push_back("option " + name + ": printable area or origin is not a PAIR of integers");
            continue;
        }
        if (!area.pair || !origin.pair)
            continue;
        GpdPair page;
        if (option.IsCustom()) {
            if (!option.pageDimensions.pair) {
                failures.push_back("option " + name + ": custom option without *PageDimensions");
                continue;
            }
            page = *option.pageDimensions.pair;
        } else {
            StandardPage standard = FindStandardPage(record, name);
            if (!standard.size) {
                // The problem text already begins with "option" and the name, so it is added as it
                // is.
                failures.push_back(standard.problem);
                continue;
            }
            page = *standard.size;
        }
        const GpdPair& size = *area.pair;
        const GpdPair& at = *origin.pair;
        const std::string areaText = size.x.ToString() + " x " + size.y.ToString();
        // The area must be positive before its position is judged, so an empty area is reported as
        // empty and not also as leaving the page. Touching the edge is allowed: on a page 9921
        // wide, an area 9721 wide fits at 200 (sum 9921) and fails at 201 (sum 9922).
        if (!size.x.IsPositive() || !size.y.IsPositive()) {
            failures.push_back("option " + name + ": printable area " + areaText + " is empty");
        } else if (at.x.IsNegative() || at.y.IsNegative() || at.x + size.x > page.x ||
                   at.y + size.y > page.y) {
            failures.push_back("option " + name + ": printable area " + areaText + " at (" + at.x.ToString() +
                               ", " + at.y.ToString() + ") leaves the page " + page.x.ToString() + " x " +
                               page.y.ToString());
        }
    }
}

} // namespace

std::optional<WholeNumber> ParseGpdRecordNumber(const std::string& text) {
    std::string_view number = TrimGpdSpace(text);
    // After a '+' is dropped, a '-' must not follow, or "+-5" would be handed on as "-5".
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        if (!number.empty() && number.front() == '-')
            return std::nullopt;
    }
    return WholeNumber::Parse(number);
}

WholeNumber TenthsToMasterUnits(const WholeNumber& tenths, const WholeNumber& units) {
    // Dividing tenths of a millimetre by 2.54 gives hundredths of an inch, which the units per
    // inch and the 100 turn into master units: 2100 at 1200 units is 9921.26, cut to 9921. Keep
    // the order of the operations: each one rounds, and near a whole number another order could
    // make trunc give a result one unit off.
    return WholeNumber::FromWholeDouble(std::trunc(((tenths.ToDouble() / 2.54) * units.ToDouble()) / 100));
}

// Goes from the option's name to its paper id, from there to the size entry and then to the units;
// the first step that fails supplies the problem text, and `size` is set only when all succeed.
StandardPage FindStandardPage(const SetEntries& record, const std::string& optionName) {
    const auto found = PaperIdsByName().find(optionName);
    if (found == PaperIdsByName().end())
        return {std::nullopt, "option " + optionName + ": not a standard paper name"};
    const std::string entryName = "Paper_" + std::to_string(found->second);
    std::optional<GpdPair> size;
    if (const SetEntries& sizes = record.ChildEntries("PaperSizes"); !sizes.empty()) {
        bool present = false;
        const std::string text = EntryText(sizes, entryName, present);
        size = ParseSizeText(text);
    }
    // One text covers a missing PaperSizes set, a missing entry and an entry that is not "WxL".
    if (!size)
        return {std::nullopt,
                "option " + optionName + ": no PaperSizes entry " + entryName + " to find its page"};
    const std::optional<WholeNumber> unitsX = RecordNumber(record, "GPDMasterUnitX");
    const std::optional<WholeNumber> unitsY = RecordNumber(record, "GPDMasterUnitY");
    if (!unitsX || !unitsY)
        return {std::nullopt, "option " + optionName + ": no GPDMasterUnitX/Y to convert its page"};
    return {GpdPair{TenthsToMasterUnits(size->x, *unitsX), TenthsToMasterUnits(size->y, *unitsY)}, {}};
}

PrinterGpdCheck CheckPrinterGpd(const std::string& entryName, const PropertySet& record) {
    const SetEntries entries(record);
    PrinterGpdCheck check;
    bool present = false;
    check.label = EntryText(entries, "RawName", present);
    // An empty RawName is treated like a missing one, so that failures still name their printer.
    if (check.label.empty())
        check.label = entryName;
    for (const char* fragment : kGpdFragmentNames) {
        const std::string text = EntryText(entries, fragment, present);
        if (!present)
            continue;
        // Counted as soon as the entry exists, so a fragment with an empty text is included.
        ++check.fragmentsChecked;
        std::vector<std::string> problems;
        if (std::optional<std::string> braces = CheckGpdBraces(text))
            problems.push_back(*braces);
        if (const std::size_t defaults = CountGpdDefaultOptions(text); defaults > 1)
            problems.push_back(std::to_string(defaults) + " *DefaultOption lines");
        // The names are plain character pointers; the string_view makes this compare their
        // characters and not their addresses.
        if (std::string_view(fragment) == "GPDPaperSizes")
            CheckPaperOptions(entries, text, problems);
        for (std::string& problem : problems)
            check.failures.push_back(GpdFailure{fragment, std::move(problem)});
    }
    return check;
}
