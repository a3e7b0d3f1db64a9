#include "platform/spooler/cups/CupsDriverModel.h"

#include "platform/spooler/cups/CupsHandles.h"

#include "platform/spooler/PageMeasure.h"
#include "platform/spooler/TextCut.h"
#include "platform/spooler/cups/CupsConstraints.h"
#include "platform/spooler/cups/CupsJobOptions.h"
#include "platform/spooler/cups/CupsNames.h"
#include "platform/spooler/cups/CupsPpdOptions.h"
#include "platform/spooler/cups/CupsText.h"
#include "platform/system/unix/Descriptor.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <unistd.h>

namespace platform {
namespace {

constexpr WORD kFirstDriverId = 256;

std::u16string ChoiceName(const ppd_choice_t& choice) {
    std::u16string name = PpdTextToUtf16(choice.text);
    if (name.find_first_not_of(u' ') == std::u16string::npos)
        name = PpdTextToUtf16(choice.choice);
    return name;
}

// Hands out paper or bin ids: a standard id once per printer, every other choice the next
// driver-defined id from 256 up, in PPD order.
class IdAllocator {
public:
    WORD Next(std::optional<WORD> standard) {
        if (standard && m_used.insert(*standard).second)
            return *standard;
        return m_next < std::numeric_limits<WORD>::max() ? m_next++ : m_next;
    }

private:
    std::set<WORD> m_used;
    WORD m_next = kFirstDriverId;
};

// libcups keeps PPD numbers as float; the file wrote them in decimal. Rounding to the decimals a
// float holds gives back the number as written, so a length that lies exactly on half a pixel in
// the file rounds the same way here.
double AsWritten(float value) {
    if (value == 0 || !std::isfinite(value))
        return 0;
    const int integerDigits = std::max(1, static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1);
    const double scale = std::pow(10.0, std::clamp(7 - integerDigits, 0, 6));
    return std::round(static_cast<double>(value) * scale) / scale;
}

void AddPaper(const ppd_size_t& size, std::string keyword, std::u16string name, IdAllocator& ids,
              std::vector<CupsPaper>& papers) {
    const double width = AsWritten(size.width);
    const double length = AsWritten(size.length);
    if (!(width > 0) || !(length > 0))
        return;
    CupsPaper paper;
    paper.id = ids.Next(StandardPaperIdOfPpdSize(keyword, width, length));
    paper.keyword = std::move(keyword);
    paper.name = std::move(name);
    paper.width = width;
    paper.length = length;
    // An area beyond the paper is cut to the paper (libcups gives the whole paper when the file
    // has no *ImageableArea for the size).
    paper.left = std::clamp(AsWritten(size.left), 0.0, width);
    paper.right = std::clamp(AsWritten(size.right), 0.0, width);
    paper.bottom = std::clamp(AsWritten(size.bottom), 0.0, length);
    paper.top = std::clamp(AsWritten(size.top), 0.0, length);
    // An area whose corners are swapped is empty: nothing of that paper is printable.
    paper.right = std::max(paper.right, paper.left);
    paper.top = std::max(paper.top, paper.bottom);
    papers.push_back(std::move(paper));
}

void ReadPapers(ppd_file_t* ppd, CupsDriverModel& model) {
    IdAllocator ids;
    if (ppd_option_t* pageSize = ppdFindOption(ppd, "PageSize")) {
        model.papers.reserve(static_cast<std::size_t>(std::max(0, pageSize->num_choices)));
        for (int i = 0; i < pageSize->num_choices; ++i) {
            const ppd_choice_t& choice = pageSize->choices[i];
            if (std::strcmp(choice.choice, "Custom") == 0)
                continue;
            if (const ppd_size_t* size = ppdPageSize(ppd, choice.choice))
                AddPaper(*size, choice.choice, ChoiceName(choice), ids, model.papers);
        }
        return;
    }
    model.papers.reserve(static_cast<std::size_t>(std::max(0, ppd->num_sizes)));
    for (int i = 0; i < ppd->num_sizes; ++i) {
        const ppd_size_t& size = ppd->sizes[i];
        if (std::strcmp(size.name, "Custom") != 0)
            AddPaper(size, size.name, PpdTextToUtf16(size.name), ids, model.papers);
    }
}

void ReadBins(ppd_file_t* ppd, CupsDriverModel& model) {
    ppd_option_t* slot = ppdFindOption(ppd, "InputSlot");
    if (slot == nullptr)
        return;
    IdAllocator ids;
    model.bins.reserve(static_cast<std::size_t>(std::max(0, slot->num_choices)));
    for (int i = 0; i < slot->num_choices; ++i) {
        const ppd_choice_t& choice = slot->choices[i];
        CupsBin bin;
        bin.id = ids.Next(StandardBinIdOfPpdName(choice.choice));
        bin.keyword = choice.choice;
        bin.name = ChoiceName(choice);
        model.bins.push_back(std::move(bin));
    }
}

bool SamePair(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}

std::string ChoiceLabel(const ppd_option_t& option, const ppd_choice_t& choice) {
    return std::string(option.keyword) + " " + choice.choice;
}

std::string PairText(const POINT& pair) {
    return std::to_string(pair.x) + "x" + std::to_string(pair.y);
}

// Every resolution the PPD's resolution options set, each once, in their order; `bad` names the
// choices whose resolution cannot be.
void ReadResolutions(ppd_file_t* ppd, CupsDriverModel& model, std::vector<std::string>& bad) {
    for (ppd_option_t* option : ResolutionOptions(ppd))
        for (int i = 0; i < option->num_choices; ++i) {
            const ppd_choice_t& choice = option->choices[i];
            if (NamesBadResolution(*option, choice)) {
                bad.push_back(ChoiceLabel(*option, choice));
                continue;
            }
            const std::optional<POINT> pair = ResolutionOfChoice(*option, choice);
            if (pair && std::none_of(model.resolutions.begin(), model.resolutions.end(),
                                     [&](const POINT& known) { return SamePair(known, *pair); }))
                model.resolutions.push_back(*pair);
        }
    if (!model.resolutions.empty())
        return;
    LONG x = 0;
    LONG y = 0;
    if (ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr); attr && attr->value) {
        if (ParseResolutionKeyword(attr->value, x, y))
            model.resolutions.push_back(POINT{x, y});
        else if (std::isdigit(static_cast<unsigned char>(attr->value[0])))
            bad.push_back(std::string("DefaultResolution ") + attr->value);
    }
}

// What is wrong with the resolutions: choices that set none that can be, and default choices that
// tell the printer different resolutions (the last one it is told counts).
std::string ResolutionFault(ppd_file_t* ppd, const std::vector<std::string>& bad) {
    std::string fault;
    if (!bad.empty()) {
        fault = "sets resolutions that cannot be (";
        for (std::size_t i = 0; i < bad.size(); ++i)
            fault += (i ? ", " : "") + bad[i];
        fault += "): they are left out";
    }
    const std::vector<MarkedResolutionChoice> marked = MarkedResolutionChoices(ppd);
    if (std::any_of(marked.begin(), marked.end(),
                    [&](const auto& m) { return !SamePair(m.resolution, marked.back().resolution); })) {
        fault += fault.empty() ? "" : "; ";
        fault += "sets different resolutions by default (";
        for (std::size_t i = 0; i < marked.size(); ++i)
            fault += (i ? ", " : "") + ChoiceLabel(*marked[i].option, *marked[i].choice) + " " +
                     PairText(marked[i].resolution);
        fault += "): the last the printer is told, " + PairText(marked.back().resolution) + ", counts";
    }
    return fault;
}

// What the installed options rule out, read from the PPD when first asked.
class InstalledOptions {
public:
    explicit InstalledOptions(ppd_file_t* ppd) : m_ppd(ppd) {}
    bool RuleOut(const char* option, const char* choice) {
        if (!m_constraints)
            m_constraints.emplace(m_ppd);
        return m_constraints->RuleOut(option, choice);
    }

private:
    ppd_file_t* m_ppd;
    std::optional<InstallableConstraints> m_constraints;
};

// Whether `option` has a choice for which `wanted` holds and which no installable option rules out.
template <typename Predicate>
bool OffersChoice(InstalledOptions& installed, ppd_option_t* option, Predicate wanted) {
    if (option == nullptr)
        return false;
    for (int i = 0; i < option->num_choices; ++i)
        if (wanted(option->choices[i].choice) &&
            !installed.RuleOut(option->keyword, option->choices[i].choice))
            return true;
    return false;
}

bool OffersDuplex(ppd_file_t* ppd, InstalledOptions& installed) {
    for (const char* name : kDuplexOptions)
        if (OffersChoice(installed, ppdFindOption(ppd, name), [](const char* choice) {
                const SHORT mode = DuplexModeOfChoice(choice);
                return mode == DMDUP_VERTICAL || mode == DMDUP_HORIZONTAL;
            }))
            return true;
    return false;
}

bool OffersStaple(ppd_file_t* ppd, InstalledOptions& installed) {
    for (const char* name : kStapleOptions)
        if (OffersChoice(installed, ppdFindOption(ppd, name),
                         [](const char* choice) { return !IsOffChoice(choice); }))
            return true;
    return false;
}

// An extent is a POINTS structure: two signed 16-bit values. Longer sizes (rolls, tapes) are
// given as the longest it holds, 32767 tenths of a millimetre, not as values a caller reads as
// negative.
WORD Clamp16(double tenths) {
    return static_cast<WORD>(std::lround(std::clamp(tenths, 0.0, 32767.0)));
}

int PackExtent(double widthPoints, double lengthPoints) {
    const DWORD packed = (static_cast<DWORD>(Clamp16(lengthPoints * 254.0 / 72.0)) << 16) |
                         Clamp16(widthPoints * 254.0 / 72.0);
    return static_cast<int>(packed);
}

CapabilityAnswer ListAnswer(std::size_t count) {
    CapabilityAnswer answer;
    answer.count = static_cast<int>(count);
    answer.writesElements = true;
    answer.fillAnswer = static_cast<int>(count);
    return answer;
}

// Printer languages: the COMMAND SET of the IEEE 1284 device id, else PostScript for a PostScript
// printer (a PPD without CUPS filters).
std::vector<std::u16string> Personalities(ppd_file_t* ppd) {
    std::vector<std::u16string> names;
    if (ppd_attr_t* attr = ppdFindAttr(ppd, "1284DeviceID", nullptr); attr && attr->value) {
        const std::string id = attr->value;
        for (const char* key : {"CMD:", "COMMAND SET:"}) {
            const std::size_t at = id.find(key);
            if (at == std::string::npos)
                continue;
            const std::size_t start = at + std::strlen(key);
            const std::string list = id.substr(start, id.find(';', start) - start);
            std::size_t from = 0;
            while (from <= list.size()) {
                const std::size_t comma = std::min(list.find(',', from), list.size());
                std::string item = list.substr(from, comma - from);
                item.erase(0, item.find_first_not_of(' '));
                item.erase(item.find_last_not_of(' ') + 1);
                if (!item.empty())
                    names.push_back(PpdTextToUtf16(item));
                from = comma + 1;
            }
            return names;
        }
    }
    if (ppd->num_filters == 0)
        names.push_back(u"PostScript");
    return names;
}

void FillCapabilities(ppd_file_t* ppd, const CupsQueueFacts& facts, CupsDriverModel& model) {
    auto& answers = model.capabilities;
    CapabilityAnswer papers = ListAnswer(model.papers.size());
    CapabilityAnswer paperNames = papers;
    CapabilityAnswer paperSizes = papers;
    for (const CupsPaper& paper : model.papers) {
        papers.ids.push_back(paper.id);
        paperNames.names.push_back(paper.name);
        paperSizes.points.push_back(
            POINT{PointsToTenthsMillimetre(paper.width), PointsToTenthsMillimetre(paper.length)});
    }
    answers[DC_PAPERS] = std::move(papers);
    answers[DC_PAPERNAMES] = std::move(paperNames);
    answers[DC_PAPERSIZE] = std::move(paperSizes);

    CapabilityAnswer bins = ListAnswer(model.bins.size());
    CapabilityAnswer binNames = bins;
    for (const CupsBin& bin : model.bins) {
        bins.ids.push_back(bin.id);
        binNames.names.push_back(bin.name);
    }
    answers[DC_BINS] = std::move(bins);
    answers[DC_BINNAMES] = std::move(binNames);

    CapabilityAnswer resolutions = ListAnswer(model.resolutions.size());
    resolutions.points = model.resolutions;
    answers[DC_ENUMRESOLUTIONS] = std::move(resolutions);

    CapabilityAnswer nup = ListAnswer(std::size(kNumberUpValues));
    nup.numbers.assign(std::begin(kNumberUpValues), std::end(kNumberUpValues));
    answers[DC_NUP] = std::move(nup);

    // CUPS does not know which paper is loaded: the queue's default paper is the one it expects.
    CapabilityAnswer ready = ListAnswer(0);
    if ((model.defaults.dmFields & DM_FORMNAME) != 0) {
        ready = ListAnswer(1);
        ready.names.push_back(model.defaults.dmFormName);
    }
    answers[DC_MEDIAREADY] = std::move(ready);

    const std::vector<std::u16string> personalities = Personalities(ppd);
    CapabilityAnswer personality = ListAnswer(personalities.size());
    personality.names = personalities;
    answers[DC_PERSONALITY] = std::move(personality);

    InstalledOptions installed(ppd);
    answers[DC_COLLATE] =
        CapabilityAnswer::Value(OffersChoice(installed, ppdFindOption(ppd, "Collate"),
                                             [](const char* choice) { return !IsOffChoice(choice); })
                                    ? 1
                                    : 0);
    answers[DC_DUPLEX] = CapabilityAnswer::Value(OffersDuplex(ppd, installed) ? 1 : 0);
    answers[DC_COPIES] = CapabilityAnswer::Value(facts.maxCopies);
    answers[DC_COLORDEVICE] = CapabilityAnswer::Value(ppd->color_device ? 1 : 0);
    answers[DC_ORIENTATION] = CapabilityAnswer::Value(ppd->landscape < 0 ? 270 : 90);
    answers[DC_STAPLE] = CapabilityAnswer::Value(OffersStaple(ppd, installed) ? 1 : 0);

    double minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
    if (ppd->variable_sizes) {
        minWidth = AsWritten(ppd->custom_min[0]);
        minLength = AsWritten(ppd->custom_min[1]);
        maxWidth = AsWritten(ppd->custom_max[0]);
        maxLength = AsWritten(ppd->custom_max[1]);
    }
    for (const CupsPaper& paper : model.papers) {
        const bool first = !ppd->variable_sizes && &paper == &model.papers.front();
        minWidth = first ? paper.width : std::min(minWidth, paper.width);
        minLength = first ? paper.length : std::min(minLength, paper.length);
        maxWidth = std::max(maxWidth, paper.width);
        maxLength = std::max(maxLength, paper.length);
    }
    answers[DC_MINEXTENT] = CapabilityAnswer::Value(PackExtent(minWidth, minLength));
    answers[DC_MAXEXTENT] = CapabilityAnswer::Value(PackExtent(maxWidth, maxLength));
}

const CupsPaper* FindPaperByKeyword(const CupsDriverModel& model, const char* keyword) {
    for (const CupsPaper& paper : model.papers)
        if (paper.keyword == keyword)
            return &paper;
    return nullptr;
}

// The device mode of what the PPD's marks select, with `overrides` (job options that no PPD option
// stands for) on top of them.
DEVMODEW MarkedDevMode(ppd_file_t* ppd, std::u16string_view deviceName, const CupsDriverModel& model,
                       const CupsDevModeOverrides& overrides) {
    DEVMODEW dm{};
    CopyTerminated(deviceName, dm.dmDeviceName, CCHDEVICENAME);
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmFields = DM_ORIENTATION | DM_SCALE | DM_COPIES | DM_COLOR | DM_NUP;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmScale = 100;
    dm.dmCopies = 1;
    dm.dmNup = 1;

    if (const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "PageSize"))
        if (const CupsPaper* paper = FindPaperByKeyword(model, marked->choice)) {
            dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
            dm.dmPaperSize = static_cast<SHORT>(paper->id);
            CopyTerminated(paper->name, dm.dmFormName, CCHFORMNAME);
        }
    if (const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "InputSlot"))
        for (const CupsBin& bin : model.bins)
            if (bin.keyword == marked->choice) {
                dm.dmFields |= DM_DEFAULTSOURCE;
                dm.dmDefaultSource = static_cast<SHORT>(bin.id);
                break;
            }
    if (const std::optional<POINT> resolution = MarkedResolution(ppd)) {
        dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        dm.dmPrintQuality = static_cast<SHORT>(resolution->x);
        dm.dmYResolution = static_cast<SHORT>(resolution->y);
    }
    dm.dmColor = DMCOLOR_MONOCHROME;
    if (ppd->color_device) {
        dm.dmColor = DMCOLOR_COLOR;
        if (const ppd_choice_t* marked = MarkedChoice(ppd, FindFirstOption(ppd, kColorOptions)))
            dm.dmColor = IsMonochromeChoice(marked->choice) ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    }
    if (ppd_option_t* option = FindFirstOption(ppd, kDuplexOptions)) {
        const ppd_choice_t* marked = MarkedChoice(ppd, option);
        const SHORT mode = marked ? DuplexModeOfChoice(marked->choice) : 0;
        dm.dmFields |= DM_DUPLEX;
        dm.dmDuplex = mode != 0 ? mode : DMDUP_SIMPLEX;
    }
    if (ppdFindOption(ppd, "Collate")) {
        const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "Collate");
        dm.dmFields |= DM_COLLATE;
        dm.dmCollate = marked && !IsOffChoice(marked->choice) ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    }

    dm.dmCopies = overrides.copies.value_or(dm.dmCopies);
    dm.dmNup = overrides.numberUp.value_or(dm.dmNup);
    dm.dmOrientation = overrides.orientation.value_or(dm.dmOrientation);
    dm.dmScale = overrides.scale.value_or(dm.dmScale);
    if (overrides.collate) {
        dm.dmFields |= DM_COLLATE;
        dm.dmCollate = *overrides.collate;
    }
    return dm;
}

// The queue's defaults without print-color-mode when it is what CUPS says of every queue that sets
// none (color for a color printer, else monochrome): taken as a setting, it would select CUPS's
// presets, which can change the quality too, where CUPS itself changes nothing.
CupsOptionList QueueOwnDefaults(const CupsOptionList& defaults, bool colorDevice) {
    CupsOptionList own;
    for (const auto& [name, value] : defaults)
        if (!EqualIgnoringAsciiCase(name.c_str(), "print-color-mode") ||
            !EqualIgnoringAsciiCase(value.c_str(), colorDevice ? "color" : "monochrome"))
            own.emplace_back(name, value);
    return own;
}

// The name that tells the printer: *ModelName, else *NickName; for a driverless PPD whose model is
// the generic "Printer" that CUPS writes when it cannot tell the model, the queue's make and model.
std::u16string ModelName(ppd_file_t* ppd, const CupsQueueFacts& facts) {
    const char* name = ppd->modelname ? ppd->modelname : ppd->nickname;
    if (IsDriverlessPpd(ppd) && name && std::strcmp(name, "Printer") == 0 && facts.makeAndModel &&
        !facts.makeAndModel->empty())
        return PpdTextToUtf16(*facts.makeAndModel);
    return PpdTextToUtf16(name ? name : "");
}

} // namespace

LONG PointsToTenthsMillimetre(double points) {
    return static_cast<LONG>(std::lround(points * 254.0 / 72.0));
}

void BuildDriverModel(ppd_file_s* ppd, std::u16string_view deviceName, const CupsQueueFacts& facts,
                      CupsDriverModel& model, CupsOptionRejections& rejections) {
    model = CupsDriverModel{};
    model.modelName = ModelName(ppd, facts);

    ReadPapers(ppd, model);
    ReadBins(ppd, model);
    std::vector<std::string> badResolutions;
    ReadResolutions(ppd, model, badResolutions);
    model.customSizes = ppd->variable_sizes != 0;
    for (int i = 0; i < 4; ++i)
        model.customMargins[i] = AsWritten(ppd->custom_margins[i]);

    // What CUPS prints a job with: the queue's own defaults over the defaults of the PPD the server
    // serves; with the user's options, those over the queue's defaults of the same name, the
    // whole applied at once, as the server gives a job the queue's defaults that it does not set.
    MarkDefaults(ppd);
    rejections.resolutionFault = ResolutionFault(ppd, badResolutions);
    CupsDevModeOverrides overrides;
    const CupsOptionList queueDefaults = facts.queueDefaults
                                             ? QueueOwnDefaults(*facts.queueDefaults, ppd->color_device != 0)
                                             : CupsOptionList{};
    if (!queueDefaults.empty())
        ApplyJobOptions(ppd, queueDefaults, facts.maxCopies, overrides, rejections.queueDefaults);
    model.defaults = MarkedDevMode(ppd, deviceName, model, overrides);
    if (const std::optional<POINT> resolution = MarkedResolution(ppd))
        model.deviceDpi = resolution->x;
    else if (!model.resolutions.empty())
        model.deviceDpi = model.resolutions.front().x;

    if (facts.userOptions != nullptr) {
        CupsOptionList job = *facts.userOptions;
        for (const auto& queued : queueDefaults)
            if (std::none_of(job.begin(), job.end(), [&](const auto& mine) {
                    return EqualIgnoringAsciiCase(mine.first.c_str(), queued.first.c_str());
                }))
                job.push_back(queued);
        MarkDefaults(ppd);
        CupsDevModeOverrides mine;
        std::vector<CupsRejectedOption> rejected;
        ApplyJobOptions(ppd, job, facts.maxCopies, mine, rejected);
        model.userDefaults = MarkedDevMode(ppd, deviceName, model, mine);
        // The queue's own were reported above.
        for (CupsRejectedOption& option : rejected)
            if (option.index < facts.userOptions->size())
                rejections.userOptions.push_back(std::move(option));
    }
    // Which features exist is a matter of the PPD's installed options, as the file sets them: the
    // marks go back to the defaults where options were applied (only there: marking takes time).
    if (!queueDefaults.empty() || facts.userOptions != nullptr)
        MarkDefaults(ppd);
    FillCapabilities(ppd, facts, model);
    // Models are kept by the thousand: none keeps room it does not use (sizes named Custom are
    // left out of the room reserved).
    model.papers.shrink_to_fit();
    model.resolutions.shrink_to_fit();
}

namespace {

// Why libcups could not open the last PPD it was given, with the line.
std::string LastPpdFault() {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    return std::string(ppdErrorString(status)) + " on line " + std::to_string(line);
}

} // namespace

bool LoadDriverModel(const std::string& path, std::u16string_view deviceName, const CupsQueueFacts& facts,
                     CupsDriverModel& model, CupsOptionRejections& rejections, std::string& fault) {
    const ScopedPpd ppd(ppdOpenFile(path.c_str()));
    if (!ppd) {
        fault = LastPpdFault();
        return false;
    }
    BuildDriverModel(ppd.Get(), deviceName, facts, model, rejections);
    return true;
}

namespace {

// A descriptor of a file that holds `text`, read from its start, for libcups to read the PPD from:
// each reading thread has one temporary file on disk for it (not one in memory, which would hold
// the text a second time), emptied and written again for each text. -1 with errno set when it
// cannot be made or written.
int TextFile(std::string_view text) {
    thread_local platform::unix_fd::UniqueFd file;
    if (!file)
        file.Reset(platform::unix_fd::OpenTemporaryFile("harvestor-ppd"));
    if (!file)
        return -1;
    const int fd = file.Get();
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
        !platform::unix_fd::WriteAll(fd, text.data(), text.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
        file.Reset(); // a file in an unknown state is made afresh for the next text
        return -1;
    }
    // libcups closes what it is given; the thread keeps its own descriptor of the file.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// A descriptor that reads `size` bytes at `offset` of the file `fd` reads, from a pipe that holds
// the file's pages themselves (splice moves no bytes), whole and closed for writing before libcups
// reads it; -1 when the system cannot make it so (a pipe that cannot hold the text, a file that
// cannot be spliced).
int SplicedText(const PpdTextPlace& place, std::size_t size) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    platform::unix_fd::UniqueFd read(ends[0]), write(ends[1]);
    // A text that does not begin on a page takes a page more on each side.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t room = size + 2 * static_cast<std::size_t>(page > 0 ? page : 4096);
    if (room > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        ::fcntl(write.Get(), F_SETPIPE_SZ, static_cast<int>(room)) < static_cast<int>(room))
        return -1;
    auto at = static_cast<loff_t>(place.offset);
    for (std::size_t left = size; left > 0;) {
        // Never waits: a pipe that is full before the end fails the splice.
        const ssize_t moved = ::splice(place.fd, &at, write.Get(), nullptr, left, SPLICE_F_NONBLOCK);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return -1;
        left -= static_cast<std::size_t>(moved);
    }
    return read.Release();
}

} // namespace

bool ReadDriverModel(std::string_view text, std::u16string_view deviceName, const CupsQueueFacts& facts,
                     CupsDriverModel& model, CupsOptionRejections& rejections, std::string& fault,
                     PpdTextPlace place) {
    int fd = place.fd >= 0 && !text.empty() ? SplicedText(place, text.size()) : -1;
    if (fd < 0)
        fd = TextFile(text);
    if (fd < 0) {
        fault = std::strerror(errno);
        return false;
    }
    cups_file_t* file = cupsFileOpenFd(fd, "r");
    if (file == nullptr) {
        ::close(fd);
        fault = "the text cannot be opened";
        return false;
    }
    const ScopedPpd ppd(ppdOpen2(file));
    cupsFileClose(file);
    if (!ppd) {
        fault = LastPpdFault();
        return false;
    }
    BuildDriverModel(ppd.Get(), deviceName, facts, model, rejections);
    return true;
}

std::size_t DriverModelBytes(const CupsDriverModel& model) {
    // Each heap block as the allocator hands it out: the content and a word of its own, in steps of
    // 16 bytes, 32 at least.
    const auto block = [](std::size_t bytes) -> std::size_t {
        return bytes == 0 ? 0 : std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
    };
    // Strings whose text does not fit in the string itself have a block of their own.
    const auto text = [&](const auto& value) {
        return value.capacity() > 15 / sizeof(value[0]) ? block((value.capacity() + 1) * sizeof(value[0]))
                                                        : 0;
    };
    std::size_t bytes = sizeof model + text(model.modelName);
    bytes += block(model.papers.capacity() * sizeof(CupsPaper));
    for (const CupsPaper& paper : model.papers)
        bytes += text(paper.keyword) + text(paper.name);
    bytes += block(model.bins.capacity() * sizeof(CupsBin));
    for (const CupsBin& bin : model.bins)
        bytes += text(bin.keyword) + text(bin.name);
    bytes += block(model.resolutions.capacity() * sizeof(POINT));
    constexpr std::size_t kMapNodeLinks = 32; // colour, parent and two children
    for (const auto& [capability, answer] : model.capabilities) {
        bytes += block(kMapNodeLinks + sizeof capability + sizeof answer);
        bytes += block(answer.ids.capacity() * sizeof(WORD)) +
                 block(answer.points.capacity() * sizeof(POINT)) +
                 block(answer.numbers.capacity() * sizeof(LONG)) +
                 block(answer.names.capacity() * sizeof(std::u16string));
        for (const std::u16string& name : answer.names)
            bytes += text(name);
    }
    return bytes;
}

bool SameQueueFacts(const CupsQueueFacts& a, const CupsQueueFacts& b) {
    // No list of the queue's own defaults reads as an empty one; the user's options, once there,
    // make a device mode of their own even when empty.
    static const CupsOptionList none;
    const auto& aDefaults = a.queueDefaults ? *a.queueDefaults : none;
    const auto& bDefaults = b.queueDefaults ? *b.queueDefaults : none;
    const bool sameUser =
        a.userOptions && b.userOptions ? *a.userOptions == *b.userOptions : a.userOptions == b.userOptions;
    return a.maxCopies == b.maxCopies && a.makeAndModel == b.makeAndModel && aDefaults == bDefaults &&
           sameUser;
}

void RenameDriverModel(CupsDriverModel& model, std::u16string_view deviceName) {
    CopyTerminated(deviceName, model.defaults.dmDeviceName, CCHDEVICENAME);
    if (model.userDefaults)
        CopyTerminated(deviceName, model.userDefaults->dmDeviceName, CCHDEVICENAME);
}

PageGeometry MeasureDriverPage(const CupsDriverModel& model, const DEVMODEW& devMode) {
    PageGeometry page;
    ResolutionOfDevMode(devMode, model.deviceDpi, page.dpiX, page.dpiY);

    const auto id = static_cast<WORD>(devMode.dmPaperSize);
    CupsPaper custom;
    const CupsPaper* paper = nullptr;
    for (const CupsPaper& known : model.papers)
        if (known.id == id) {
            paper = &known;
            break;
        }
    if (paper == nullptr && model.customSizes && (devMode.dmFields & DM_PAPERWIDTH) &&
        (devMode.dmFields & DM_PAPERLENGTH) && devMode.dmPaperWidth > 0 && devMode.dmPaperLength > 0) {
        custom.width = devMode.dmPaperWidth * 72.0 / 254.0;
        custom.length = devMode.dmPaperLength * 72.0 / 254.0;
        custom.left = std::min(model.customMargins[0], custom.width);
        custom.bottom = std::min(model.customMargins[1], custom.length);
        custom.right = std::max(custom.left, custom.width - model.customMargins[2]);
        custom.top = std::max(custom.bottom, custom.length - model.customMargins[3]);
        paper = &custom;
    }
    if (paper == nullptr)
        return page;

    // Each edge to the nearest pixel, so that the printable size is the distance between edges.
    const auto px = [](double points, int dpi) {
        return static_cast<int>(
            std::clamp<double>(std::floor(points * dpi / 72.0 + 0.5), 0, std::numeric_limits<int>::max()));
    };
    page.physicalWidth = px(paper->width, page.dpiX);
    page.physicalHeight = px(paper->length, page.dpiY);
    page.offsetX = px(paper->left, page.dpiX);
    page.offsetY = px(paper->length - paper->top, page.dpiY);
    page.printableWidth = std::max(0, px(paper->right, page.dpiX) - page.offsetX);
    page.printableHeight = std::max(0, px(paper->length - paper->bottom, page.dpiY) - page.offsetY);
    return page;
}

} // namespace platform
