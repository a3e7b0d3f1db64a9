// What the CUPS backend makes of PPD texts of the shapes real drivers write: resolutions set by
// quality or media options, extents of rolls, printable areas measured from the PPD's points.
#include "platform/spooler/cups/CupsDriverModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr const char* kHeader = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TEST.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test"
*NickName: "Test"
*ShortNickName: "Test"
*PSVersion: "(3010.000) 0"
)PPD";

struct Loaded {
    CupsDriverModel model;
    CupsOptionRejections rejections;
};

Loaded Read(const std::string& body) {
    Loaded loaded;
    std::string fault;
    EXPECT_TRUE(ReadDriverModel(std::string(kHeader) + body, u"test", CupsQueueFacts{}, loaded.model,
                                loaded.rejections, fault))
        << fault;
    return loaded;
}

// The two signed 16-bit halves of an extent, as a Windows caller reads its POINTS structure.
struct Extent {
    std::int16_t width;
    std::int16_t length;
};

Extent ExtentOf(const CupsDriverModel& model, WORD capability) {
    const auto value = static_cast<std::uint32_t>(model.capabilities.at(capability).count);
    return Extent{static_cast<std::int16_t>(value & 0xFFFF), static_cast<std::int16_t>(value >> 16)};
}

TEST(CupsDriverModel, ExtentsLongerThanASignedShortHoldsAreGivenAsTheLongestItHolds) {
    // A roll printer: a listed roll of 4.7 m, custom lengths up to 100 m.
    const Loaded roll = Read(R"PPD(*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A0Roll: "<</PageSize[2384 13323]>>setpagedevice"
*CloseUI: *PageSize
*PaperDimension A4: "595 842"
*PaperDimension A0Roll: "2384 13323"
*ImageableArea A4: "0 0 595 842"
*ImageableArea A0Roll: "0 0 2384 13323"
*VariablePaperSize: True
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]>>setpagedevice"
*ParamCustomPageSize Width: 1 points 72 2592
*ParamCustomPageSize Height: 2 points 72 283465
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*MaxMediaWidth: "2592"
*MaxMediaHeight: "283465"
*HWMargins: 0 0 0 0
)PPD");
    const Extent largest = ExtentOf(roll.model, DC_MAXEXTENT);
    EXPECT_EQ(largest.width, 9144); // 36 inches
    EXPECT_EQ(largest.length, 32767);
    const Extent smallest = ExtentOf(roll.model, DC_MINEXTENT);
    EXPECT_EQ(smallest.width, 254);
    EXPECT_EQ(smallest.length, 254);

    // Without custom sizes the listed papers alone set them, the roll too.
    const Loaded listed = Read(R"PPD(*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A0Roll: "<</PageSize[2384 13323]>>setpagedevice"
*CloseUI: *PageSize
*PaperDimension A4: "595 842"
*PaperDimension A0Roll: "2384 13323"
)PPD");
    EXPECT_EQ(ExtentOf(listed.model, DC_MAXEXTENT).length, 32767);
    EXPECT_EQ(ExtentOf(listed.model, DC_MAXEXTENT).width, 8410);
    EXPECT_EQ(ExtentOf(listed.model, DC_MINEXTENT).width, 2099);
    EXPECT_EQ(ExtentOf(listed.model, DC_MINEXTENT).length, 2970);
}

} // namespace
