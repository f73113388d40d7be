/*
 * Keeps one edit field's UTF-8 text in a single string, with cursor and anchor as byte offsets
 * that are kept on character starts. Every edit first goes through eraseSelection, so typing and
 * deleting replace a selection. Character steps skip continuation bytes with previousBoundary and
 * nextBoundary. A vertical move counts characters from the line start with charsBetween, then
 * replays that count on the neighbouring line with advanceChars. setText and insert both turn
 * "\r\n" and "\r" into "\n" and keep the text within maxBytes.
 */
#include "platform/window/QV_TextEdit.h"

namespace {

// A continuation byte has the bit pattern 10xxxxxx, so 0xa9 & 0xc0 == 0x80 gives true.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The length of the UTF-8 sequence starting at text[i] when it is well formed,
// else 0.
size_t sequenceLength(const std::string& text, size_t i)
{
    // Bare continuation bytes (0x80..0xbf) and the lead bytes 0xc0, 0xc1 and 0xf5..0xff all give
    // 0. For "\xc3\xa9" at 0 the answer is 2.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    if (lead < 0x80)
        return 1;
    else if (lead >= 0xc2 && lead < 0xe0)
        n = 2;
    else if (lead >= 0xe0 && lead < 0xf0)
        n = 3;
    else if (lead >= 0xf0 && lead < 0xf5)
        n = 4;
    else
        return 0;
    // A sequence cut off by the end of the text counts as malformed.
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if (!isContinuation(text[i + k])) return 0;
    return n;
}

} // namespace

QV_TextEdit::QV_TextEdit(bool isMulti, size_t limit) : multiLine(isMulti), maxBytes(limit) {}

void QV_TextEdit::setText(const std::string& newText)
{
    text.clear();
    for (size_t i = 0; i < newText.size(); ++i) {
        char c = newText[i];
        // A "\r\n" pair gives one "\n" by skipping the '\n'; a lone '\r' also becomes '\n'.
        if (c == '\r') {
            if (i + 1 < newText.size() && newText[i + 1] == '\n') ++i;
            c = '\n';
        }
        if (c == '\n' && !multiLine) break;
        if (text.size() >= maxBytes) break;
        text += c;
    }
    // A character cut in the middle by the limit goes whole.
    while (!text.empty() && isContinuation(text.back())) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) text.pop_back();
    cursor = anchor = text.size();
}

// Each "\n" gains a '\r' before it, so "a\nb" comes out as "a\r\nb".
std::string QV_TextEdit::getTextCrLf() const
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// False when nothing is selected, so backspace, deleteForward and insert go on to their own edit;
// otherwise both ends collapse to the selection's start.
bool QV_TextEdit::eraseSelection()
{
    if (!hasSelection()) return false;
    const size_t from = selectionStart();
    text.erase(from, selectionEnd() - from);
    cursor = anchor = from;
    return true;
}

bool QV_TextEdit::insert(const std::string& typed)
{
    // Only well-formed characters; control characters except a line break
    // in a multi-line field are dropped.
    std::string clean;
    for (size_t i = 0; i < typed.size();) {
        const size_t n = sequenceLength(typed, i);
        // A malformed byte is skipped alone, so the scan picks up again at the next byte.
        if (n == 0) {
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(typed[i]);
        const bool lineBreak = c == '\n' || c == '\r';
        // Only the lead byte is tested; multi-byte leads are at least 0xc2, so only ASCII controls
        // and DEL are dropped.
        if ((c < 0x20 && !(lineBreak && multiLine)) || c == 0x7f) {
            i += n;
            continue;
        }
        // Reached only in a multi-line field; the ++i below moves past the '\r', or past the '\n'
        // of a pair.
        if (c == '\r') {
            if (i + 1 < typed.size() && typed[i + 1] == '\n') ++i;
            clean += '\n';
            ++i;
            continue;
        }
        clean.append(typed, i, n);
        i += n;
    }
    // When every byte was dropped, the call still deletes the selection and reports whether it
    // did.
    if (clean.empty()) return eraseSelection();
    // The selection goes before room is measured, so its bytes count as free.
    const bool erased = eraseSelection();
    // Whole characters only, as many as fit.
    size_t take = 0;
    for (size_t i = 0; i < clean.size();) {
        const size_t n = sequenceLength(clean, i);
        // With maxBytes 511, 509 bytes held and clean "é€" (2 + 3 bytes), "é" fits at 511 and "€"
        // is refused, so take is 2.
        if (text.size() + take + n > maxBytes) break;
        take += n;
        i += n;
    }
    // Nothing fit: true only if a selection was erased.
    if (take == 0) return erased;
    text.insert(cursor, clean, 0, take);
    cursor += take;
    anchor = cursor;
    return true;
}

bool QV_TextEdit::backspace()
{
    if (eraseSelection()) return true;
    if (cursor == 0) return false;
    const size_t from = previousBoundary(cursor);
    text.erase(from, cursor - from);
    cursor = anchor = from;
    return true;
}

bool QV_TextEdit::deleteForward()
{
    if (eraseSelection()) return true;
    if (cursor >= text.size()) return false;
    text.erase(cursor, nextBoundary(cursor) - cursor);
    anchor = cursor;
    return true;
}

// With "aé" (61 c3 a9) and offset 3, the step back lands on the continuation byte at 2 and then on
// the lead at 1, so the answer is 1.
size_t QV_TextEdit::previousBoundary(size_t offset) const
{
    if (offset == 0) return 0;
    --offset;
    while (offset > 0 && isContinuation(text[offset])) --offset;
    return offset;
}

size_t QV_TextEdit::nextBoundary(size_t offset) const
{
    if (offset >= text.size()) return text.size();
    ++offset;
    while (offset < text.size() && isContinuation(text[offset])) ++offset;
    return offset;
}

// The offset just after the previous '\n', or 0.
size_t QV_TextEdit::lineStart(size_t offset) const
{
    while (offset > 0 && text[offset - 1] != '\n') --offset;
    return offset;
}

// The offset of the next '\n', or the text's size.
size_t QV_TextEdit::lineEnd(size_t offset) const
{
    while (offset < text.size() && text[offset] != '\n') ++offset;
    return offset;
}

size_t QV_TextEdit::charsBetween(size_t from, size_t to) const
{
    size_t count = 0;
    for (size_t i = from; i < to; i = nextBoundary(i)) ++count;
    return count;
}

// Stopping at the line's end puts the cursor at the end of a shorter line. For "abcdef\nxy" with
// the cursor at 5, down calls advanceChars(7, 5), which stops at 9.
size_t QV_TextEdit::advanceChars(size_t from, size_t count) const
{
    const size_t stop = lineEnd(from);
    while (count-- > 0 && from < stop) from = nextBoundary(from);
    return from;
}

void QV_TextEdit::moveTo(size_t offset, bool extend)
{
    cursor = offset;
    if (!extend) anchor = cursor;
}

void QV_TextEdit::left(bool extend)
{
    // With a selection and no extend, the cursor collapses to the selection's edge and goes no
    // further.
    if (hasSelection() && !extend)
        moveTo(selectionStart(), false);
    else
        moveTo(previousBoundary(cursor), extend);
}

void QV_TextEdit::right(bool extend)
{
    if (hasSelection() && !extend)
        moveTo(selectionEnd(), false);
    else
        moveTo(nextBoundary(cursor), extend);
}

void QV_TextEdit::home(bool extend) { moveTo(lineStart(cursor), extend); }

void QV_TextEdit::end(bool extend) { moveTo(lineEnd(cursor), extend); }

void QV_TextEdit::up(bool extend)
{
    const size_t start = lineStart(cursor);
    if (start == 0) {
        moveTo(0, extend);
        return;
    }
    const size_t column = charsBetween(start, cursor);
    // start - 1 is the '\n' ending the previous line, so lineStart of it is that line's start.
    moveTo(advanceChars(lineStart(start - 1), column), extend);
}

void QV_TextEdit::down(bool extend)
{
    const size_t stop = lineEnd(cursor);
    // On the last line the cursor goes to the end of the text; stop + 1 below skips the '\n'.
    if (stop >= text.size()) {
        moveTo(text.size(), extend);
        return;
    }
    const size_t column = charsBetween(lineStart(cursor), cursor);
    moveTo(advanceChars(stop + 1, column), extend);
}

void QV_TextEdit::selectAll()
{
    anchor = 0;
    cursor = text.size();
}

// Offsets past the end are clamped, and an offset inside a character moves back to that
// character's lead byte.
void QV_TextEdit::setCursor(size_t offset, bool extend)
{
    if (offset > text.size()) offset = text.size();
    while (offset > 0 && offset < text.size() && isContinuation(text[offset])) --offset;
    moveTo(offset, extend);
}
