/*
 * Writes an inventory report as CSV tables of printers and papers, or as one JSON document. Paper
 * measurements go through PaperMeasure in both formats: DefaultMeasure fills it from the report's
 * figures for a paper, LineMeasure from a geometry line for one resolution. A figure that is
 * absent stays an empty optional until it is written, as an empty CSV field or a JSON null.
 * Geometry may be left out; when given, it replaces the rows of PapersCsv by one per geometry
 * line, while InventoryJson keeps its papers and adds a list of resolutions to each.
 */
#include "tools/propset/InventoryExport.h"

#include "tools/propset/InventoryText.h"

#include <nlohmann/json.hpp>

#include <cmath>

using Json = nlohmann::ordered_json;

// Quotes a field only if it holds a comma, a quotation mark or a line break, and doubles the
// quotation marks inside: 19" rack becomes "19"" rack".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// Empty fields still get their commas, so the columns stay aligned. Rows end in CRLF, the line
// ending that RFC 4180 gives for CSV.
void AppendRow(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += CsvField(fields[i]);
    }
    out += "\r\n";
}

// A missing figure gives an empty field, so it is not mistaken for a measured 0.
std::string Optional(const std::optional<double>& millimetres) {
    return millimetres ? MmText(*millimetres) : std::string();
}

// A paper's page and printable area in millimetres at one resolution.
struct PaperMeasure {
    std::string resolution; // "600 x 600"
    std::optional<double> width, length;
    std::optional<double> left, top, printableWidth, printableHeight;
};

PaperMeasure DefaultMeasure(const PaperFigure& paper, const PrinterReport& printer) {
    PaperMeasure measure;
    // Cuts the text down to the form LineMeasure writes: "600 x 600 dpi" becomes "600 x 600".
    // Without the quality code suffix, find returns npos and substr keeps the whole text.
    if (!printer.defaultResolution.empty())
        measure.resolution =
            printer.defaultResolution.substr(0, printer.defaultResolution.find(" (quality code)"));
    // The length is checked first because the size is unsigned, and subtracting 4 from a shorter
    // one would wrap around.
    if (measure.resolution.size() > 4 &&
        measure.resolution.compare(measure.resolution.size() - 4, 4, " dpi") == 0)
        measure.resolution.resize(measure.resolution.size() - 4);
    // The size in tenths of a millimetre comes first, as it needs no master units: 2100 by 2970
    // gives 210 by 297 mm. Unless both tenths are present, both sides are taken from the page, so
    // the two sources are not mixed.
    if (paper.widthTenths && paper.lengthTenths) {
        measure.width = *paper.widthTenths / 10.0;
        measure.length = *paper.lengthTenths / 10.0;
    } else if (paper.page) {
        measure.width = UnitsAsMm(paper.page->width, printer.masterUnitX);
        measure.length = UnitsAsMm(paper.page->height, printer.masterUnitY);
    }
    // The four printable figures are set together or not at all; horizontal ones use the X master
    // unit and vertical ones the Y unit.
    if (paper.printable) {
        measure.left = UnitsAsMm(paper.printable->x, printer.masterUnitX);
        measure.top = UnitsAsMm(paper.printable->y, printer.masterUnitY);
        measure.printableWidth = UnitsAsMm(paper.printable->width, printer.masterUnitX);
        measure.printableHeight = UnitsAsMm(paper.printable->height, printer.masterUnitY);
    }
    return measure;
}

PaperMeasure LineMeasure(const PaperGeometryLine& line, const PaperFigure* paper,
                         const PrinterReport& printer) {
    PaperMeasure measure;
    measure.resolution = std::to_string(line.xResolution) + " x " + std::to_string(line.yResolution);
    // The order is the reverse of DefaultMeasure: the page size of the line itself wins, and the
    // paper's recorded size is the fallback. `paper` may be null, and without either source width
    // and length stay empty.
    if (line.pageWidth && line.pageHeight) {
        measure.width = UnitsAsMm(*line.pageWidth, printer.masterUnitX);
        measure.length = UnitsAsMm(*line.pageHeight, printer.masterUnitY);
    } else if (paper && paper->widthTenths && paper->lengthTenths) {
        measure.width = *paper->widthTenths / 10.0;
        measure.length = *paper->lengthTenths / 10.0;
    }
    measure.left = UnitsAsMm(line.originX, printer.masterUnitX);
    measure.top = UnitsAsMm(line.originY, printer.masterUnitY);
    measure.printableWidth = UnitsAsMm(line.printableWidth, printer.masterUnitX);
    measure.printableHeight = UnitsAsMm(line.printableHeight, printer.masterUnitY);
    return measure;
}

// A paper without an id never matches, since an empty optional is unequal to any number. Gives the
// first match, or null.
const PaperFigure* PaperWithId(const PrinterReport& printer, std::uint32_t id) {
    for (const PaperFigure& paper : printer.papers)
        if (paper.id == id)
            return &paper;
    return nullptr;
}

const std::vector<PaperGeometryLine>& LinesOf(const PrinterGeometry& geometry, const PrinterReport& printer) {
    // Static, so that the returned reference stays valid for a printer without geometry. Geometry
    // is looked up by record entry name, which is not the printer's display name.
    static const std::vector<PaperGeometryLine> none;
    const auto found = geometry.find(printer.entryName);
    return found != geometry.end() ? found->second : none;
}

// Rounds to hundredths of a millimetre: 215.899 becomes 21589.9, then 21590, then 215.9.
Json MmOrNull(const std::optional<double>& value) {
    return value ? Json(std::round(*value * 100) / 100) : Json(nullptr);
}

Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// A capability answer: true for 1, false for 0, null when not recorded or the driver gave none,
// the number for any other answer.
Json AnswerJson(const std::optional<std::int64_t>& answer) {
    // The -1 test has to come before the last return, which would otherwise write it as a number.
    if (!answer || *answer == -1)
        return nullptr;
    // The comparison yields a bool, so JSON gets true or false and not 1 or 0; an answer of 2
    // falls through and stays a number.
    if (*answer == 0 || *answer == 1)
        return *answer == 1;
    return *answer;
}

// "printable" is present in every result, but it is null unless all four of its figures are known.
Json MeasureJson(const PaperMeasure& measure) {
    Json json = {{"widthMm", MmOrNull(measure.width)}, {"lengthMm", MmOrNull(measure.length)}};
    if (measure.left && measure.top && measure.printableWidth && measure.printableHeight)
        json["printable"] = {{"leftMm", MmOrNull(measure.left)},
                             {"topMm", MmOrNull(measure.top)},
                             {"widthMm", MmOrNull(measure.printableWidth)},
                             {"heightMm", MmOrNull(measure.printableHeight)}};
    else
        json["printable"] = nullptr;
    return json;
}

// "600 x 600" as two numbers.
Json DpiJson(const std::string& text) {
    // Text that lacks " x " is passed on as a string, so "dpi" is either a pair of numbers or the
    // original text.
    const std::size_t cross = text.find(" x ");
    if (cross == std::string::npos)
        return text;
    try {
        // stoll stops at the first character after the digits, so "600 x 600 dpi" also gives [600,
        // 600]. It throws when there is no number or it is too large, and the text is then
        // returned unchanged.
        return Json::array({std::stoll(text.substr(0, cross)), std::stoll(text.substr(cross + 3))});
    } catch (const std::exception&) {
        return text;
    }
}

} // namespace

// Headings and cells come from the same column list, so they line up by construction. A report
// without printers gives the heading row alone.
std::string PrintersCsv(const InventoryReport& report) {
    std::string out;
    std::vector<std::string> fields;
    for (const PrinterColumn& column : PrinterTableColumns())
        fields.push_back(column.heading);
    AppendRow(out, fields);
    for (const PrinterReport& printer : report.printers) {
        fields.clear();
        for (const PrinterColumn& column : PrinterTableColumns())
            fields.push_back(column.text(printer));
        AppendRow(out, fields);
    }
    return out;
}

std::string PapersCsv(const InventoryReport& report, const PrinterGeometry* geometry) {
    std::string out;
    // The row lambda below must list its fields in exactly this order.
    AppendRow(out, {"Printer", "Paper", "Paper id", "GPD option", "Custom", "Default", "Resolution",
                    "Width (mm)", "Length (mm)", "Printable left (mm)", "Printable top (mm)",
                    "Printable width (mm)", "Printable height (mm)"});
    // `paper` is null when a geometry line names an id the report does not have. The id is
    // therefore passed separately and still written, with an empty name and GPD option and "no"
    // for both flags.
    const auto row = [&out](const PrinterReport& printer, const PaperFigure* paper, const std::string& id,
                            const PaperMeasure& measure) {
        AppendRow(out, {printer.name, paper ? PaperLabel(*paper) : std::string(), id,
                        paper ? paper->gpdName : std::string(), paper && paper->custom ? "yes" : "no",
                        paper && paper->isDefault ? "yes" : "no", measure.resolution, Optional(measure.width),
                        Optional(measure.length), Optional(measure.left), Optional(measure.top),
                        Optional(measure.printableWidth), Optional(measure.printableHeight)});
    };
    for (const PrinterReport& printer : report.printers) {
        // With geometry, a printer that has no lines in it gets no rows, even if the report lists
        // papers for it.
        if (geometry) {
            for (const PaperGeometryLine& line : LinesOf(*geometry, printer)) {
                const PaperFigure* paper = PaperWithId(printer, line.paperId);
                row(printer, paper, std::to_string(line.paperId), LineMeasure(line, paper, printer));
            }
            continue;
        }
        for (const PaperFigure& paper : printer.papers)
            row(printer, &paper, paper.id ? std::to_string(*paper.id) : std::string(),
                DefaultMeasure(paper, printer));
    }
    return out;
}

std::string InventoryJson(const InventoryReport& report, const PrinterGeometry* geometry) {
    Json printers = Json::array();
    for (const PrinterReport& printer : report.printers) {
        Json papers = Json::array();
        for (const PaperFigure& paper : printer.papers) {
            Json json = {{"name", TextOrNull(PaperLabel(paper))},
                         {"id", paper.id ? Json(*paper.id) : Json(nullptr)},
                         {"gpdOption", TextOrNull(paper.gpdName)},
                         {"custom", paper.custom},
                         {"default", paper.isDefault}};
            // Merges the measurements into the paper's own object, next to its name and id.
            json.update(MeasureJson(DefaultMeasure(paper, printer)));
            if (!paper.note.empty())
                json["note"] = paper.note;
            if (geometry) {
                // Given geometry, a paper without an id or without lines gets an empty list;
                // without geometry the key is left out, so a reader can tell the two cases apart.
                Json resolutions = Json::array();
                if (paper.id)
                    for (const PaperGeometryLine& line : LinesOf(*geometry, printer))
                        if (line.paperId == *paper.id) {
                            Json measure = {{"dpi", Json::array({line.xResolution, line.yResolution})}};
                            measure.update(MeasureJson(LineMeasure(line, &paper, printer)));
                            resolutions.push_back(std::move(measure));
                        }
                json["resolutions"] = std::move(resolutions);
            }
            papers.push_back(std::move(json));
        }
        Json bins = Json::array();
        for (const BinRow& bin : printer.bins)
            bins.push_back({{"id", std::stoll(bin.id)}, {"name", bin.name}, {"default", bin.isDefault}});
        Json resolutions = Json::array();
        for (const ResolutionRow& resolution : printer.resolutions)
            resolutions.push_back({{"dpi", DpiJson(resolution.text)}, {"default", resolution.isDefault}});
        // Keyed by fragment name, and created as an object so that a printer without fragments
        // gives {} and not null.
        Json fragments = Json::object();
        for (const GpdFragment& fragment : printer.fragments)
            fragments[fragment.name] = fragment.text;
        Json failures = Json::array();
        for (const GpdFailure& failure : printer.gpd.failures)
            failures.push_back({{"fragment", failure.fragment}, {"problem", failure.problem}});
        // Stays null unless both units are known, so a reader never gets half a pair.
        Json masterUnits = nullptr;
        if (printer.masterUnitX && printer.masterUnitY)
            masterUnits = Json::array({*printer.masterUnitX, *printer.masterUnitY});
        // A negative number of copies is written as null, like a missing one. The lists built
        // above are moved in, which is fine because each is created anew for the next printer.
        printers.push_back({
            {"name", printer.name},
            {"rawName", printer.rawName},
            {"record", printer.entryName},
            {"driver", TextOrNull(printer.driver)},
            {"location", TextOrNull(printer.location)},
            {"comment", TextOrNull(printer.comment)},
            {"datatype", TextOrNull(printer.datatype)},
            {"colour", AnswerJson(printer.colorDevice)},
            {"duplex", AnswerJson(printer.duplex)},
            {"copies", printer.copies && *printer.copies >= 0 ? Json(*printer.copies) : Json(nullptr)},
            {"collate", AnswerJson(printer.collate)},
            {"staple", AnswerJson(printer.staple)},
            {"defaultPaper", TextOrNull(printer.defaultPaper)},
            {"defaultBin", TextOrNull(printer.defaultBin)},
            {"defaultResolution", TextOrNull(printer.defaultResolution)},
            {"masterUnits", std::move(masterUnits)},
            {"papers", std::move(papers)},
            {"bins", std::move(bins)},
            {"resolutions", std::move(resolutions)},
            {"gpd", {{"fragments", std::move(fragments)}, {"failures", std::move(failures)}}},
        });
    }
    const Json document = {{"printers", std::move(printers)}};
    // Invalid UTF-8 in printer names or fragment text is written as U+FFFD, where the default
    // handler would throw and lose the whole document.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
