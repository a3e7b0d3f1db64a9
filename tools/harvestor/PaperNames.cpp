/*
 * Looks up the standard name and built-in size of a predefined paper id in one constant table.
 * Both public lookups go through Find, which checks the id and turns it into a table position, so
 * the range rule lives in one place. The table never changes at run time and the lookups write
 * only to the caller's output, so calls need no set-up and no order. The name lookup also serves
 * as a test: the geometry dumps send a paper whose id has a name here to the standard file, and
 * one without to the custom file.
 */
#include "tools/harvestor/PaperNames.h"

#include <iterator>

namespace {

// One row of the table. The row does not hold its own id: the id follows from the position alone,
// so a row may not be moved, inserted or removed without renumbering the papers after it. The
// sizes in the table are whole millimetres written in tenths, so LETTER's 2160 by 2790 means 216
// mm by 279 mm.
struct StandardPaper {
    // Points at a string literal, which lives as long as the program, so a row owns nothing and
    // the whole table can be constexpr.
    const char16_t* name;
    std::int32_t width; // tenths of a millimetre, 0 where the size is not known
    // Measured along the paper's own second direction, not simply the longer side: TABLOID is 2790
    // by 4320, while LEDGER is 4320 by 2790. Rows with an unknown size have 0 here as well as in
    // width.
    std::int32_t height;
};

// Indexed by paper id - 1: the predefined device-mode papers 1 to 118, by the names a GPD file
// gives them as standard PaperSize options.
constexpr StandardPaper kStandardPapers[] = {
    {u"LETTER", 2160, 2790},                        // 1
    {u"LETTERSMALL", 2160, 2790},                   // 2
    {u"TABLOID", 2790, 4320},                       // 3
    {u"LEDGER", 4320, 2790},                        // 4
    {u"LEGAL", 2160, 3560},                         // 5
    {u"STATEMENT", 1400, 2160},                     // 6
    {u"EXECUTIVE", 1840, 2670},                     // 7
    {u"A3", 2970, 4200},                            // 8
    {u"A4", 2100, 2970},                            // 9
    {u"A4SMALL", 2100, 2970},                       // 10
    {u"A5", 1480, 2100},                            // 11
    {u"B4", 2500, 3540},                            // 12
    {u"B5", 1820, 2570},                            // 13
    {u"FOLIO", 2160, 3300},                         // 14
    {u"QUARTO", 2150, 2750},                        // 15
    {u"10X14", 0, 0},                               // 16
    {u"11X17", 0, 0},                               // 17
    {u"NOTE", 2160, 2790},                          // 18
    {u"ENV_9", 980, 2250},                          // 19
    {u"ENV_10", 1050, 2410},                        // 20
    {u"ENV_11", 1140, 2630},                        // 21
    {u"ENV_12", 1200, 2790},                        // 22
    {u"ENV_14", 1270, 2920},                        // 23
    {u"CSHEET", 0, 0},                              // 24
    {u"DSHEET", 0, 0},                              // 25
    {u"ESHEET", 0, 0},                              // 26
    {u"ENV_DL", 1100, 2200},                        // 27
    {u"ENV_C5", 1620, 2290},                        // 28
    {u"ENV_C3", 3240, 4580},                        // 29
    {u"ENV_C4", 2290, 3240},                        // 30
    {u"ENV_C6", 1140, 1620},                        // 31
    {u"ENV_C65", 1140, 2290},                       // 32
    {u"ENV_B4", 2500, 3530},                        // 33
    {u"ENV_B5", 1760, 2500},                        // 34
    {u"ENV_B6", 1760, 1250},                        // 35
    {u"ENV_ITALY", 1100, 2300},                     // 36
    {u"ENV_MONARCH", 0, 0},                         // 37
    {u"ENV_PERSONAL", 0, 0},                        // 38
    {u"FANFOLD_US", 0, 0},                          // 39
    {u"FANFOLD_STD_GERMAN", 0, 0},                  // 40
    {u"FANFOLD_LGL_GERMAN", 0, 0},                  // 41
    {u"ISO_B4", 2500, 3530},                        // 42
    {u"JAPANESE_POSTCARD", 1000, 1480},             // 43
    {u"9X11", 0, 0},                                // 44
    {u"10X11", 0, 0},                               // 45
    {u"15X11", 0, 0},                               // 46
    {u"ENV_INVITE", 2200, 2200},                    // 47
    {u"RESERVED_48", 0, 0},                         // 48
    {u"RESERVED_49", 0, 0},                         // 49
    {u"LETTER_EXTRA", 0, 0},                        // 50
    {u"LEGAL_EXTRA", 0, 0},                         // 51
    {u"TABLOID_EXTRA", 2970, 4570},                 // 52
    {u"A4_EXTRA", 0, 0},                            // 53
    {u"LETTER_TRANSVERSE", 0, 0},                   // 54
    {u"A4_TRANSVERSE", 2100, 2970},                 // 55
    {u"LETTER_EXTRA_TRANSVERSE", 0, 0},             // 56
    {u"A_PLUS", 0, 0},                              // 57
    {u"B_PLUS", 0, 0},                              // 58
    {u"LETTER_PLUS", 0, 0},                         // 59
    {u"A4_PLUS", 2100, 3300},                       // 60
    {u"A5_TRANSVERSE", 1480, 2100},                 // 61
    {u"B5_TRANSVERSE", 1820, 2570},                 // 62
    {u"A3_EXTRA", 3220, 4450},                      // 63
    {u"A5_EXTRA", 1740, 2350},                      // 64
    {u"B5_EXTRA", 2010, 2760},                      // 65
    {u"A2", 4200, 5940},                            // 66
    {u"A3_TRANSVERSE", 2970, 4200},                 // 67
    {u"A3_EXTRA_TRANSVERSE", 3220, 4450},           // 68
    {u"DBL_JAPANESE_POSTCARD", 2000, 1480},         // 69
    {u"A6", 1050, 1480},                            // 70
    {u"JENV_KAKU2", 0, 0},                          // 71
    {u"JENV_KAKU3", 0, 0},                          // 72
    {u"JENV_CHOU3", 0, 0},                          // 73
    {u"JENV_CHOU4", 0, 0},                          // 74
    {u"LETTER_ROTATED", 2790, 2160},                // 75
    {u"A3_ROTATED", 4200, 2970},                    // 76
    {u"A4_ROTATED", 2970, 2100},                    // 77
    {u"A5_ROTATED", 2100, 1480},                    // 78
    {u"B4_JIS_ROTATED", 3640, 2570},                // 79
    {u"B5_JIS_ROTATED", 2570, 1820},                // 80
    {u"JAPANESE_POSTCARD_ROTATED", 1480, 1000},     // 81
    {u"DBL_JAPANESE_POSTCARD_ROTATED", 1480, 2000}, // 82
    {u"A6_ROTATED", 1480, 1050},                    // 83
    {u"JENV_KAKU2_ROTATED", 0, 0},                  // 84
    {u"JENV_KAKU3_ROTATED", 0, 0},                  // 85
    {u"JENV_CHOU3_ROTATED", 0, 0},                  // 86
    {u"JENV_CHOU4_ROTATED", 0, 0},                  // 87
    {u"B6_JIS", 1280, 1820},                        // 88
    {u"B6_JIS_ROTATED", 1820, 1280},                // 89
    {u"12X11", 0, 0},                               // 90
    {u"JENV_YOU4", 0, 0},                           // 91
    {u"JENV_YOU4_ROTATED", 0, 0},                   // 92
    {u"P16K", 1460, 2150},                          // 93
    {u"P32K", 970, 1510},                           // 94
    {u"P32KBIG", 970, 1510},                        // 95
    {u"PENV_1", 1020, 1650},                        // 96
    {u"PENV_2", 1020, 1760},                        // 97
    {u"PENV_3", 1250, 1760},                        // 98
    {u"PENV_4", 1100, 2080},                        // 99
    {u"PENV_5", 1100, 2200},                        // 100
    {u"PENV_6", 1200, 2300},                        // 101
    {u"PENV_7", 1600, 2300},                        // 102
    {u"PENV_8", 1200, 3090},                        // 103
    {u"PENV_9", 2290, 3240},                        // 104
    {u"PENV_10", 3240, 4580},                       // 105
    {u"P16K_ROTATED", 2150, 1460},                  // 106
    {u"P32K_ROTATED", 1510, 970},                   // 107
    {u"P32KBIG_ROTATED", 1510, 970},                // 108
    {u"PENV_1_ROTATED", 1650, 1020},                // 109
    {u"PENV_2_ROTATED", 1760, 1020},                // 110
    {u"PENV_3_ROTATED", 1760, 1250},                // 111
    {u"PENV_4_ROTATED", 2080, 1100},                // 112
    {u"PENV_5_ROTATED", 2200, 1100},                // 113
    {u"PENV_6_ROTATED", 2300, 1200},                // 114
    {u"PENV_7_ROTATED", 2300, 1600},                // 115
    {u"PENV_8_ROTATED", 3090, 1200},                // 116
    {u"PENV_9_ROTATED", 3240, 2290},                // 117
    {u"PENV_10_ROTATED", 4580, 3240},               // 118
};
// Stops the build when a row is added or lost, since one missing row would give each later id its
// neighbour's name and size. It checks the count only; the order rests on the number at the end of
// each row.
static_assert(std::size(kStandardPapers) == 118);

// Gives the row for an id, or null when the table has none. Ids start at 1 and positions at 0, so
// id 9 reads position 8, A4, and id 118 reads the last row, position 117.
const StandardPaper* Find(std::uint32_t id) {
    // The lower bound must be tested before the subtraction: id is unsigned, so 0 - 1 would wrap
    // to a huge position. With both tests, 0 and 119 give null.
    return id >= 1 && id <= std::size(kStandardPapers) ? &kStandardPapers[id - 1] : nullptr;
}

} // namespace

// Succeeds for each row, including those without a size and the two RESERVED ones: id 48 gives
// RESERVED_48 and true. A true answer therefore says that the id is predefined, not that its
// dimensions are known.
bool GetStandardPaperName(std::uint32_t id, std::u16string& name) {
    const StandardPaper* paper = Find(id);
    if (!paper)
        return false;
    // Copies the text into the caller's string, so the result does not depend on the table's
    // pointer.
    name = paper->name;
    return true;
}

// False has two meanings here, told apart only by what happened to size. Id 20 writes 1050 by 2410
// and gives true; id 16 is in the table without dimensions, so it writes 0 by 0 and gives false;
// id 119 gives false and leaves size alone.
bool GetStandardPaperSize(std::uint32_t id, StandardPaperSize& size) {
    const StandardPaper* paper = Find(id);
    if (!paper)
        return false;
    // Written before the size is judged, so a default the caller put into size does not survive a
    // predefined paper of unknown size.
    size.width = paper->width;
    size.height = paper->height;
    // Zero in both directions marks an unknown size. The rows have either two zeros or two
    // positive numbers, so one non-zero side is enough to tell.
    return paper->width != 0 || paper->height != 0;
}
