#include "script/QV_ScriptLang.h"

#include <cstring>

#include "core/QV_STD.h"

bool QVS_isForbiddenByte(int c)
{
    const int b = c & 0xff;
    if (b >= 128) return true;
    if (b < 32) return b != '\t' && b != '\n' && b != '\r' && b != 0;
    return b == 127;
}

QVS_Keyword QVS_keyword(const char* text, int32_t length)
{
    static const char* const words[] = {"float", "int", "const", "string", "if", "else", "for", "break", "return"};
    if (!text || length <= 0) return QVS_KwNone;
    for (int32_t k = 0; k < static_cast<int32_t>(sizeof(words) / sizeof(words[0])); ++k) {
        const size_t n = std::strlen(words[k]);
        if (static_cast<size_t>(length) == n && std::strncmp(text, words[k], n) == 0)
            return static_cast<QVS_Keyword>(k);
    }
    return QVS_KwNone;
}

int32_t QVS_lineEndLength(const char* text)
{
    if (!text) return 0;
    if (text[0] == '\n') return text[1] == '\r' ? 2 : 1;
    if (text[0] == '\r') return text[1] == '\n' ? 2 : 1;
    return 0;
}

int32_t QVS_skipComment(const char* text, int32_t* line)
{
    if (!text || text[0] != '/' || (text[1] != '/' && text[1] != '*')) return 0;
    const int32_t startLine = line ? *line : 0;
    int32_t n = 2;
    if (text[1] == '/') {
        while (text[n] && !QVS_isLineEnd(static_cast<unsigned char>(text[n]))) ++n;
    } else {
        while (text[n]) {
            if (text[n] == '*' && text[n + 1] == '/') {
                n += 2;
                break;
            }
            const int32_t end = QVS_lineEndLength(text + n);
            if (end) {
                if (line) ++*line;
                n += end;
            } else {
                ++n;
            }
        }
    }
    QV_STD::debugPrint("Commented out %d chars in line %d!", n, startLine);
    return n;
}

int32_t QVS_scanNumber(const char* text, bool* isFloat, float* floatValue, int32_t* intValue)
{
    if (!text) return 0;
    int32_t n = 0;
    bool dot = false;
    while (QVS_isDigit(text[n]) || text[n] == '.') {
        if (text[n] == '.') {
            if (dot) return QVS_ErrSecondDot;
            dot = true;
        }
        ++n;
        if (n > QVS_MaxNumberLength) return QVS_ErrCannotCreate;
    }
    if (n == 0) return 0;
    char buffer[QVS_MaxNumberLength + 1];
    std::memcpy(buffer, text, static_cast<size_t>(n));
    buffer[n] = 0;
    if (dot) {
        float v = 0.0f;
        QV_STD::SScanf(buffer, "%f", &v);
        if (isFloat) *isFloat = true;
        if (floatValue) *floatValue = v;
        if (text[n] == 'f') ++n;
    } else {
        if (text[n] == 'f') return QVS_ErrFloatSuffixOnInt;
        int32_t v = 0;
        QV_STD::SScanf(buffer, "%d", &v);
        if (isFloat) *isFloat = false;
        if (intValue) *intValue = v;
    }
    return n;
}
