// The GPD text the collector writes: option blocks for papers, bins and resolutions, the feature
// blocks for collate, duplex, color and orientation, and the *DefaultOption lines that mark the
// printer's current choice. Each template is the exact text a universal driver's GPD file takes,
// byte for byte, with printf conversions where the printer's values go (%S: an ASCII option word
// given as UTF-16, %s: narrow text, %d: a signed 32-bit number).
#pragma once

namespace gpd {

// A paper with a standard GPD name: name, printable width and height, origin X and Y.
inline constexpr char kStandardPaperOption[] = "*Option: %S\n"
                                               "{\n"
                                               "*rcNameID: =RCID_DMPAPER_SYSTEM_NAME\n"
                                               "*PrintableArea: PAIR(%d, %d)\n"
                                               "*PrintableOrigin: PAIR(%d, %d)\n"
                                               "*Command: CmdSelect\n"
                                               "{\n"
                                               "*Order: DOC_SETUP.10\n"
                                               "*Cmd: \"\"\n"
                                               "}\n"
                                               "}\n"
                                               "\n";

// A driver-defined paper: option number, string resource number, page width and height,
// printable width and height, origin X and Y.
inline constexpr char kCustomPaperOption[] = "*Option: \"ZelCustom%d\"\n"
                                             "{\n"
                                             "*rcNameID: RESDLL.ZELRES.%d\n"
                                             "*PageDimensions: PAIR(%d, %d)\n"
                                             "*PrintableArea: PAIR(%d, %d)\n"
                                             "*PrintableOrigin: PAIR(%d, %d)\n"
                                             "*Command: CmdSelect\n"
                                             "{\n"
                                             "*Order: DOC_SETUP.10\n"
                                             "*Cmd: \"\"\n"
                                             "}\n"
                                             "}\n"
                                             "\n";

// WritePaperOptions inserts this line at position 0 of the text, so it leads the options although
// the matching paper may come late in the driver's list. The name must be the same string that
// kStandardPaperOption got, as the two are tied by name alone. A default paper that is
// driver-defined, or that measures no printable area, gets no such line, and the list then starts
// with its first option.
inline constexpr char kPaperDefault[] = "*DefaultOption: %S\n";

// A bin named through the string resources: option number, resource number, bin id.
inline constexpr char kBinOptionByResource[] = "*Option: Bin%d\n"
                                               "{\n"
                                               "*rcNameID: RESDLL.ZELRES.%d\n"
                                               "*OptionID: %d\n"
                                               "*Command: CmdSelect\n"
                                               "{\n"
                                               "*Order: DOC_SETUP.9\n"
                                               "*Cmd: \"\"\n"
                                               "}\n"
                                               "}\n"
                                               "\n";

// A bin named in place: option number, the bin's name as narrow text, bin id.
inline constexpr char kBinOptionByName[] = "*Option: Bin%d\n"
                                           "{\n"
                                           "*Name: \"%s\"\n"
                                           "*OptionID: %d\n"
                                           "*Command: CmdSelect\n"
                                           "{\n"
                                           "*Order: DOC_SETUP.9\n"
                                           "*Cmd: \"\"\n"
                                           "}\n"
                                           "}\n"
                                           "\n";

// The number is the option number given in WriteBinOptions, not the driver's bin id, which goes
// into *OptionID. Numbers start at 1 and the form source takes none: if the driver lists the form
// source, then ids 1 and 4, and the default is 4, id 1 becomes Bin1, id 4 becomes Bin2, and this
// line reads "*DefaultOption: Bin2". When the default is the form source itself, no line is
// written, because the loop skips that bin before it compares.
inline constexpr char kBinDefault[] = "*DefaultOption: Bin%d\n";

// One resolution: option number, then X and Y for the name, *DPI and *TextDPI.
inline constexpr char kResolutionOption[] = "*Option: Option%d\n"
                                            "{\n"
                                            "*Name: \"%d x %d DPI\"\n"
                                            "*DPI: PAIR(%d, %d)\n"
                                            "*TextDPI: PAIR(%d, %d)\n"
                                            "*MinStripBlankPixels: 32\n"
                                            "EXTERN_GLOBAL: *StripBlanks: LIST(ENCLOSED,TRAILING)\n"
                                            "*SpotDiameter: 100\n"
                                            "*Command: CmdBeginRaster { *Cmd : \"\" }\n"
                                            "*Command: CmdEndRaster { *Cmd : \"\" }\n"
                                            "*Command: CmdSendBlockData { *Cmd : \"\" }\n"
                                            "*Command: CmdSelect\n"
                                            "{\n"
                                            "*Order: DOC_SETUP.4\n"
                                            "*Cmd: \"\"\n"
                                            "}\n"
                                            "}\n"
                                            "\n";

// The number must match that of a kResolutionOption block. With listed pairs of 300 x 300 and 600
// x 600 and a default of 600 x 600, the line names Option2. Both axes have to agree, so a default
// of 600 x 1200 matches neither pair and leaves the line out. The listed path compares the
// driver's raw pair, before a quality code is turned into DPI. The uncounted path gives no number
// to a pair with a zero axis, and when no pair is left it writes this line with 1 ahead of the
// single option made from the device mode.
inline constexpr char kResolutionDefault[] = "*DefaultOption: Option%d\n";

// The feature blocks take the default option's name.
inline constexpr char kCollateFeature[] = "*Feature: Collate\n"
                                          "{\n"
                                          "*Name: \"Collate\"\n"
                                          "*DefaultOption: %S\n"
                                          "*Option: OFF\n"
                                          "{\n"
                                          "*rcNameID: =OFF_DISPLAY\n"
                                          "}\n"
                                          "*Option: ON\n"
                                          "{\n"
                                          "*rcNameID: =ON_DISPLAY\n"
                                          "}\n"
                                          "}\n";

// The duplex block closes VERTICAL without a line break before HORIZONTAL and closes HORIZONTAL's
// command and option with "}}": universal drivers read it in this form.
inline constexpr char kDuplexFeature[] = "*Feature: Duplex\n"
                                         "{\n"
                                         "*rcNameID: =TWO_SIDED_PRINTING_DISPLAY\n"
                                         "*DefaultOption: %S\n"
                                         "*Option: NONE\n"
                                         "{\n"
                                         "*rcNameID: =NONE_DISPLAY\n"
                                         "*Command: CmdSelect\n"
                                         "{\n"
                                         "*Order: JOB_SETUP.6\n"
                                         "*Cmd: \"\"\n"
                                         "}\n"
                                         "}\n"
                                         "*Option: VERTICAL\n"
                                         "{\n"
                                         "*rcNameID: =FLIP_ON_LONG_EDGE_DISPLAY\n"
                                         "*Command: CmdSelect\n"
                                         "{\n"
                                         "*Order: JOB_SETUP.6\n"
                                         "*Cmd: \"\"\n"
                                         "}\n"
                                         "}*Option: HORIZONTAL\n"
                                         "{\n"
                                         "*rcNameID: =FLIP_ON_SHORT_EDGE_DISPLAY\n"
                                         "*Command: CmdSelect\n"
                                         "{\n"
                                         "*Order: JOB_SETUP.6\n"
                                         "*Cmd: \"\"\n"
                                         "}}\n"
                                         "}\n";

// The one conversion takes the word from ColorDefault, "Mono" or "24bpp", which has to equal an
// *Option name in this block; rename an option here and there together. If the device mode names
// no color setting, CollectGpdFeatures stores an empty GPDColor, not a block without a default.
// The two options share their plane and bit depth values and differ in display name, *PaletteSize
// and the *Color? line that Mono alone has. The text is a printf format, so a literal percent sign
// added to it must be doubled.
inline constexpr char kColorFeature[] = "*Feature: ColorMode\n"
                                        "{\n"
                                        "*rcNameID: =COLOR_PRINTING_MODE_DISPLAY\n"
                                        "*DefaultOption: %S\n"
                                        "*Option: Mono\n"
                                        "{\n"
                                        "*rcNameID: =MONO_DISPLAY\n"
                                        "*DevNumOfPlanes: 1\n"
                                        "*DevBPP: 24\n"
                                        "*DrvBPP: 24\n"
                                        "*Color? : FALSE\n"
                                        "*PaletteSize: 1\n"
                                        "*PaletteProgrammable? : TRUE\n"
                                        "*Command: CmdDefinePaletteEntry { *Cmd: \"\" }\n"
                                        "}\n"
                                        "*Option: 24bpp\n"
                                        "{\n"
                                        "*rcNameID: =24BPP_DISPLAY\n"
                                        "*DevNumOfPlanes: 1\n"
                                        "*DevBPP: 24\n"
                                        "*DrvBPP: 24\n"
                                        "*PaletteSize: 256\n"
                                        "*PaletteProgrammable? : TRUE\n"
                                        "*Command: CmdDefinePaletteEntry { *Cmd: \"\" }\n"
                                        "}\n"
                                        "}\n"
                                        "\n";

// Orientation options end at their closing brace: they are written back to back.
inline constexpr char kPortraitOption[] = "*Option: PORTRAIT\n"
                                          "{\n"
                                          "*rcNameID: =PORTRAIT_DISPLAY\n"
                                          "*Command: CmdSelect\n"
                                          "{\n"
                                          "*Order: DOC_SETUP.6\n"
                                          "*Cmd: \"\"\n"
                                          "}\n"
                                          "}";

// Appended after kPortraitOption when the driver reports an angle of 90. As that block ends
// without a line break, the joined text reads "}*Option: LANDSCAPE_CC90". OrientationText adds
// this constant with +=, not through FormatA, so it takes no values and a percent sign in it would
// stay as written. The option name has to stay equal to the one in kLandscape90Default.
inline constexpr char kLandscape90Option[] = "*Option: LANDSCAPE_CC90\n"
                                             "{\n"
                                             "*rcNameID: =LANDSCAPE_DISPLAY\n"
                                             "*Command: CmdSelect\n"
                                             "{\n"
                                             "*Order: DOC_SETUP.6\n"
                                             "*Cmd: \"\"\n"
                                             "}\n"
                                             "}";

// The counterpart for an angle of 270, with the same display name, command and order as the 90
// degree block, so the option name is all that tells the two apart. OrientationText takes one
// angle and adds at most one landscape block: 0 gives portrait alone, 270 gives portrait and this
// one, and an angle outside 0, 90 and 270 gives no option blocks, just the default line.
inline constexpr char kLandscape270Option[] = "*Option: LANDSCAPE_CC270\n"
                                              "{\n"
                                              "*rcNameID: =LANDSCAPE_DISPLAY\n"
                                              "*Command: CmdSelect\n"
                                              "{\n"
                                              "*Order: DOC_SETUP.6\n"
                                              "*Cmd: \"\"\n"
                                              "}\n"
                                              "}";

// Unlike the option blocks, the orientation defaults end in a line break, since the first option
// follows them directly. This one is chosen for DMORIENT_PORTRAIT and also for a dmOrientation of
// 0. With portrait and an angle of 90, the stored text is this line, then kPortraitOption, then
// kLandscape90Option. The default is settled first: if DM_ORIENTATION is not set, OrientationText
// returns an empty string before it reaches the options.
inline constexpr char kPortraitDefault[] = "*DefaultOption: PORTRAIT\n";
// Chosen when dmOrientation is 2. The device mode's value picks this line, while the driver's
// angle separately picks the option blocks that come after it: 2 with an angle of 90 gives this
// line, the portrait block and the LANDSCAPE_CC90 block it refers to.
inline constexpr char kLandscape90Default[] = "*DefaultOption: LANDSCAPE_CC90\n";
// Chosen when dmOrientation is 3. A value beyond that, such as 4, has no default line, and
// OrientationText then returns an empty string whatever the angle is, so GPDOrientation is still
// set but holds no text. A further orientation would need its own default line here and its own
// case in that switch.
inline constexpr char kLandscape270Default[] = "*DefaultOption: LANDSCAPE_CC270\n";

} // namespace gpd
