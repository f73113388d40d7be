#include "controls/QV_View_Label.h"

#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewMan.h"

namespace {

const char k_labelColourNames[2][32] = {"LabelBackground", "Text"};

} // namespace

const ControlTypeInfo QV_View_Label::typeInfo = {"Label", 64, 12, 0, &QV_View_Label::create, nullptr, 0};

QV_ViewControl* QV_View_Label::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Label(viewMan, bounds);
}

QV_View_Label::QV_View_Label(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), text{}, textLocked(false), FontSize(9.0f), FontAlignment(1), FontVAlignment(1)
{
    char labelName[k_guiNameSize];
    QV_STD::Snprintf(labelName, sizeof(labelName), "Label %d", instanceNumber);
    setName(labelName);
    creator = &QV_View_Label::create;
    initControl(0, 0, nullptr, 0, nullptr, 2, k_labelColourNames, 0, nullptr, false);
    if (viewMan) {
        colours[0] = viewMan->findColour("defaultLabelBackground");
        colours[1] = viewMan->findColour("defaultText");
        if (!colours[1]) colours[1] = viewMan->findColour("black");
    }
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

void QV_View_Label::draw(QV_Context* context)
{
    if (!context) return;
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (!text[0]) return;
    if (colours[1])
        context->setPaintColour(colours[1]);
    else
        context->setColourPacked(0x000000ffu);
    context->setFontSize(FontSize);
    context->drawText(text, bounds, FontAlignment, FontVAlignment);
}

int32_t QV_View_Label::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    if (!list || count + 3 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "FontSize", &FontSize, 7, 100, 9, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "FontAlignment", &FontAlignment, 0, 2, 1, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "FontVAlignment", &FontVAlignment, 0, 2, 1, 1);
    return count;
}

void QV_View_Label::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && std::strcmp(propertyName, "labeltext") == 0) {
        if (!textLocked) setText(valueText);
        return;
    }
    QV_ViewControl::setProperty(propertyName, id, valueText);
}

void QV_View_Label::writePropertyLines(FILE* file)
{
    if (!file) return;
    // A caption the line format cannot carry is logged by the check and
    // written as it is: the name and the rest of the control still load.
    checkSetupValue("label text", text);
    char line[k_textSize + 96];
    QV_STD::Snprintf(line, sizeof(line), "\nPROPERTY control='%s' name='labeltext' id='0' value='%s'", name, text);
    std::fputs(line, file);
    QV_ViewControl::writePropertyLines(file);
}
