#pragma once
// What the script machine reads and writes through: an accessor that a
// resolver hands out for a dotted name. Before every access the machine fills
// indices from the int registers named by indexRegisters (0 where the entry is
// -1, a name part without brackets).
#include <cstdint>

#include "script/QVM_ObjectAccessor.h"

class QVM_ObjectProperty : public QVM_ObjectAccessor
{
public:
    QVM_ObjectProperty();
    ~QVM_ObjectProperty() override;

    virtual int32_t getInt();
    virtual float getFloat();
    virtual void setInt(int32_t value);
    virtual void setFloat(float value);

    int16_t indices[8] = {};
    int8_t indexRegisters[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t valueType = 0; // 0 float, 1 int
};

// One argument slot of a method call: float arguments arrive in f, int
// arguments and whole-array slot numbers in i.
struct QVM_MethodArgument
{
    float f;
    int32_t i;
};

// A callable object member (a dotted name followed by an argument list).
// getFloat/getInt run the method with the arguments the machine filled in.
class QVM_ObjectMethod : public QVM_ObjectProperty
{
public:
    QVM_ObjectMethod();
    ~QVM_ObjectMethod() override;

    // Result letter then argument letters: "F" float, "I" int, "f" float
    // array, "i" int array.
    char signature[16] = {};
    int32_t count = 0; // letters in signature
    QVM_MethodArgument arguments[8] = {};
};
