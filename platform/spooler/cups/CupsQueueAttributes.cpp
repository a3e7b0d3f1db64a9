/*
 * Asks a CUPS server for its printers in one request and turns the answer into one record per
 * queue. ListQueues builds the request from the two name tables, checks the status and passes the
 * answer to ReadQueueList, which has ReadGroup read one printer group at a time. Both move the
 * same attribute cursor, whose position libcups keeps inside the answer, so nothing else may step
 * through that answer meanwhile. A default of an unexpected type adds a line to its queue's record
 * and does not fail the listing.
 */
#include "platform/spooler/cups/CupsQueueAttributes.h"
#include "platform/spooler/cups/CupsHandles.h"

#include <cstring>
#include <iterator>

namespace platform {
namespace {

// How a default attribute's value is read.
enum class ValueKind {
    Keywords,   // one or more keywords or names, joined with commas
    Keyword,    // one keyword or name
    Integer,    // one integer or enum
    Resolution, // one resolution
};

// Ties an attribute of the answer to the job option it is reported as: "sides-default" is reported
// as "sides".
struct DefaultAttribute {
    const char* attribute;
    const char* option;
    ValueKind kind;
    // CUPS also gives the attribute as the PPD's default: it is the queue's own only when it comes twice.
    bool alsoFromPpd;
};

// Used both to ask for the attributes and to read them. ReadGroup collects values under the same
// index, and a queue's defaults come out in this order.
constexpr DefaultAttribute kDefaults[] = {
    {"media-default", "media", ValueKind::Keywords, true},
    {"media-source-default", "media-source", ValueKind::Keyword, false},
    {"media-type-default", "media-type", ValueKind::Keyword, false},
    {"sides-default", "sides", ValueKind::Keyword, true},
    {"output-bin-default", "output-bin", ValueKind::Keyword, true},
    {"print-color-mode-default", "print-color-mode", ValueKind::Keyword, false},
    {"print-quality-default", "print-quality", ValueKind::Integer, false},
    {"printer-resolution-default", "printer-resolution", ValueKind::Resolution, true},
    {"copies-default", "copies", ValueKind::Integer, false},
    {"number-up-default", "number-up", ValueKind::Integer, false},
    {"orientation-requested-default", "orientation-requested", ValueKind::Integer, false},
};

// What CUPS says for print-quality-default when the queue sets none.
constexpr int kQualityPlaceholder = IPP_QUALITY_NORMAL;

// These names are only for the request. Each has its own branch in ReadGroup, so a new one needs a
// change in both places.
constexpr const char* kIdentity[] = {"printer-name", "printer-info",          "printer-location",
                                     "device-uri",   "printer-uri-supported", "printer-make-and-model",
                                     "printer-type", "printer-is-shared",     "copies-supported"};

// Gives nothing when the first value is not a string, since ippGetString then returns null.
std::optional<std::string> Text(ipp_attribute_t* attr) {
    const char* value = ippGetString(attr, 0, nullptr);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// These tags stand in place of a value, as "no-value" does. Such an attribute is passed over as
// saying nothing and is not reported as unreadable.
bool IsOutOfBand(ipp_tag_t tag) {
    return tag == IPP_TAG_NOVALUE || tag == IPP_TAG_UNKNOWN || tag == IPP_TAG_NOTSETTABLE ||
           tag == IPP_TAG_DELETEATTR || tag == IPP_TAG_ADMINDEFINE || tag == IPP_TAG_DEFAULT ||
           tag == IPP_TAG_UNSUPPORTED_VALUE;
}

bool IsWord(ipp_tag_t tag) {
    return tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG;
}

// Two integers for copies-default give "copies-default: 2 values of type integer, not one
// integer".
std::string Unreadable(const DefaultAttribute& d, ipp_attribute_t* attr, const char* wanted) {
    const int count = ippGetCount(attr);
    return std::string(d.attribute) + ": " + (count == 1 ? "a value" : std::to_string(count) + " values") +
           " of type " + ippTagString(ippGetValueTag(attr)) + ", not " + wanted;
}

// The option form of one default attribute; empty when it says nothing, with a line in
// `unreadable` when its value is not of its kind.
std::optional<std::string> OptionValue(const DefaultAttribute& d, ipp_attribute_t* attr,
                                       std::vector<std::string>& unreadable) {
    // An attribute has one value tag for all its values, so a single test covers them.
    const ipp_tag_t tag = ippGetValueTag(attr);
    if (IsOutOfBand(tag))
        return std::nullopt;
    const int count = ippGetCount(attr);
    switch (d.kind) {
    case ValueKind::Keywords: {
        if (!IsWord(tag)) {
            unreadable.push_back(Unreadable(d, attr, "keywords"));
            return std::nullopt;
        }
        std::string joined;
        for (int i = 0; i < count; ++i) {
            const char* value = ippGetString(attr, i, nullptr);
            // The comma goes before every value but the first. A null value leaves an empty place
            // between commas, so the later ones keep their position.
            joined += (i > 0 ? "," : "") + std::string(value ? value : "");
        }
        return joined;
    }
    case ValueKind::Keyword:
        if (!IsWord(tag) || count != 1) {
            unreadable.push_back(Unreadable(d, attr, "one keyword"));
            return std::nullopt;
        }
        return Text(attr).value_or("");
    case ValueKind::Integer:
        if ((tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM) || count != 1) {
            unreadable.push_back(Unreadable(d, attr, "one integer"));
            return std::nullopt;
        }
        // The check goes by attribute because the same number is a real setting elsewhere, such as
        // 4 for number-up-default.
        if (std::strcmp(d.attribute, "print-quality-default") == 0 &&
            ippGetInteger(attr, 0) == kQualityPlaceholder)
            return std::nullopt;
        return std::to_string(ippGetInteger(attr, 0));
    case ValueKind::Resolution: {
        if (tag != IPP_TAG_RESOLUTION || count != 1) {
            unreadable.push_back(Unreadable(d, attr, "one resolution"));
            return std::nullopt;
        }
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        // The call returns the horizontal value and fills in the vertical one and the unit. Both
        // values are written even when equal: 600 by 600 per inch gives "600x600dpi".
        const int x = ippGetResolution(attr, 0, &y, &units);
        return std::to_string(x) + "x" + std::to_string(y) + (units == IPP_RES_PER_CM ? "dpcm" : "dpi");
    }
    }
    return std::nullopt;
}

// Reads the attributes of one queue, from `attr` to the end of its group.
CupsQueueAttributes ReadGroup(ipp_t* response, ipp_attribute_t*& attr) {
    CupsQueueAttributes queue;
    // Whether an attribute comes twice is known only at the end of the group, so the occurrences
    // are gathered first and judged afterwards. The pointers belong to the answer.
    std::vector<ipp_attribute_t*> defaults[std::size(kDefaults)];
    // Two printer groups in a row are parted by a separator that has no group, so the loop stops
    // there and the next queue's attributes do not run into this one. The cursor is left on the
    // attribute that ended the group.
    for (; attr != nullptr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr)
            continue;
        if (std::strcmp(name, "printer-name") == 0)
            queue.name = Text(attr).value_or("");
        else if (std::strcmp(name, "printer-info") == 0)
            queue.info = Text(attr);
        else if (std::strcmp(name, "printer-location") == 0)
            queue.location = Text(attr);
        else if (std::strcmp(name, "device-uri") == 0)
            queue.deviceUri = Text(attr).value_or("");
        else if (std::strcmp(name, "printer-uri-supported") == 0)
            queue.uriSupported = Text(attr).value_or("");
        else if (std::strcmp(name, "printer-make-and-model") == 0)
            queue.makeAndModel = Text(attr);
        else if (std::strcmp(name, "printer-type") == 0)
            queue.type = ippGetInteger(attr, 0);
        else if (std::strcmp(name, "printer-is-shared") == 0)
            queue.shared = ippGetBoolean(attr, 0) != 0;
        else if (std::strcmp(name, "copies-supported") == 0 && ippGetValueTag(attr) == IPP_TAG_RANGE) {
            // ippGetRange returns the lower bound and stores the upper one: 1-99 gives 99. Without
            // a range the field's default stays.
            int upper = 0;
            ippGetRange(attr, 0, &upper);
            queue.maxCopies = upper;
        } else {
            for (std::size_t i = 0; i < std::size(kDefaults); ++i)
                if (std::strcmp(name, kDefaults[i].attribute) == 0)
                    defaults[i].push_back(attr);
        }
    }
    for (std::size_t i = 0; i < std::size(kDefaults); ++i) {
        const DefaultAttribute& d = kDefaults[i];
        // A lone sides-default is skipped here, while a lone media-type-default is read, as its
        // entry does not ask for a second one.
        if (defaults[i].empty() || (d.alsoFromPpd && defaults[i].size() < 2))
            continue;
        // front() is the occurrence that came first, which is the queue's own value when there are
        // two.
        if (const std::optional<std::string> value = OptionValue(d, defaults[i].front(), queue.unreadable))
            queue.defaults.emplace_back(d.option, *value);
    }
    return queue;
}

} // namespace

std::vector<CupsQueueAttributes> ReadQueueList(ipp_t* response) {
    std::vector<CupsQueueAttributes> queues;
    ipp_attribute_t* attr = ippFirstAttribute(response);
    while (attr != nullptr) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
            // Steps over the operation attributes at the start and the separators between queues.
            attr = ippNextAttribute(response);
            continue;
        }
        // ReadGroup moves the cursor past at least the attribute it was called on, so this loop
        // always gets on.
        CupsQueueAttributes queue = ReadGroup(response, attr);
        // A group without a printer-name cannot be addressed as a queue and is dropped.
        if (!queue.name.empty())
            queues.push_back(std::move(queue));
    }
    return queues;
}

// On failure `queues` is left as it was; it is replaced only once the whole answer has been read.
bool ListQueues(http_t* http, std::vector<CupsQueueAttributes>& queues, std::string& error,
                const CupsTransferLimits& limits) {
    std::vector<const char*> requested(std::begin(kIdentity), std::end(kIdentity));
    for (const DefaultAttribute& d : kDefaults)
        requested.push_back(d.attribute);
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(requested.size()), nullptr, requested.data());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    const ScopedIpp response(CupsIppRequest(http, request, "/", limits.listingBytes, error, limits));
    // Unlike cupsDoRequest, this way of sending leaves the request to the caller, so it is freed
    // whether or not an answer came.
    ippDelete(request);
    if (!response)
        return false;
    const ipp_status_t status = ippGetStatusCode(response.Get());
    // CUPS answers "not found" when it has no queues at all. That counts as success and gives an
    // empty list.
    if (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND) {
        ipp_attribute_t* message = ippFindAttribute(response.Get(), "status-message", IPP_TAG_TEXT);
        const char* text = message ? ippGetString(message, 0, nullptr) : nullptr;
        // The server's own message is preferred; when it is absent or empty, the standard name of
        // the status is used.
        error = text && *text ? text : ippErrorString(status);
        return false;
    }
    queues = ReadQueueList(response.Get());
    return true;
}

} // namespace platform
