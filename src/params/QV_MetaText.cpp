#include "params/QV_MetaText.h"

#include <cstring>

namespace QV_MetaText {

std::string escape(const char* text)
{
    std::string out;
    if (!text) return out;
    out.reserve(std::strlen(text) + 8);
    for (const char* c = text; *c; ++c) {
        if (*c == '\\' || *c == '\'' || (*c == '/' && c > text && c[-1] == '*')) out += '\\';
        out += *c;
    }
    return out;
}

void unescape(char* text, bool author)
{
    if (!text) return;
    char* w = text;
    char lastBreak = 0; // the line-break escape just read, for the \r\n pair
    for (const char* r = text; *r;) {
        if (r[0] != '\\' || r[1] == 0) {
            *w++ = *r++;
            lastBreak = 0;
            continue;
        }
        const char n = r[1];
        r += 2;
        if (n == '\\' || n == '\'' || n == '/') {
            *w++ = n;
            lastBreak = 0;
        } else if (author) {
            // Not an escape of ours: kept as written.
            *w++ = '\\';
            *w++ = n;
            lastBreak = 0;
        } else if (n == '"') {
            *w++ = n;
            lastBreak = 0;
        } else if (n == 't') {
            *w++ = '\t';
            lastBreak = 0;
        } else if (n == 'n' || n == 'r') {
            if (lastBreak && lastBreak != n) {
                lastBreak = 0; // the second half of a \r\n or \n\r pair
            } else {
                *w++ = '\r';
                *w++ = '\n';
                lastBreak = n;
            }
        } else {
            // Older texts: a backslash before any other character reads as
            // the backslash alone.
            *w++ = '\\';
            lastBreak = 0;
        }
    }
    *w = 0;
}

} // namespace QV_MetaText
