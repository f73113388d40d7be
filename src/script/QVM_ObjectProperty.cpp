// The accessor base answers 0 and ignores writes: a name that resolves to
// nothing readable must never stop a script.
#include "script/QVM_ObjectProperty.h"

QVM_ObjectProperty::QVM_ObjectProperty() = default;
QVM_ObjectProperty::~QVM_ObjectProperty() = default;
int32_t QVM_ObjectProperty::getInt() { return 0; }
float QVM_ObjectProperty::getFloat() { return 0.0f; }
void QVM_ObjectProperty::setInt(int32_t) {}
void QVM_ObjectProperty::setFloat(float) {}

QVM_ObjectMethod::QVM_ObjectMethod() = default;
QVM_ObjectMethod::~QVM_ObjectMethod() = default;
