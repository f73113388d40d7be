#include "controls/QV_View_Label.h"

#include <cstring>

#include "core/QV_STD.h"

const ControlTypeInfo QV_View_Label::typeInfo = {"Label", 64, 12, 0, &QV_View_Label::create, nullptr, 0};

QV_ViewControl* QV_View_Label::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Label(viewMan, bounds);
}

QV_View_Label::QV_View_Label(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_ViewControl(viewMan, rect), text{}
{
    char labelName[k_guiNameSize];
    QV_STD::Snprintf(labelName, sizeof(labelName), "Label %d", instanceNumber);
    setName(labelName);
    creator = &QV_View_Label::create;
    initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
}

const ControlTypeInfo* QV_View_Label::getControlTypeInfo() const { return &typeInfo; }

void QV_View_Label::setText(const char* newText)
{
    const size_t length = newText ? strnlen(newText, k_maxTextLength) : 0;
    if (length) std::memcpy(text, newText, length);
    text[length] = 0;
    invalidate();
}

const char* QV_View_Label::getText() const { return text; }
