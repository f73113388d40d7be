// The argument table: collecting variadic arguments by the format's letters
// and reading them back in order.
#include "core/QV_STD.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace QV_STD {

namespace {

enum class Want { Int32, Double, Pointer };

uint64_t slotValue(const Arg& a, Want want)
{
    if (a.kind == Arg::Raw) return a.raw;
    switch (want) {
    case Want::Int32: {
        int64_t v = 0;
        if (a.kind == Arg::Int) {
            v = a.i;
        } else if (a.kind == Arg::Double) {
            double d = a.d;
            if (std::isnan(d)) d = 0.0;
            if (d > 2147483647.0) d = 2147483647.0;
            if (d < -2147483648.0) d = -2147483648.0;
            v = static_cast<int64_t>(d);
        } else {
            v = static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.p));
        }
        return static_cast<uint64_t>(static_cast<uint32_t>(v));
    }
    case Want::Double: {
        double d = 0.0;
        if (a.kind == Arg::Double)
            d = a.d;
        else if (a.kind == Arg::Int)
            d = static_cast<double>(a.i);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    }
    case Want::Pointer:
    default:
        // A number where a pointer belongs would be dereferenced: pass null.
        return a.kind == Arg::Ptr ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.p)) : 0u;
    }
}

// A line of its own in the log: the format has no conversion, so logging it
// collects nothing and cannot come back here.
void formatMismatch() { debugPrint("format mismatch error"); }

// Reads the precision part after '.', at p (pointing at the character after
// '.'). Returns true when it is a usable "%.Nf" and sets end to the 'f'.
// "%.f" (no digits) counts as valid: the printers write 2 decimals for it.
bool precisionConversion(const char* p, const char*& end)
{
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    while (*p >= '0' && *p <= '9') ++p;
    end = p;
    return !negative && *p == 'f';
}

template <class Classify>
int collect(ArgTable& table, const char* format, const Arg* args, int argCount, Want precisionWant, Classify classify)
{
    table.readPosition = 0;
    table.count = 0;
    if (!format) return 0;
    int next = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            ++p;
            continue;
        }
        ++p;
        const char c = *p;
        if (c == 0) break;
        if (c == '%') { // a literal percent takes nothing, as the printers agree
            ++p;
            continue;
        }
        Want want;
        if (c == '.') {
            const char* end = nullptr;
            if (!precisionConversion(p + 1, end)) {
                formatMismatch();
                p = end;
                continue;
            }
            want = precisionWant;
            p = end + 1;
        } else if (!classify(c, want)) {
            continue; // takes nothing; go on with this very character
        } else {
            ++p;
        }
        if (next >= argCount || table.count >= ArgTable::kSlots) break;
        const Arg& a = args[next++];
        table.values[table.count] = slotValue(a, want);
        table.capacity[table.count] = a.capacity;
        ++table.count;
    }
    return table.count;
}

} // namespace

int collectArguments(ArgTable& table, const char* format, const Arg* args, int argCount)
{
    return collect(table, format, args, argCount, Want::Double, [](char c, Want& want) {
        if (c && std::strchr("MXcdmux", c)) {
            want = Want::Int32;
            return true;
        }
        if (c == 'f') {
            want = Want::Double;
            return true;
        }
        if (c == 'S' || c == 's' || c == 'v') {
            want = Want::Pointer;
            return true;
        }
        return false;
    });
}

int collectScanTargets(ArgTable& table, const char* format, const Arg* args, int argCount)
{
    // Every scan target is a pointer, whatever the letter.
    return collect(table, format, args, argCount, Want::Pointer, [](char c, Want& want) {
        want = Want::Pointer;
        return c && std::strchr("MSXcdfmsuvx", c) != nullptr;
    });
}

int32_t getNextInt(ArgTable& table)
{
    if (table.readPosition >= table.count) throw "Error in getNextInt";
    return static_cast<int32_t>(static_cast<uint32_t>(table.values[table.readPosition++]));
}

double getNextDouble(ArgTable& table)
{
    if (table.readPosition >= table.count) throw "Error in getNextDouble";
    double d;
    std::memcpy(&d, &table.values[table.readPosition++], sizeof d);
    return d;
}

const void* getNextPtr(ArgTable& table)
{
    if (table.readPosition >= table.count) throw "Error in getNextPtr";
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(table.values[table.readPosition++]));
}

} // namespace QV_STD
