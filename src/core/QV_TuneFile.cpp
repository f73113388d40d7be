#include "core/QV_TuneFile.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/QV_STD.h"

namespace {

inline const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

} // namespace

void QV_TuneFile::load(float* pitches, const char* extension, const char* content)
{
    if (!pitches) return;
    for (int32_t n = 0; n < k_numNotes; ++n) pitches[n] = static_cast<float>(n);
    parse(pitches, extension, content);
}

void QV_TuneFile::parse(float* pitches, const char* extension, const char* content)
{
    if (content == nullptr) QV_STD::assertFailed(__FILE__, 87, "content != NULL");
    if (extension == nullptr) QV_STD::assertFailed(__FILE__, 88, "extension != NULL");
    if (!isExtensionSupported(extension)) QV_STD::assertFailed(__FILE__, 89, "isExtensionSupported(extension)");
    if (!pitches) return;
    // "[Exact Tuning]" is read second so that its entries win.
    if (const char* section = findSection(content, "[Tuning]", true)) parseSection(pitches, section);
    if (const char* section = findSection(content, "[Exact Tuning]", true)) parseSection(pitches, section);
}

bool QV_TuneFile::isExtensionSupported(const char* extension)
{
    if (!extension) return false;
    if (QV_STD::Strlen(extension) >= 16) QV_STD::assertFailed(__FILE__, 7, "QV_STD::Strlen(EXT) < 16");
    if (*extension == '.') ++extension;
    char lower[16] = {};
    for (int i = 0; extension[i] && i < 15; ++i) {
        const char c = extension[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::strcmp(lower, "tun") == 0;
}

const char* QV_TuneFile::findSection(const char* content, const char* header, bool after)
{
    if (!content || !header) return nullptr;
    const char* found = std::strstr(content, header);
    if (!found) return nullptr;
    return after ? found + std::strlen(header) : found;
}

void QV_TuneFile::parseSection(float* pitches, const char* position)
{
    if (position == nullptr) QV_STD::assertFailed(__FILE__, 38, "content != NULL");
    constexpr int kMaxLine = 512;
    char line[kMaxLine + 1];
    QV_STD::LineReader reader(position);
    while (int stored = reader.readLine(line, kMaxLine)) {
        if (stored <= 1) continue; // empty line (also the second half of a CR LF pair)
        const char* p = skipBlanks(line);
        if (*p == ';') continue;
        if (*p == '[') break;

        int32_t note = -1;
        QV_STD::SScanf(p, "note %d", &note);
        if (note < 0 || note >= k_numNotes) continue;

        const char* equals = std::strchr(p, '=');
        const char* valueText = skipBlanks(equals ? equals + 1 : p + std::strlen(p));
        // The scanner counts a conversion even when no digit was there, so
        // the target starts as NaN and a value that stays NaN was never read.
        float cents = std::numeric_limits<float>::quiet_NaN();
        int found = QV_STD::SScanf(valueText, "%f", &cents);
        if (std::isnan(cents)) found = 0;
        if (found != 1) {
            QV_STD::debugPrint("bad line! found vars: %d", found);
            continue;
        }
        // An endless run of digits reads as an infinite value; a table entry
        // must stay a pitch that oscillators can turn into a frequency.
        const float pitch = cents * 0.01f;
        if (!std::isfinite(pitch) || pitch < -k_pitchRange || pitch > k_pitchRange) {
            QV_STD::debugPrint("tuning pitch %f of note %d not within +-1000 semitones, line skipped",
                               static_cast<double>(pitch), note);
            continue;
        }
        pitches[note] = pitch;
    }
}

float QV_TuneFile::getNotePitch(const float* pitches, int32_t note)
{
    if (!(note >= 0 && note < k_numNotes)) QV_STD::assertFailed(__FILE__, 106, "note >= 0 && note < 128");
    const float pitch = pitches[note];
    return pitch > k_maxPitch ? k_maxPitch : pitch;
}
