// %S support and the exported Function2: the parts of QV_STD that need QV_String.
#include "core/QV_STD.h"

#include "core/QV_String.h"

namespace QV_STD {

// Writes the string's UTF-8 form into target and returns the bytes the whole text needs, which
// exceeds capacity when the text was cut. Returns -1 for a null target, zero capacity, an invalid
// or empty string, or more than 10000 units.
int stringToAnsi(const QV_String* string, char* target, size_t capacity)
{
    if (!target || capacity == 0) return -1;
    target[0] = 0;
    if (!string || !string->isValid()) return -1;
    const char16_t* wide = string->getWideString();
    const size_t length = QV_Utf8::wideLength(wide);
    if (length == 0 || length > 10000) return -1;
    return static_cast<int>(QV_Utf8::toAnsi(wide, length, target, capacity));
}

} // namespace QV_STD

// A null text goes through the %s null path and logs "Log: NULL".
extern "C" __attribute__((visibility("default"))) void Function2(const char16_t* text)
{
    if (!text) {
        QV_STD::debugPrint("Log: %s", static_cast<const char*>(nullptr));
        return;
    }
    QV_String string(text);
    QV_STD::debugPrint("Log: %S", &string);
}
