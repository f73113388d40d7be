// Tuning files: a table of 128 pitches in semitones (note n has pitch n in
// equal temperament) whose entries the note lines of the "[Tuning]" and
// "[Exact Tuning]" sections overwrite, the latter winning.
#pragma once

#include <cstdint>

class QV_TuneFile
{
public:
    static constexpr int32_t k_numNotes = 128;
    static constexpr float k_maxPitch = 150.0f;
    // Note lines whose pitch is not finite or lies beyond this many semitones
    // either way are skipped with a log line.
    static constexpr float k_pitchRange = 1000.0f;

    // Resets the table to equal temperament, then parses.
    static void load(float* pitches, const char* extension, const char* content);
    static void parse(float* pitches, const char* extension, const char* content);
    static bool isExtensionSupported(const char* extension);
    // First occurrence of the header, or the position right behind it when
    // `after` is set; null when absent.
    static const char* findSection(const char* content, const char* header, bool after);
    // Reads note lines from the position until the text ends or a line
    // begins with '['.
    static void parseSection(float* pitches, const char* position);
    // The entry, limited to at most 150 semitones.
    static float getNotePitch(const float* pitches, int32_t note);
};
