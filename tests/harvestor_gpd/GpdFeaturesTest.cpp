/*
 * Checks the collate, duplex, color and orientation texts that CollectGpdFeatures makes from a
 * device mode and a few support values. A test fills m_devMode, then Collect sets the support
 * values by hand, runs the step and returns a new record, from which Text reads a key. Much rests
 * on telling a missing key from an empty one: an unsupported feature stores no key, while a
 * supported one whose setting is unflagged or unknown stores an empty text. Orientation has no
 * support flag, and its key is expected even when it is empty.
 */
#include "general/propertysets/PropertySet.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/Spooler.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/GpdFragments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using PropertySets::PropertySet;
using namespace platform;

namespace gpd_test {
namespace {

// The features read only the enumeration's device mode and the capability flags: no driver is asked.
class GpdFeatures : public ::testing::Test {
protected:
    // The printer info points at the member itself, so a test can change or reassign m_devMode
    // after this and the next Collect sees the new values.
    void SetUp() override { m_printer.pDevMode = &m_devMode; }

    // The record is new on each call, so a key found in it was stored by this run. `angle` is the
    // driver's landscape rotation in degrees, 0 for none.
    PropertySet Collect(bool collate, bool duplex, bool color, std::int32_t angle) {
        PropertySet record;
        CollectionState state(m_printer, record, kDefaultCollectFlags);
        state.collateSupported = collate;
        state.duplexSupported = duplex;
        state.colorDevice = color;
        state.orientationAngle = angle;
        CollectGpdFeatures(state);
        return record;
    }
    // Gives no value for a missing key and "" for an empty text. The characters are copied, so the
    // result stays valid when the record was a temporary, as in the orientation test.
    static std::optional<std::string> Text(const PropertySet& record, const char* key) {
        const char* text = nullptr;
        if (!record.Get(key, text))
            return std::nullopt;
        return std::string(text);
    }

    DEVMODEW m_devMode{};
    PRINTER_INFO_2W m_printer{};
};

// The whole collate text for dmCollate 1. The default line stands before the options, and OFF is
// listed first even when ON is the default.
const std::string kCollateOn =
    "*Feature: Collate\n{\n*Name: \"Collate\"\n*DefaultOption: ON\n*Option: OFF\n{\n"
    "*rcNameID: =OFF_DISPLAY\n}\n*Option: ON\n{\n*rcNameID: =ON_DISPLAY\n}\n}\n";

TEST_F(GpdFeatures, SupportedFeaturesNameTheDeviceModesChoice) {
    struct Case {
        const char* key;
        DWORD field;
        // A pointer to the device mode's member lets one loop set dmCollate, dmDuplex or dmColor.
        SHORT DEVMODEW::*member;
        SHORT value;
        const char* defaultLine; // null: stored empty
    };
    // A default needs both the flag in dmFields and a known value. dmDuplex 2 gives VERTICAL with
    // DM_DUPLEX, but an empty text when dmFields is 0; dmDuplex 0 is flagged yet names no choice,
    // so it is empty too.
    const Case cases[] = {
        {"GPDCollate", DM_COLLATE, &DEVMODEW::dmCollate, 0, "*DefaultOption: OFF\n"},
        {"GPDCollate", DM_COLLATE, &DEVMODEW::dmCollate, 1, "*DefaultOption: ON\n"},
        {"GPDCollate", DM_COLLATE, &DEVMODEW::dmCollate, 2, nullptr},
        {"GPDCollate", 0, &DEVMODEW::dmCollate, 1, nullptr},
        {"GPDDuplex", DM_DUPLEX, &DEVMODEW::dmDuplex, 1, "*DefaultOption: NONE\n"},
        {"GPDDuplex", DM_DUPLEX, &DEVMODEW::dmDuplex, 2, "*DefaultOption: VERTICAL\n"},
        {"GPDDuplex", DM_DUPLEX, &DEVMODEW::dmDuplex, 3, "*DefaultOption: HORIZONTAL\n"},
        {"GPDDuplex", DM_DUPLEX, &DEVMODEW::dmDuplex, 0, nullptr},
        {"GPDDuplex", 0, &DEVMODEW::dmDuplex, 2, nullptr},
        {"GPDColor", DM_COLOR, &DEVMODEW::dmColor, 1, "*DefaultOption: Mono\n"},
        {"GPDColor", DM_COLOR, &DEVMODEW::dmColor, 2, "*DefaultOption: 24bpp\n"},
        {"GPDColor", DM_COLOR, &DEVMODEW::dmColor, 3, nullptr},
        {"GPDColor", 0, &DEVMODEW::dmColor, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " fields " << c.field << " value " << c.value);
        // Clears what the previous case set, so that just the field under test is flagged.
        m_devMode = DEVMODEW{};
        m_devMode.dmFields = c.field;
        m_devMode.*c.member = c.value;
        const PropertySet record = Collect(true, true, true, 0);
        const std::optional<std::string> text = Text(record, c.key);
        // Ends the test before the text is dereferenced below; a supported feature must have its
        // key even when there is nothing to say.
        ASSERT_TRUE(text.has_value());
        if (c.defaultLine)
            EXPECT_NE(text->find(c.defaultLine), std::string::npos) << *text;
        else
            EXPECT_EQ(*text, "");
    }
}

TEST_F(GpdFeatures, FeatureBlocksAreWrittenAsUniversalDriversReadThem) {
    m_devMode.dmFields = DM_COLLATE | DM_DUPLEX | DM_COLOR;
    m_devMode.dmCollate = 1;
    m_devMode.dmDuplex = 3;
    m_devMode.dmColor = 2;
    const PropertySet record = Collect(true, true, true, 0);
    EXPECT_EQ(Text(record, "GPDCollate"), kCollateOn);

    // Duplex closes VERTICAL straight into HORIZONTAL and ends HORIZONTAL with "}}".
    const std::string duplex = Text(record, "GPDDuplex").value_or("");
    EXPECT_EQ(duplex.rfind(
                  "*Feature: Duplex\n{\n*rcNameID: =TWO_SIDED_PRINTING_DISPLAY\n*DefaultOption: HORIZONTAL\n"
                  "*Option: NONE\n",
                  0),
              0u)
        << duplex;
    // Pins the missing line break between the closing brace and the next *Option, which a tidier
    // writer would add.
    EXPECT_NE(duplex.find("*Order: JOB_SETUP.6\n*Cmd: \"\"\n}\n}*Option: HORIZONTAL\n{\n"),
              std::string::npos);
    const std::string duplexEnd = "*rcNameID: =FLIP_ON_SHORT_EDGE_DISPLAY\n*Command: CmdSelect\n{\n"
                                  "*Order: JOB_SETUP.6\n*Cmd: \"\"\n}}\n}\n";
    // Without this check a text shorter than the expected end would make the subtraction wrap
    // around, and substr would throw instead of reporting a failure.
    ASSERT_GE(duplex.size(), duplexEnd.size());
    EXPECT_EQ(duplex.substr(duplex.size() - duplexEnd.size()), duplexEnd);

    const std::string color = Text(record, "GPDColor").value_or("");
    // Mono is the first option although the default is 24bpp: the device mode's choice changes the
    // default line, not the order.
    EXPECT_EQ(color.rfind(
                  "*Feature: ColorMode\n{\n*rcNameID: =COLOR_PRINTING_MODE_DISPLAY\n*DefaultOption: 24bpp\n"
                  "*Option: Mono\n{\n*rcNameID: =MONO_DISPLAY\n*DevNumOfPlanes: 1\n*DevBPP: 24\n*DrvBPP: 24\n"
                  "*Color? : FALSE\n",
                  0),
              0u)
        << color;
    const std::string colorEnd = "*PaletteSize: 256\n*PaletteProgrammable? : TRUE\n"
                                 "*Command: CmdDefinePaletteEntry { *Cmd: \"\" }\n}\n}\n\n";
    ASSERT_GE(color.size(), colorEnd.size());
    EXPECT_EQ(color.substr(color.size() - colorEnd.size()), colorEnd);
}

TEST_F(GpdFeatures, UnsupportedFeaturesStoreNoKey) {
    m_devMode.dmFields = DM_COLLATE | DM_DUPLEX | DM_COLOR;
    m_devMode.dmCollate = 1;
    m_devMode.dmDuplex = 1;
    m_devMode.dmColor = 1;
    // The device mode holds flagged, valid values for the three features, so it is the support
    // flags alone that keep the keys out. DM_ORIENTATION is not set, which leaves the orientation
    // text empty.
    const PropertySet record = Collect(false, false, false, 0);
    EXPECT_FALSE(Text(record, "GPDCollate").has_value());
    EXPECT_FALSE(Text(record, "GPDDuplex").has_value());
    EXPECT_FALSE(Text(record, "GPDColor").has_value());
    EXPECT_EQ(Text(record, "GPDOrientation"), ""); // always stored
}

// These blocks end with a brace and no line break, so in the joined text the landscape option
// starts on the line where portrait closes.
const std::string kPortrait = "*Option: PORTRAIT\n{\n*rcNameID: =PORTRAIT_DISPLAY\n*Command: CmdSelect\n{\n"
                              "*Order: DOC_SETUP.6\n*Cmd: \"\"\n}\n}";
const std::string kLandscape90 =
    "*Option: LANDSCAPE_CC90\n{\n*rcNameID: =LANDSCAPE_DISPLAY\n*Command: CmdSelect\n{\n"
    "*Order: DOC_SETUP.6\n*Cmd: \"\"\n}\n}";
const std::string kLandscape270 =
    "*Option: LANDSCAPE_CC270\n{\n*rcNameID: =LANDSCAPE_DISPLAY\n*Command: CmdSelect\n{\n"
    "*Order: DOC_SETUP.6\n*Cmd: \"\"\n}\n}";

TEST_F(GpdFeatures, OrientationOffersTheDriversRotationAfterTheDefault) {
    struct Case {
        std::int32_t angle;
        DWORD fields;
        SHORT orientation;
        std::string text;
    };
    // Two inputs work independently. The angle picks the options: 0 gives portrait alone, 90 and
    // 270 add their landscape, and 45 or -1 give none, leaving a bare default line. The
    // orientation picks the default: 0 and 1 PORTRAIT, 2 LANDSCAPE_CC90, 3 LANDSCAPE_CC270. With
    // 4, -1 or no DM_ORIENTATION flag the whole text is empty, whatever the angle offers.
    const Case cases[] = {
        {90, DM_ORIENTATION, 2, "*DefaultOption: LANDSCAPE_CC90\n" + kPortrait + kLandscape90},
        {90, DM_ORIENTATION, 1, "*DefaultOption: PORTRAIT\n" + kPortrait + kLandscape90},
        {0, DM_ORIENTATION, 0, "*DefaultOption: PORTRAIT\n" + kPortrait},
        // The default names what the device mode says, even a rotation the driver does not offer.
        {270, DM_ORIENTATION, 2, "*DefaultOption: LANDSCAPE_CC90\n" + kPortrait + kLandscape270},
        {270, DM_ORIENTATION, 3, "*DefaultOption: LANDSCAPE_CC270\n" + kPortrait + kLandscape270},
        {45, DM_ORIENTATION, 1, "*DefaultOption: PORTRAIT\n"},
        {-1, DM_ORIENTATION, 1, "*DefaultOption: PORTRAIT\n"},
        {90, DM_ORIENTATION, 4, ""},
        {90, DM_ORIENTATION, -1, ""},
        {90, 0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "angle " << c.angle << " fields " << c.fields << " orientation " << c.orientation);
        // Setting these two fields is enough between cases, as the other features are passed as
        // unsupported.
        m_devMode.dmFields = c.fields;
        m_devMode.dmOrientation = c.orientation;
        EXPECT_EQ(Text(Collect(false, false, false, c.angle), "GPDOrientation"), c.text);
    }
}

} // namespace
} // namespace gpd_test
