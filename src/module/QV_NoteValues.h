// The 24 note values the tempo-synced modules choose from (swing base, LFO and
// step rates, delay times, the equalisers' auto proceed), in cycles per quarter
// note, with the names shown to the user.
#pragma once

namespace QV_NoteValues {

constexpr int kCount = 24;
constexpr int kNameSize = 32;

// Cycles per quarter of note value `index`; an index outside 0..23 is clamped.
double cyclesPerQuarter(int index);

// The whole table of 24 doubles.
const double* table();

// The names as a table of 32-byte fields ("1/64" ... "8/1"), the form in
// which modules hand value names to the parameter manager.
const char (*names())[kNameSize];

} // namespace QV_NoteValues
