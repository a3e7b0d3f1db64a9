/*
 * Turns a list of job options into marks on a PPD file, plus a few device-mode values for settings
 * that no mark carries. ApplyJobOptions makes three passes through one OptionApplier: names the
 * PPD does not know are read as standard attributes, then a preset is marked for the color mode
 * and quality asked for, then options the PPD knows are marked by name. The first pass just
 * remembers color mode and quality, and the second acts on them, so the order matters. A value
 * that cannot be honored is recorded with a reason, and the remaining options still apply.
 */
#include "platform/spooler/cups/CupsJobOptions.h"

#include "platform/spooler/DevMode.h"
#include "platform/spooler/cups/CupsNames.h"
#include "platform/spooler/cups/CupsPpdOptions.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace platform {
namespace {

// Input slot names of PPD files written for drivers and the PWG keywords CUPS gives them; other
// names are read by the generic rule of PwgKeywordOfChoice.
struct SlotAlias {
    // Compared without regard to case, and consulted for InputSlot alone.
    const char* choice;
    // Must be lower case: MarkKeywordChoice lowers the requested keyword and compares it with this
    // exactly.
    const char* pwg;
};
// Several names share a keyword, so a request such as "top" can fit both an Upper and a Top
// choice. MarkChoiceWhere settles that by the current mark, then by the order of the PPD's
// choices, not by the order here.
constexpr SlotAlias kSlotAliases[] = {
    {"Auto", "auto"},
    {"AutoSelect", "auto"},
    {"Default", "auto"},
    {"Cassette", "main"},
    {"Upper", "top"},
    {"Top", "top"},
    {"Lower", "bottom"},
    {"Bottom", "bottom"},
    {"Middle", "middle"},
    {"Manual", "manual"},
    {"ManualFeed", "manual"},
    {"Envelope", "envelope"},
    {"ManualEnv", "envelope"},
    {"MP", "by-pass-tray"},
    {"MPTray", "by-pass-tray"},
    {"Multipurpose", "by-pass-tray"},
    {"MultiPurpose", "by-pass-tray"},
    {"PhotoTray", "photo"},
    {"CDTray", "disc"},
    {"Roll", "main-roll"},
    {"Side", "side"},
};

std::string Lower(std::string_view text) {
    return AsciiLowered(text);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase(a, b);
}

// An unknown word is neither false here nor true in IsTrue, and the two users lean different ways:
// landscape is on unless the value is false, while collate is off unless the value is true.
bool IsFalse(std::string_view value) {
    return EqualNoCase(value, "false") || EqualNoCase(value, "no") || EqualNoCase(value, "off");
}

bool IsTrue(std::string_view value) {
    return EqualNoCase(value, "true") || EqualNoCase(value, "yes") || EqualNoCase(value, "on");
}

// A whole decimal number, nothing else.
std::optional<long> Number(std::string_view text) {
    // Nine digits stay below 2^31, so strtol cannot overflow even where long has 32 bits. A sign,
    // a blank or an empty text gives no number, so "-1" and "+2" are both refused.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    // A string_view need not end in a null character, which strtol relies on, hence the copy.
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

std::string Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone becomes empty, which Media skips. Past this check a last non-blank
    // character is sure to exist.
    if (first == std::string_view::npos)
        return std::string();
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Marks a choice of `option` for which `matches` holds: the marked one when it does, else the first
// that does; false when there is none.
template <typename Predicate> bool MarkChoiceWhere(ppd_file_t* ppd, ppd_option_t* option, Predicate matches) {
    // Callers pass the result of ppdFindOption straight in, so an option the PPD lacks arrives as
    // null and simply does not match.
    if (option == nullptr)
        return false;
    // A mark that already fits is kept even if an earlier choice fits too. With two page sizes of
    // A4 dimensions and the second one marked, asking for the A4 size does not move the mark to
    // the first.
    if (const ppd_choice_t* marked = MarkedChoice(ppd, option); marked && matches(*marked))
        return true;
    for (int i = 0; i < option->num_choices; ++i)
        if (matches(option->choices[i])) {
            MarkOption(ppd, option->keyword, option->choices[i].choice);
            return true;
        }
    return false;
}

// Marks the choice of a keyword option (InputSlot, MediaType, OutputBin) that a PWG keyword or a
// choice name names.
bool MarkKeywordChoice(ppd_file_t* ppd, const char* optionName, std::string_view keyword) {
    // PwgKeywordOfChoice returns lower case, so the keyword has to be lowered for the exact
    // comparison; the plain choice name is compared without regard to case instead. Both "Tray2"
    // and "tray-2" therefore find the choice Tray2.
    const std::string wanted = Lower(keyword);
    return MarkChoiceWhere(ppd, ppdFindOption(ppd, optionName), [&](const ppd_choice_t& choice) {
        return EqualNoCase(choice.choice, keyword) || PwgKeywordOfChoice(optionName, choice.choice) == wanted;
    });
}

bool MarkPaperNamed(ppd_file_t* ppd, std::string_view name) {
    // The whole choice name must match, so "A4" does not select a variant such as "A4.Fullbleed"
    // here.
    return MarkChoiceWhere(ppd, ppdFindOption(ppd, "PageSize"),
                           [&](const ppd_choice_t& choice) { return EqualNoCase(choice.choice, name); });
}

// The paper of a PWG size name: the first PageSize choice of that size within 1.5 points.
bool MarkPaperOfPwgSize(ppd_file_t* ppd, std::string_view name) {
    double width = 0, length = 0;
    if (!PwgMediaSize(name, width, length))
        return false;
    return MarkChoiceWhere(ppd, ppdFindOption(ppd, "PageSize"), [&](const ppd_choice_t& choice) {
        // Custom stands for no fixed size, so whatever dimensions it carries must not decide a
        // match.
        if (std::strcmp(choice.choice, "Custom") == 0)
            return false;
        const ppd_size_t* size = ppdPageSize(ppd, choice.choice);
        // PPD sizes are often whole points while the PWG size is exact: 210 mm is 595.28 points,
        // which matches a width of 595. Letter, 612 points wide, stays well outside the tolerance.
        return size && std::fabs(size->width - width) < 1.5 && std::fabs(size->length - length) < 1.5;
    });
}

// What print-color-mode and print-quality select, as libcups reads it from a PPD: the options of
// its *APPrinterPreset entries by color mode (0 monochrome, 1 color) and quality (0 draft, 1
// normal, 2 high); without a monochrome preset, the first grayscale choice of a few common options
// added to the color presets, or alone as the normal monochrome one.
struct Presets {
    // Indexed by color mode, then by quality. An empty list means there is no such preset, and
    // ApplyPreset falls back on that.
    CupsOptionList slot[2][3];
};

// Replaces the value of a name already present, compared without regard to case, so that a list
// copied from a color preset does not end up with both its color choice and the gray one.
void SetOption(CupsOptionList& options, const std::string& name, const std::string& value) {
    for (auto& [key, current] : options)
        if (EqualNoCase(key, name)) {
            current = value;
            return;
        }
    options.emplace_back(name, value);
}

Presets ReadPresets(ppd_file_t* ppd) {
    Presets presets;
    // libcups keeps the position of this walk in the PPD itself, so the body must not start
    // another attribute search.
    for (ppd_attr_t* attr = ppdFindAttr(ppd, "APPrinterPreset", nullptr); attr != nullptr;
         attr = ppdFindNextAttr(ppd, "APPrinterPreset", nullptr)) {
        // "*cupsPrintQuality Draft *ColorModel Gray com.apple.print.preset.quality low ...": PPD
        // options with their choices, and the preset's own keys with their values.
        CupsOptionList options;
        CupsOptionList keys;
        std::istringstream words(attr->value ? attr->value : "");
        std::string name, value;
        // Words are taken in pairs; a last name without a value ends the loop and is dropped. A
        // missing attribute value reads as empty text and gives no pairs.
        while (words >> name >> value) {
            if (name.size() > 1 && name[0] == '*')
                options.emplace_back(name.substr(1), value);
            else
                keys.emplace_back(name, value);
        }
        // The pointer returned points into keys, so it holds for this preset's turn of the loop.
        // Where a key is repeated, the first one counts.
        const auto key = [&](const char* wanted) -> const std::string* {
            for (const auto& [k, v] : keys)
                if (k == wanted)
                    return &v;
            return nullptr;
        };
        const std::string* quality = key("com.apple.print.preset.quality");
        // Without a quality there is no slot to file the preset under.
        if (quality == nullptr)
            continue;
        // Words other than low and high count as normal.
        const int q = *quality == "low" ? 0 : *quality == "high" ? 2 : 1;
        const std::string* graphics = key("com.apple.print.preset.graphicsType");
        const std::string* coating = key("com.apple.print.preset.media-front-coating");
        // Presets for photos or coated media can fill a high-quality slot but are passed over for
        // draft and normal, so they cannot take the place of a preset for ordinary printing there.
        if (q != 2 && ((graphics && *graphics == "Photo") ||
                       (coating && *coating != "none" && *coating != "autodetect")))
            continue;
        // The preset's own output-mode decides. Without it, a ColorModel of Gray means monochrome,
        // and a preset that says neither counts as color.
        int mode = 1;
        if (const std::string* output = key("com.apple.print.preset.output-mode"))
            mode = *output == "monochrome" ? 0 : 1;
        else
            for (const auto& [option, choice] : options)
                if (option == "ColorModel")
                    mode = EqualNoCase(choice, "Gray") ? 0 : 1;
        // The first preset for a slot wins; later ones for the same mode and quality are ignored.
        if (presets.slot[mode][q].empty())
            presets.slot[mode][q] = options;
    }
    if (presets.slot[0][0].empty() && presets.slot[0][1].empty() && presets.slot[0][2].empty()) {
        // Tried in this order, and the first pair whose option and choice both exist in the PPD
        // ends the search.
        static constexpr const char* kGray[][2] = {{"ColorModel", "Gray"},
                                                   {"HPColorMode", "grayscale"},
                                                   {"BRMonoColor", "Mono"},
                                                   {"CNIJSGrayScale", "1"},
                                                   {"HPColorAsGray", "True"}};
        for (const auto& [option, choice] : kGray) {
            ppd_option_t* found = ppdFindOption(ppd, option);
            if (found == nullptr || ppdFindChoice(found, choice) == nullptr)
                continue;
            // With color presets for normal and high, monochrome gets copies of those two with the
            // gray choice set in them, and draft stays empty. Without color presets, the normal
            // slot holds the gray choice alone, which still lets print-color-mode=monochrome take
            // effect.
            for (int q = 0; q < 3; ++q) {
                if (!presets.slot[1][q].empty())
                    presets.slot[0][q] = presets.slot[1][q];
                else if (q != 1)
                    continue;
                SetOption(presets.slot[0][q], option, choice);
            }
            break;
        }
    }
    return presets;
}

// The state of one ApplyJobOptions call. Standard must have seen its options before ApplyPreset
// runs, and PpdOption comes last so that its marks stand. It keeps references to the caller's
// overrides and rejected list and does not own the PPD, so it must not outlive them.
class OptionApplier {
public:
    OptionApplier(ppd_file_t* ppd, int maxCopies, CupsDevModeOverrides& overrides,
                  std::vector<CupsRejectedOption>& rejected)
        : m_ppd(ppd), m_maxCopies(maxCopies), m_overrides(overrides), m_rejected(rejected) {}

    void Standard(std::size_t index, const std::string& name, const std::string& value);
    // `option` must not be null; ApplyJobOptions looks it up first.
    void PpdOption(std::size_t index, ppd_option_t* option, const std::string& name,
                   const std::string& value);
    // Marks the options of the preset that print-color-mode and print-quality select, except those
    // that `options` name themselves.
    void ApplyPreset(const CupsOptionList& options);

private:
    // Takes the position from m_index, so an entry point has to set that before anything can be
    // rejected.
    void Reject(const std::string& name, const std::string& value, std::string reason) {
        m_rejected.push_back(CupsRejectedOption{m_index, name, value, std::move(reason)});
    }
    void Media(const std::string& name, const std::string& value);
    void Sides(const std::string& name, const std::string& value);
    void ColorMode(const std::string& name, const std::string& value);
    void Quality(const std::string& name, const std::string& value);

    std::optional<bool> m_monochrome; // print-color-mode, when valid
    std::optional<int> m_quality;     // print-quality 3 to 5, when valid
    std::size_t m_index = 0;          // the option being applied
    void Resolution(const std::string& name, const std::string& value);

    ppd_file_t* m_ppd;
    int m_maxCopies;
    CupsDevModeOverrides& m_overrides;
    std::vector<CupsRejectedOption>& m_rejected;
};

// Names are matched without regard to case, and a name that fits no branch is ignored without a
// rejection. A later valid value for the same setting replaces an earlier one, while a rejected
// value leaves the earlier one in force.
void OptionApplier::Standard(std::size_t index, const std::string& name, const std::string& value) {
    m_index = index;
    const std::string key = Lower(name);
    if (key == "media") {
        Media(name, value);
    } else if (key == "media-source") {
        if (!MarkKeywordChoice(m_ppd, "InputSlot", value))
            Reject(name, value, "not a tray of the printer");
    } else if (key == "media-type") {
        if (!MarkKeywordChoice(m_ppd, "MediaType", value))
            Reject(name, value, "not a media type of the printer");
    } else if (key == "output-bin") {
        // The device mode has no output bin; the value is only checked.
        if (!MarkKeywordChoice(m_ppd, "OutputBin", value))
            Reject(name, value, "not an output bin of the printer");
    } else if (key == "sides") {
        Sides(name, value);
    } else if (key == "print-color-mode") {
        ColorMode(name, value);
    } else if (key == "print-quality") {
        Quality(name, value);
    } else if (key == "printer-resolution") {
        Resolution(name, value);
    } else if (key == "copies") {
        const std::optional<long> copies = Number(value);
        // The device mode holds copies in a SHORT, so the limit is capped at 32767 even if the
        // queue allows more.
        if (copies && *copies >= 1 && *copies <= std::min(m_maxCopies, 32767))
            m_overrides.copies = static_cast<SHORT>(*copies);
        else
            Reject(name, value, "not a number of copies from 1 to " + std::to_string(m_maxCopies));
    } else if (key == "number-up") {
        const std::optional<long> up = Number(value);
        if (up && std::find(std::begin(kNumberUpValues), std::end(kNumberUpValues), *up) !=
                      std::end(kNumberUpValues))
            m_overrides.numberUp = static_cast<DWORD>(*up);
        else
            Reject(name, value, "not a number-up value of CUPS (1, 2, 4, 6, 9, 16)");
    } else if (key == "orientation-requested") {
        const std::optional<long> orientation = Number(value);
        // IPP numbers these 3 portrait, 4 landscape, 5 reverse landscape and 6 reverse portrait.
        // The device mode tells two orientations apart, so a reverse one becomes its plain
        // counterpart.
        if (orientation && (*orientation == 4 || *orientation == 5))
            m_overrides.orientation = DMORIENT_LANDSCAPE;
        else if (orientation && (*orientation == 3 || *orientation == 6))
            m_overrides.orientation = DMORIENT_PORTRAIT;
        else
            Reject(name, value, "not an orientation (3 to 6)");
    } else if (key == "landscape") {
        // An empty value or an unknown word turns landscape on. A false value leaves the
        // orientation as it was and does not ask for portrait.
        if (!IsFalse(value))
            m_overrides.orientation = DMORIENT_LANDSCAPE;
    } else if (key == "scaling") {
        const std::optional<long> scale = Number(value);
        if (scale && *scale >= 1)
            m_overrides.scale = static_cast<SHORT>(std::min(*scale, 32767L));
        else
            Reject(name, value, "not a scaling percentage");
    } else if (key == "collate") {
        m_overrides.collate = IsTrue(value) ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    }
}

// "media=A4,Tray2,Glossy" or "media=iso_a4_210x297mm,tray-2": a size, a source and a type, in any order.
void OptionApplier::Media(const std::string& name, const std::string& value) {
    std::size_t from = 0;
    // The last item moves `from` to one past the size, which ends the loop. An empty value still
    // gives one turn, whose empty item is skipped.
    while (from <= value.size()) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        const std::string item = Trim(std::string_view(value).substr(from, comma - from));
        from = comma + 1;
        if (item.empty())
            continue;
        // Names are tried before dimensions, and the first test that succeeds ends the chain, so
        // an item marks one option at most. In "iso_a4_210x297mm,tray-2" the first item normally
        // gets as far as the size test, while "tray-2" stops at InputSlot.
        if (!MarkPaperNamed(m_ppd, item) && !MarkKeywordChoice(m_ppd, "InputSlot", item) &&
            !MarkKeywordChoice(m_ppd, "MediaType", item) && !MarkPaperOfPwgSize(m_ppd, item))
            Reject(name, item, "names no paper size, tray or media type of the printer");
    }
}

void OptionApplier::Sides(const std::string& name, const std::string& value) {
    // The DMDUP values start at 1, so a choice that DuplexModeOfChoice does not know, which gives
    // 0, cannot match a wanted mode.
    SHORT wanted = 0;
    if (EqualNoCase(value, "one-sided"))
        wanted = DMDUP_SIMPLEX;
    else if (EqualNoCase(value, "two-sided-long-edge"))
        wanted = DMDUP_VERTICAL;
    else if (EqualNoCase(value, "two-sided-short-edge"))
        wanted = DMDUP_HORIZONTAL;
    else
        return Reject(name, value, "not a sides keyword");
    ppd_option_t* duplex = FindFirstOption(m_ppd, kDuplexOptions);
    // A printer without a duplex option prints on one side anyway, so that request is met with
    // nothing to mark. A two-sided request goes on with a null option and is rejected below.
    if (duplex == nullptr && wanted == DMDUP_SIMPLEX)
        return;
    if (!MarkChoiceWhere(m_ppd, duplex, [&](const ppd_choice_t& choice) {
            return DuplexModeOfChoice(choice.choice) == wanted;
        }))
        Reject(name, value, "the printer has no such two-sided printing");
}

void OptionApplier::ColorMode(const std::string& name, const std::string& value) {
    static constexpr std::string_view monochrome[] = {"monochrome", "bi-level", "process-monochrome",
                                                      "process-bi-level", "auto-monochrome"};
    static constexpr std::string_view color[] = {"color", "auto", "highlight"};
    const std::string key = Lower(value);
    const bool wantsMonochrome =
        std::find(std::begin(monochrome), std::end(monochrome), key) != std::end(monochrome);
    if (!wantsMonochrome && std::find(std::begin(color), std::end(color), key) == std::end(color))
        return Reject(name, value, "not a color mode keyword");
    // Checked before the mode is stored, so a refused color request does not influence the preset.
    if (!m_ppd->color_device && !wantsMonochrome)
        return Reject(name, value, "the printer does not print in color");
    // Nothing is marked yet: the preset depends on mode and quality together, and print-quality
    // may come later in the list.
    m_monochrome = wantsMonochrome;
}

void OptionApplier::Quality(const std::string& name, const std::string& value) {
    static constexpr const char* kWords[] = {"draft", "normal", "high"};
    // Zero means the value is not a number, and then the words are tried: "high" is the third, i =
    // 2, and gives 5. A number outside 3 to 5 fails the range test that follows.
    long quality = Number(value).value_or(0);
    for (long i = 0; i < 3 && quality == 0; ++i)
        if (EqualNoCase(value, kWords[i]))
            quality = 3 + i;
    if (quality < 3 || quality > 5)
        return Reject(name, value, "not a print quality (3 draft, 4 normal, 5 high)");
    m_quality = static_cast<int>(quality);
}

// As libcups does for a job: the preset of the color mode and quality asked for, else the normal
// one of that mode, else the color one of that quality, else the normal color one; a PPD without
// presets changes nothing.
void OptionApplier::ApplyPreset(const CupsOptionList& options) {
    // Without either attribute the current marks stay untouched; the presets are not even read.
    if (!m_monochrome && !m_quality)
        return;
    const Presets presets = ReadPresets(m_ppd);
    // A job that gives just a quality uses the color presets, and one that gives just a mode uses
    // normal quality.
    int mode = m_monochrome.value_or(false) ? 0 : 1;
    int quality = m_quality ? *m_quality - 3 : 1;
    // For monochrome at high quality the slots tried are [0][2], [0][1], [1][2] and [1][1]. The
    // last may be empty too, and then the loop below has nothing to mark.
    if (presets.slot[mode][quality].empty()) {
        if (!presets.slot[mode][1].empty()) {
            quality = 1;
        } else if (!presets.slot[1][quality].empty()) {
            mode = 1;
        } else {
            mode = 1;
            quality = 1;
        }
    }
    for (const auto& preset : presets.slot[mode][quality]) {
        // An option the job names itself is left to PpdOption. This holds even if its value is
        // rejected there later, so the preset does not step in for it.
        const bool named = std::any_of(options.begin(), options.end(), [&](const auto& entry) {
            return EqualNoCase(entry.first, preset.first);
        });
        if (!named)
            MarkOption(m_ppd, preset.first.c_str(), preset.second.c_str());
    }
}

void OptionApplier::Resolution(const std::string& name, const std::string& value) {
    LONG x = 0, y = 0;
    const std::string lower = Lower(value);
    const bool perCm = lower.size() > 4 && lower.compare(lower.size() - 4, 4, "dpcm") == 0;
    const bool perInch = lower.size() > 3 && lower.compare(lower.size() - 3, 3, "dpi") == 0;
    // ParseResolutionKeyword ignores what follows the digits, so the unit has to be checked here;
    // a bare "600" is refused.
    if (!(perCm || perInch) || !ParseResolutionKeyword(lower, x, y))
        return Reject(name, value, "not a resolution");
    // PPD resolutions are compared in dots per inch and must match exactly, hence the rounding:
    // 118dpcm is 299.72 and becomes 300.
    if (perCm) {
        x = std::lround(x * 2.54);
        y = std::lround(y * 2.54);
    }
    // Where several options set the resolution, the choice marked must be one whose option the
    // printer is not told another resolution after.
    bool offered = false;
    for (ppd_option_t* option : ResolutionOptions(m_ppd))
        if (MarkChoiceWhere(m_ppd, option, [&](const ppd_choice_t& choice) {
                const std::optional<POINT> pair = ResolutionOfChoice(*option, choice);
                return pair && pair->x == x && pair->y == y;
            })) {
            offered = true;
            // The mark may not settle the resolution if another option also sets one, so the
            // effective value is read back, and the next option is tried when it differs.
            const std::optional<POINT> marked = MarkedResolution(m_ppd);
            if (marked && marked->x == x && marked->y == y)
                return;
        }
    // A matching choice was found and marked, so the value is not reported as unavailable.
    if (offered)
        return;
    // A PPD without resolution choices prints at its one resolution.
    const std::optional<POINT> only =
        ResolutionOptions(m_ppd).empty() ? MarkedResolution(m_ppd) : std::nullopt;
    if (!only || only->x != x || only->y != y)
        Reject(name, value, "not a resolution the printer offers");
}

void OptionApplier::PpdOption(std::size_t index, ppd_option_t* option, const std::string& name,
                              const std::string& value) {
    m_index = index;
    // A custom value such as "Custom.200x300mm" is not itself listed as a choice; it is accepted
    // when the option has a Custom choice to carry it.
    const bool custom =
        StartsWithIgnoringAsciiCase(value.c_str(), "Custom.") && ppdFindChoice(option, "Custom");
    if (!custom && ppdFindChoice(option, value.c_str()) == nullptr)
        return Reject(name, value, std::string("not a choice of the PPD's ") + option->keyword);
    MarkOption(m_ppd, option->keyword, value.c_str());
    // The choice just marked now decides collation, so an override left by the collate attribute
    // must not compete with it.
    if (std::strcmp(option->keyword, "Collate") == 0)
        m_overrides.collate.reset();
}

} // namespace

bool PwgMediaSize(std::string_view name, double& width, double& length) {
    // The dimensions follow the last underscore: "iso_a4_210x297mm" leaves "210x297mm". A name
    // without an underscore, such as "tray-2", is no media size.
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos)
        return false;
    const std::string size(name.substr(underscore + 1));
    double unit = 0;
    // A point is 1/72 inch and an inch is 25.4 mm, so 210 mm becomes 595.28 points and 8.5 in
    // becomes 612.
    if (size.size() > 2 && size.compare(size.size() - 2, 2, "mm") == 0)
        unit = 72.0 / 25.4;
    else if (size.size() > 2 && size.compare(size.size() - 2, 2, "in") == 0)
        unit = 72.0;
    else
        return false;
    char* end = nullptr;
    // strtod leaves `end` at the first character it did not use, which must be the x between the
    // two numbers. The outputs may already be changed when false is returned, so callers must not
    // read them then.
    width = std::strtod(size.c_str(), &end) * unit;
    if (end == nullptr || *end != 'x')
        return false;
    length = std::strtod(end + 1, &end) * unit;
    return width > 0 && length > 0;
}

std::string PwgKeywordOfChoice(std::string_view option, std::string_view choice) {
    // Checked first because the generic rule below would turn Cassette into "cassette" and Upper
    // into "upper".
    if (option == "InputSlot")
        for (const SlotAlias& alias : kSlotAliases)
            if (EqualNoCase(alias.choice, choice))
                return alias.pwg;
    // The PPD form of a PWG keyword drops the dashes and starts each word with a capital:
    // "by-pass-tray" is ByPassTray, "tray-2" Tray2. Undo that.
    std::string pwg;
    for (std::size_t i = 0; i < choice.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(choice[i]);
        const unsigned char previous = i > 0 ? static_cast<unsigned char>(choice[i - 1]) : 0;
        // A word starts at a capital after a small letter and wherever letters and digits meet, so
        // Tray2 splits before the 2. A run of capitals stays together: "LCT" becomes "lct".
        const bool wordStart = i > 0 && ((std::isupper(c) && std::islower(previous)) ||
                                         (std::isdigit(c) && std::isalpha(previous)) ||
                                         (std::isalpha(c) && std::isdigit(previous)));
        if (c == '_' || c == '.' || c == ' ' || c == '-') {
            // Separators at the start are dropped and a run of them gives one dash, so "Tray_ 2"
            // also becomes "tray-2".
            if (!pwg.empty() && pwg.back() != '-')
                pwg += '-';
            continue;
        }
        if (wordStart && !pwg.empty() && pwg.back() != '-')
            pwg += '-';
        pwg += AsciiLower(static_cast<char>(c));
    }
    return pwg;
}

// Both option loops pass the position in the full list, so a rejection's index refers to
// `options`. Rejections come in order of the passes, though, so their indexes need not rise.
void ApplyJobOptions(ppd_file_s* ppd, const CupsOptionList& options, int maxCopies,
                     CupsDevModeOverrides& overrides, std::vector<CupsRejectedOption>& rejected) {
    OptionApplier applier(ppd, maxCopies, overrides, rejected);
    // A name the PPD defines is kept from Standard even if it is also a standard attribute, and so
    // is not applied twice.
    for (std::size_t i = 0; i < options.size(); ++i)
        if (ppdFindOption(ppd, options[i].first.c_str()) == nullptr)
            applier.Standard(i, options[i].first, options[i].second);
    // Must stay between the loops. With print-color-mode=monochrome and ColorModel=RGB, the preset
    // may set other options but skips ColorModel, and the loop below then marks RGB.
    applier.ApplyPreset(options);
    for (std::size_t i = 0; i < options.size(); ++i)
        if (ppd_option_t* option = ppdFindOption(ppd, options[i].first.c_str()))
            applier.PpdOption(i, option, options[i].first, options[i].second);
}

} // namespace platform
