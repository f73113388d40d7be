/*
 * Holds the fixed table of note values and their names and hands out entries by index. The two
 * tables run in the same order, so entry k of table() and of names() describe the same value.
 */
#include "module/QV_NoteValues.h"

namespace QV_NoteValues {

namespace {
constexpr double kTable[kCount] = {
    16.0, 8.0, 4.0, 2.0,  1.0,   0.5,       0.25,       16.0 / 3.0, 8.0 / 3.0,  4.0 / 3.0,  2.0 / 3.0,  1.0 / 3.0,
    6.0,  3.0, 1.5, 0.75, 0.375, 1.0 / 8.0, 1.0 / 12.0, 1.0 / 16.0, 1.0 / 20.0, 1.0 / 24.0, 1.0 / 28.0, 1.0 / 32.0,
};

constexpr char kNames[kCount][kNameSize] = {
    "1/64",     "1/32",    "1/16",    "1/8",     "1/4",       "1/2",      "1/1",      "1/32 dot",
    "1/16 dot", "1/8 dot", "1/4 dot", "1/2 dot", "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip",
    "1/1 trip", "2/1",     "3/1",     "4/1",     "5/1",       "6/1",      "7/1",      "8/1",
};
} // namespace

double cyclesPerQuarter(int index)
{
    // Out-of-range indices clamp: -3 reads entry 0 (16.0) and 30 reads entry 23.
    if (index < 0) index = 0;
    if (index >= kCount) index = kCount - 1;
    return kTable[index];
}

const double* table() { return kTable; }

const char (*names())[kNameSize] { return kNames; }

} // namespace QV_NoteValues
