// Reading a queue's own job defaults out of what CUPS says of the queue: the server's answers are
// built here as CUPS 2.4 gives them, attribute by attribute.
#include "platform/spooler/cups/CupsQueueAttributes.h"

#include "platform/spooler/cups/CupsHandles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// One CUPS-Get-Printers answer; each queue's group starts with its name.
class Listing {
public:
    Listing() : m_ipp(ippNew()) {}
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // Starts the group that the adders called after it fill, since libcups appends attributes at
    // the end of the message. It and the adders return the listing itself, so a queue is written
    // as one chain that begins here.
    Listing& Queue(const char* name) {
        // All groups carry the same printer tag, so only a separator tells where one queue ends
        // and the next begins. An empty message has no first attribute, and so the first queue
        // gets none before it.
        if (ippFirstAttribute(m_ipp.Get()) != nullptr)
            ippAddSeparator(m_ipp.Get());
        ippAddString(m_ipp.Get(), IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name);
        return *this;
    }
    // One call makes one attribute with all of `values`; two calls with the same name make two
    // attributes. The tests depend on that difference: {"tray-1", "tray-2"} is one attribute of
    // two values, not a repeated one.
    Listing& Keyword(const char* name, std::vector<const char*> values, ipp_tag_t tag = IPP_TAG_KEYWORD) {
        // libcups copies the strings for a tag without its constant flag, so `values` may go when
        // the call returns.
        ippAddStrings(m_ipp.Get(), IPP_TAG_PRINTER, tag, name, static_cast<int>(values.size()), nullptr,
                      values.data());
        return *this;
    }
    Listing& Integer(const char* name, int value, ipp_tag_t tag = IPP_TAG_INTEGER) {
        ippAddInteger(m_ipp.Get(), IPP_TAG_PRINTER, tag, name, value);
        return *this;
    }
    Listing& Resolution(const char* name, int x, int y, ipp_res_t units = IPP_RES_PER_INCH) {
        ippAddResolution(m_ipp.Get(), IPP_TAG_PRINTER, name, units, x, y);
        return *this;
    }
    Listing& Range(const char* name, int lower, int upper) {
        ippAddRange(m_ipp.Get(), IPP_TAG_PRINTER, name, lower, upper);
        return *this;
    }
    // The attribute is there by name, but its tag says no-value and it holds nothing to read.
    Listing& NoValue(const char* name) {
        ippAddOutOfBand(m_ipp.Get(), IPP_TAG_PRINTER, IPP_TAG_NOVALUE, name);
        return *this;
    }
    std::vector<CupsQueueAttributes> Read() const { return ReadQueueList(m_ipp.Get()); }

private:
    // Owns the message that the adders extend and Read() passes on; copying is deleted so that it
    // has one owner.
    ScopedIpp m_ipp;
};

TEST(CupsQueueAttributes, OnlyWhatTheQueueItselfSetsIsItsDefault) {
    Listing listing;
    // As CUPS answers for a queue without defaults of its own: the PPD's defaults in IPP words,
    // once each, and its placeholders.
    listing.Queue("plain")
        .Integer("copies-default", 1)
        .Integer("number-up-default", 1)
        .NoValue("orientation-requested-default")
        .Keyword("print-color-mode-default", {"monochrome"})
        .Integer("print-quality-default", IPP_QUALITY_NORMAL, IPP_TAG_ENUM)
        .Keyword("media-default", {"na_letter_8.5x11in"})
        .Keyword("output-bin-default", {"face-down"})
        .Resolution("printer-resolution-default", 300, 300)
        .Keyword("sides-default", {"one-sided"});
    // A queue with lpadmin -o media-default=... -o sides-default=... and so on: its own values
    // come first, the PPD's follow.
    listing.Queue("own")
        .Keyword("media-default", {"iso_a4_210x297mm", "tray-2"})
        .Keyword("media-source-default", {"tray-2"}, IPP_TAG_NAME)
        .Integer("print-quality-default", IPP_QUALITY_HIGH, IPP_TAG_ENUM)
        .Resolution("printer-resolution-default", 47, 47, IPP_RES_PER_CM)
        .Keyword("sides-default", {"two-sided-long-edge"})
        .Integer("copies-default", 3)
        .Integer("orientation-requested-default", 4, IPP_TAG_ENUM)
        .Keyword("media-default", {"na_letter_8.5x11in"})
        .Resolution("printer-resolution-default", 300, 300)
        .Keyword("sides-default", {"one-sided"});
    const std::vector<CupsQueueAttributes> queues = listing.Read();
    // Stops the test here on a wrong count, because the lines below index both queues.
    ASSERT_EQ(queues.size(), 2u);
    EXPECT_EQ(queues[0].name, "plain");
    // Media, sides, quality and resolution stand here once with the PPD's values and are dropped,
    // while color mode, copies and number-up are kept even when given once. The list has an order
    // of its own: copies was added first but comes after print-color-mode.
    EXPECT_EQ(queues[0].defaults,
              (CupsOptionList{{"print-color-mode", "monochrome"}, {"copies", "1"}, {"number-up", "1"}}));
    EXPECT_EQ(queues[1].name, "own");
    // Of a repeated attribute the first one counts, so sides is two-sided-long-edge and not
    // one-sided. The two values of media-default are joined by a comma, quality high becomes its
    // enum number 5, and 47 per centimetre keeps its unit as dpcm. A single print-quality-default
    // is kept here, where the normal quality of the other queue was not.
    EXPECT_EQ(queues[1].defaults, (CupsOptionList{{"media", "iso_a4_210x297mm,tray-2"},
                                                  {"media-source", "tray-2"},
                                                  {"sides", "two-sided-long-edge"},
                                                  {"print-quality", "5"},
                                                  {"printer-resolution", "47x47dpcm"},
                                                  {"copies", "3"},
                                                  {"orientation-requested", "4"}}));
    // An orientation without a value is simply no default; it is not reported as unreadable.
    EXPECT_TRUE(queues[0].unreadable.empty());
    EXPECT_TRUE(queues[1].unreadable.empty());
}

TEST(CupsQueueAttributes, ValuesOfTheWrongTypeAreNamedAndLeftOut) {
    Listing listing;
    // The two repeated names test what follows a bad first value: sides-default has a valid
    // keyword second, and printer-resolution-default is wrong both times.
    listing.Queue("odd")
        .Range("print-quality-default", 3, 5)
        .Keyword("copies-default", {"three"})
        .Integer("print-color-mode-default", 2)
        .Keyword("media-source-default", {"tray-1", "tray-2"})
        .Keyword("printer-resolution-default", {"600dpi"})
        .Keyword("printer-resolution-default", {"300dpi"})
        .Integer("sides-default", 2)
        .Keyword("sides-default", {"one-sided"});
    const std::vector<CupsQueueAttributes> queues = listing.Read();
    ASSERT_EQ(queues.size(), 1u);
    // The valid one-sided is missing too: a later attribute does not stand in for an unreadable
    // first one.
    EXPECT_TRUE(queues[0].defaults.empty());
    const std::vector<std::string> expected = {
        "media-source-default: 2 values of type keyword, not one keyword",
        "sides-default: a value of type integer, not one keyword",
        "print-color-mode-default: a value of type integer, not one keyword",
        "print-quality-default: a value of type rangeOfInteger, not one integer",
        "printer-resolution-default: a value of type keyword, not one resolution",
        "copies-default: a value of type keyword, not one integer",
    };
    // Compares the order as well, which is that of the defaults in the test above and not that of
    // the listing. A repeated name is reported once, for its first attribute.
    EXPECT_EQ(queues[0].unreadable, expected);
}

} // namespace
