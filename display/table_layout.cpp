/*
 * Holds the layout of the table window as constant data: the grids with their places and cell
 * sizes, the fixed captions, the column headings and the row captions. Four functions hand these
 * tables out as spans, and FindTableGrid looks up one grid by its name. Headings and row captions
 * refer to a grid by that name, so renaming a grid means changing it in all three tables. Captions
 * carry their own coordinates and have no link to a grid.
 */
#include "display/table_layout.h"

namespace {

using C = TGridContent;
using S = TCaptionStyle;
// A grid's side comes from these constants, not from the letters in its name: StringGridRDL is a
// left grid although its name also has an R. A new entry must therefore state the side correctly.
constexpr TTableSide R = TTableSide::Right;
constexpr TTableSide L = TTableSide::Left;

// name, content, side, place, columns x rows, column width, row height,
// border, line width, font pixels
const TGridDef kGrids[] = {
    {"StringGridR", C::Air, R, {54, 76, 256, 45}, 9, 3, 27, 13, true, 1, 8},
    {"StringGridL", C::Air, L, {364, 76, 269, 45}, 9, 3, 29, 13, true, 1, 8},
    {"StringGridRB", C::Bone, R, {54, 183, 256, 46}, 7, 3, 36, 14, true, 1, 8},
    {"StringGridLB", C::Bone, L, {368, 183, 265, 46}, 7, 3, 37, 14, true, 1, 8},
    {"StringGridPTAR", C::Averages, R, {4, 134, 262, 18}, 3, 1, 85, 17, false, 1, 9},
    {"StringGridPTAL", C::Averages, L, {397, 135, 234, 17}, 3, 1, 83, 17, false, 1, 9},
    {"StringGridPR", C::Probe, R, {55, 278, 115, 17}, 2, 1, 57, 16, true, 1, 9},
    {"StringGridPL", C::Probe, L, {372, 278, 113, 17}, 2, 1, 57, 16, true, 1, 9},
    {"StringGridPkImR", C::PeakImmittance, R, {170, 280, 76, 15}, 2, 1, 38, 15, true, 1, 9},
    {"StringGridPkImL", C::PeakImmittance, L, {485, 280, 79, 15}, 2, 1, 38, 15, true, 1, 9},
    {"StringGridCR", C::Contra, R, {56, 324, 191, 18}, 5, 1, 37, 18, true, 1, 9},
    {"StringGridCL", C::Contra, L, {373, 324, 194, 18}, 5, 1, 38, 18, true, 1, 9},
    {"StringGridRDR", C::ReflexDecay, R, {246, 326, 65, 18}, 2, 1, 30, 16, true, 1, 9},
    {"StringGridRDL", C::ReflexDecay, L, {566, 326, 66, 18}, 2, 1, 30, 16, true, 1, 9},
    {"StringGridIR", C::Ipsi, R, {56, 370, 192, 18}, 5, 1, 37, 18, true, 1, 9},
    {"StringGridIL", C::Ipsi, L, {373, 370, 194, 18}, 5, 1, 38, 18, true, 1, 9},
    {"StringGridHLR", C::HalfLife, R, {247, 372, 64, 16}, 2, 1, 31, 18, true, 1, 9},
    {"StringGridHLL", C::HalfLife, L, {566, 372, 65, 16}, 2, 1, 31, 18, true, 1, 9},
    {"StringGridOTSTR", C::OtherTests, R, {56, 403, 255, 19}, 4, 1, 64, 17, false, 1, 12},
    {"StringGridOTSTL", C::OtherTests, L, {373, 403, 259, 19}, 4, 1, 64, 17, false, 1, 12},
    {"StringGridSRTR", C::Srt, R, {32, 473, 58, 18}, 2, 1, 30, 16, false, 2, 8},
    {"StringGridSRTL", C::Srt, L, {350, 473, 58, 18}, 2, 1, 29, 16, false, 2, 8},
    {"StringGridWR", C::WordRecognition, R, {90, 473, 180, 68}, 6, 4, 29, 16, true, 1, 8},
    {"StringGridWL", C::WordRecognition, L, {407, 473, 180, 68}, 6, 4, 29, 16, true, 1, 8},
    {"StringGridMaxR", C::MaxScore, R, {268, 473, 45, 68}, 1, 4, 44, 16, true, 1, 8},
    {"StringGridMaxL", C::MaxScore, L, {585, 473, 47, 68}, 1, 4, 43, 16, true, 1, 8},
    {"StringGridMLR", C::SrtMasking, R, {32, 523, 59, 18}, 2, 1, 28, 16, true, 2, 8},
    {"StringGridMLL", C::SrtMasking, L, {350, 523, 58, 18}, 2, 1, 28, 16, true, 2, 8},
};

// The title bar, the referral line and the footer are filled by the window.
const TCaptionDef kCaptions[] = {
    {{0, 20, 96, 13}, "   Referral Reason:      ", S::Boxed},
    {{306, 20, 94, 13}, "  Referral Source:      ", S::Boxed},
    {{0, 33, 641, 15}, "AIR CONDUCTION", S::Bar},

    // Air conduction, right half then left half.
    {{0, 48, 54, 28}, "  Examiner      Initials:", S::Wrapped},
    {{54, 48, 256, 14}, "Right", S::Centred},
    {{310, 48, 4, 73}, "", S::Separator},
    {{314, 48, 50, 28}, " Examiner     Initials:", S::Wrapped},
    {{364, 48, 269, 14}, "Left", S::Centred},

    {{2, 121, 262, 13}, "PURE TONE AVERAGES", S::Centred},
    {{266, 121, 128, 13}, "TRANSDUCER TYPE", S::Centred},
    {{396, 121, 235, 13}, "PURE TONE AVERAGES", S::Centred},

    {{0, 151, 641, 15}, "BONE CONDUCTION", S::Bar},
    {{0, 166, 54, 17}, "Examiner", S::Boxed},
    {{310, 166, 4, 63}, "", S::Separator},
    {{314, 166, 54, 17}, "Examiner", S::Boxed},

    {{0, 230, 641, 14}, "ACOUSTIC IMMITTANCE", S::Bar},
    {{0, 244, 310, 14}, "Right", S::Bold},
    {{314, 244, 327, 14}, "Left", S::Bold},
    {{310, 244, 4, 178}, "", S::Separator},

    // Probe row: pressure and volume, peak immittance, tympanogram type.
    {{0, 259, 55, 36}, "Probe\n(Right)", S::Wrapped},
    {{55, 259, 58, 19}, "Peak daPa", S::Centred},
    {{113, 259, 57, 19}, "Vea", S::Centred},
    {{170, 259, 76, 21}, "Peak Immittance\n226 Hz    678 Hz", S::Centred},
    {{246, 259, 64, 21}, "Tympanogram\nType", S::Centred},
    {{314, 259, 58, 36}, "Probe\n(Left)", S::Wrapped},
    {{372, 259, 57, 19}, "Peak daPa", S::Centred},
    {{429, 259, 56, 19}, "Vea", S::Centred},
    {{485, 259, 79, 21}, "Peak Immittance\n226 Hz    678 Hz", S::Centred},
    {{564, 259, 77, 21}, "Tympanogram\nType", S::Centred},

    // Contralateral reflexes and decay: the stimulus is the other ear.
    {{0, 296, 56, 46}, "Stimulus\n(Left)", S::Wrapped},
    {{56, 296, 190, 14}, "Contra AR Thresholds", S::Centred},
    {{246, 296, 64, 14}, "Reflex Decay", S::Centred},
    {{314, 296, 59, 46}, "Stimulus\n(Right)", S::Wrapped},
    {{373, 296, 193, 14}, "Contra AR Thresholds", S::Centred},
    {{566, 296, 66, 14}, "Reflex Decay", S::Centred},

    {{0, 342, 56, 46}, "Stimulus\n(Right)", S::Wrapped},
    {{56, 342, 191, 14}, "IPSI AR Thresholds", S::Centred},
    {{247, 342, 63, 14}, "Half-Life", S::Centred},
    {{314, 342, 59, 46}, "Stimulus\n(Left)", S::Wrapped},
    {{373, 342, 193, 14}, "IPSI AR Thresholds", S::Centred},
    {{566, 342, 66, 14}, "Half-Life", S::Centred},

    {{0, 388, 56, 34}, "Other\nTests (R)", S::Wrapped},
    {{314, 388, 59, 34}, "Other\nTests (L)", S::Wrapped},

    {{0, 422, 641, 14}, "SPEECH AUDIOMETRY", S::Bar},
    {{32, 437, 58, 18}, "RIGHT SRT", S::Centred},
    {{90, 437, 223, 18}, "RIGHT SPEECH RECOGNITION", S::Centred},
    {{350, 437, 57, 18}, "LEFT SRT", S::Centred},
    {{407, 437, 225, 18}, "LEFT SPEECH RECOGNITION", S::Centred},
    {{32, 491, 58, 32}, "", S::Boxed},
    {{310, 437, 4, 104}, "", S::Separator},
    {{350, 491, 57, 32}, "", S::Boxed},

    {{0, 542, 142, 18}, "INTER-TEST CONSISTENCY(R):", S::Boxed},
    {{314, 542, 142, 18}, "INTER-TEST CONSISTENCY(L):", S::Boxed},
    {{0, 564, 58, 22}, "MATERIAL:", S::BoldPlain},
    {{428, 564, 84, 22}, "PRESENTATION:", S::BoldPlain},

    {{0, 592, 74, 41}, "  Comments: ", S::Boxed},

    {{0, 635, 300, 13}, "  Patient Name [Last,First MI]", S::Boxed},
    {{300, 635, 60, 13}, "  Age", S::Boxed},
    {{360, 635, 150, 13}, "  Claim Number", S::Boxed},
    {{510, 635, 131, 13}, "  SSN", S::Boxed},
    {{0, 661, 300, 13}, "  Examining Station or Clinic", S::Boxed},
    {{300, 661, 210, 13}, "  Examining Audiologist", S::Boxed},
    {{510, 661, 131, 13}, "  Date of Exam", S::Boxed},
};

// The two numbers of an entry add up to the top of its grid, so the heading ends where the grid
// begins: 62 + 14 = 76 for StringGridR and 166 + 17 = 183 for StringGridRB. Moving a grid up or
// down means changing them too. The text has one part per column, divided by "|": nine for the
// nine columns of StringGridR, one for StringGridMaxR. A changed column count needs a changed
// text, and a heading cannot itself contain the divider.
const THeadingDef kHeadings[] = {
    {"StringGridR", 62, 14, "250|500|1000|1500|2000|3000|4000|6000|8000"},
    {"StringGridL", 62, 14, "250|500|1000|1500|2000|3000|4000|6000|8000"},
    {"StringGridRB", 166, 17, "250|500|1000|1500|2000|3000|4000"},
    {"StringGridLB", 166, 17, "250|500|1000|1500|2000|3000|4000"},
    {"StringGridCR", 310, 14, "500|1000|2000|4000|BBN"},
    {"StringGridCL", 310, 14, "500|1000|2000|4000|BBN"},
    {"StringGridRDR", 310, 16, "500|1000"},
    {"StringGridRDL", 310, 16, "500|1000"},
    {"StringGridIR", 356, 14, "500|1000|2000|4000|BBN"},
    {"StringGridIL", 356, 14, "500|1000|2000|4000|BBN"},
    {"StringGridHLR", 356, 16, "500|1000"},
    {"StringGridHLL", 356, 16, "500|1000"},
    {"StringGridOTSTR", 388, 15, "WEBER|PT STENGER|RINNE|OTHER:"},
    {"StringGridOTSTL", 388, 15, "WEBER|PT STENGER|RINNE|OTHER:"},
    {"StringGridSRTR", 455, 18, "1|2"},
    {"StringGridSRTL", 455, 18, "1|2"},
    {"StringGridWR", 455, 18, "1|2|3|4|5|6"},
    {"StringGridWL", 455, 18, "1|2|3|4|5|6"},
    {"StringGridMaxR", 455, 18, "PBMAX"},
    {"StringGridMaxL", 455, 18, "PBMAX"},
};

// The first air and bone rows hold the thresholds, the second the retests.
const TRowCaptionDef kRowCaptions[] = {
    {"StringGridR", 0, 54, "||Masking"},       {"StringGridL", 314, 50, "||Masking"},
    {"StringGridRB", 0, 54, "||Masking"},      {"StringGridLB", 314, 54, "||Masking"},
    {"StringGridWR", 0, 32, "|Level|List|ML"}, {"StringGridWL", 314, 36, "|Level|List|ML"},
};

} // namespace

// The text has one part per grid row, and an empty part leaves that row without a caption:
// "||Masking" names only the third row of an air grid. The two numbers add up to where the
// captions end. For StringGridR that is 0 + 54 = 54, its own left edge; for StringGridWR it is 0 +
// 32 = 32, the left edge of StringGridSRTR, which stands between the captions and the grid.
std::span<const TRowCaptionDef> TableRowCaptions()
{
    return kRowCaptions;
}

// Place and cell sizes are given separately, and nothing here checks one against the other. A
// bordered grid needs 1 + columns * (column width + line width) pixels: StringGridCR takes 1 + 5 *
// (37 + 1) = 191, exactly the width of its place. Work this out again after changing a width or a
// column count.
std::span<const TGridDef> TableGrids()
{
    return kGrids;
}

// Captions use the same panel coordinates as the grids and have to be moved with them by hand.
// "Peak daPa" starts at 259 and is 19 high, so it ends at 278, where StringGridPR begins. The
// separators at 310 are 4 wide, which puts the start of the left ear's half at 314.
std::span<const TCaptionDef> TableCaptions()
{
    return kCaptions;
}

// Like the other spans, this one views a constant array that lives as long as the program, so
// callers may keep it and must not free anything.
std::span<const THeadingDef> TableHeadings()
{
    return kHeadings;
}

// Compares the whole name with regard to case and returns the first match. An unknown name gives
// null, which the caller has to check before use. The pointer leads into the constant table, so it
// stays valid and is not the caller's to delete.
const TGridDef *FindTableGrid(const QString &name)
{
    for (const TGridDef &grid : kGrids) {
        if (name == QLatin1String(grid.name)) {
            return &grid;
        }
    }
    return nullptr;
}
