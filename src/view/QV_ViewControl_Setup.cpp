// A control's side of the setup text: the lines it writes (CONTROL with its
// slot and PARAMETER lines, then PROPERTY and LISTENER lines), and how it
// applies PROPERTY and PARAMETER lines when a setup text is read.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ControlsRegistrar.h"
#include "view/QV_View_Interface.h"

namespace {

// A fixed-size name field as text (short names fill their 8 bytes without a
// terminator).
template <size_t N>
void fieldText(char (&out)[N + 1], const char (&field)[N])
{
    // Copies at most N bytes and stops at the first zero byte. The out array has N + 1 bytes, so
    // the terminator at out[n] always fits: a full 8-byte name gives n = 8 and out[8] = 0.
    size_t n = 0;
    while (n < N && field[n]) {
        out[n] = field[n];
        ++n;
    }
    out[n] = 0;
}

// fputs adds no newline. Each line below begins with its own "\n", so one line can be written in
// several pieces.
void put(FILE* file, const char* text) { std::fputs(text, file); }

} // namespace

// Writes the CONTROL block of this control and of every sibling after it, each followed by its
// whole subtree, so a parent's block always comes before its children's.
void QV_ViewControl::writeSetupTextTree(FILE* file)
{
    if (!file) return;
    // Siblings in a loop, children by recursion: a long row of siblings costs
    // no stack.
    for (QV_ViewControl* control = this; control; control = control->getNextSiblingControl()) {
        // A control that is not mutable is skipped, and so are all of its children.
        if (!control->isMutable()) continue; // left out with its subtree
        control->writeSetupText(file);
        if (QV_ViewControl* child = control->getFirstChildControl()) child->writeSetupTextTree(file);
    }
}

// Uses the same order and the same skipping of subtrees as writeSetupTextTree, but writes the
// lines from writePropertyLines.
void QV_ViewControl::writePropertyLinesTree(FILE* file)
{
    if (!file) return;
    for (QV_ViewControl* control = this; control; control = control->getNextSiblingControl()) {
        if (!control->isMutable()) continue;
        control->writePropertyLines(file);
        if (QV_ViewControl* child = control->getFirstChildControl()) child->writePropertyLinesTree(file);
    }
}

void QV_ViewControl::writeSetupText(FILE* file)
{
    if (!file) return;
    // A disposed control is still written; the message only flags it.
    if (isDisposed()) QV_STD::debugPrint("%s OUTPUTTING DESPITE DISPOSEFLAG!!!!\n", name);
    const ControlTypeInfo* type = getControlTypeInfo();
    // Without type info this control writes nothing, not even its CONTROL line. The tree walk
    // still goes on into its children.
    if (!type) {
        QV_STD::debugPrint("\n# unspecified control %s", name);
        return;
    }
    char line[512];
    // The check's answer is not used here: the line is written whatever it finds.
    checkSetupValue("control name", name);
    QV_STD::Sprintf(line, "\n\nCONTROL type='%s' name='%s'", type->typeName, name);
    put(file, line);
    // The position is relative to the parent and the size comes from bounds, each with two
    // decimals.
    QV_STD::Sprintf(line, " bounds='%.2f %.2f %.2f %.2f'", getRelativeX(), getRelativeY(), bounds.width, bounds.height);
    put(file, line);
    // A control without a parent gets no parent field.
    if (QV_ViewControl* parentControl = getParentControl()) {
        QV_STD::Sprintf(line, " parent='%s'", parentControl->getName());
        put(file, line);
    }
    // The layer mask is written in hexadecimal, with no prefix.
    QV_STD::Sprintf(line, " layerMask='%x'", layerMask);
    put(file, line);

    // Writes one PROPERTY line per colour slot, with an empty slot as 'none'. setProperty reads
    // 'none' back as a cleared slot.
    for (int32_t i = 0; i < numColours; ++i) {
        const char* colourName = colours[i] ? colours[i]->getName() : "none";
        checkSetupValue("colour name", colourName);
        QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='colours' id='%d' value='%s'", name, i, colourName);
        put(file, line);
    }
    for (int32_t i = 0; i < numGraphics; ++i) {
        const char* graphicName = graphics[i] ? graphics[i]->getName() : "none";
        checkSetupValue("graphic name", graphicName);
        QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='graphics' id='%d' value='%s'", name, i, graphicName);
        put(file, line);
    }

    QV_ViewMan* man = getViewManager();
    QV_View_Interface* editorInterface = man ? man->getEditorInterface() : nullptr;
    // Without the editor interface, no PARAMETER lines are written.
    for (int32_t i = 0; i < numPorts && editorInterface; ++i) {
        const QV_PortRecord& port = ports[i];
        // Ports with no parameter or no definition write nothing.
        if (!port.parameter || !port.definition) continue;
        // The base parameter: the port may have been moved along by an offset.
        params_Info* base = editorInterface->getParameterInfo(port.parameter->ParamID - port.parameterOffset, false);
        if (!base) continue;
        QV_ModuleEntry* module = editorInterface->getModuleInfo(base->moduleID);
        // sizeof does not evaluate module, so the buffer size is known even when getModuleInfo
        // answers null. The name then stays empty.
        char moduleName[sizeof(module->shortName) + 1] = {0};
        if (module) fieldText<sizeof(module->shortName)>(moduleName, module->shortName);
        char parameterName[sizeof(base->shortName) + 1];
        fieldText<sizeof(base->shortName)>(parameterName, base->shortName);
        QV_STD::Sprintf(line, "\nPARAMETER control='%s' port='%s' module='%s' parameter='%s'", name,
                        port.definition->name, moduleName, parameterName);
        put(file, line);
        if (port.formatter) {
            QV_STD::Sprintf(line, " valuestring='%s'", port.formatter->getName());
            put(file, line);
        }
    }
}

void QV_ViewControl::writePropertyLines(FILE* file)
{
    if (!file) return;
    char line[640];
    // The prototype is written by name; setProperty finds it again by searching under the root
    // pane.
    if (prototype) {
        QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='prototype' id='0' value='%s'", name, prototype->getName());
        put(file, line);
    }
    // Each LISTENER line names this control's listener port, the owner of the port it listens to,
    // and that port's definition name. An entry with any of these missing is skipped.
    for (int32_t i = 0; i < numListenerPorts; ++i) {
        const QV_PortRecord* port = listeners[i];
        const QV_PortDefinition* own = getListenerDefinition(i);
        if (!port || !port->owner || !port->definition || !own) continue;
        QV_STD::Sprintf(line, "\nLISTENER control='%s' port='%s' listento='%s' extport='%s'", name, own->name,
                        port->owner->getName(), port->definition->name);
        put(file, line);
    }
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t count = getPropertyDescriptors(list);
    // getPropertyDescriptors may report more descriptors than the array holds, so the loop stops
    // at k_maxPropertyDescriptors too.
    for (int32_t i = 0; i < count && i < k_maxPropertyDescriptors; ++i) {
        const QV_PropertyDescriptor& d = list[i];
        if (!isPropertyToBeWritten(d)) continue;
        char value[260];
        formatPropertyValue(d, value, sizeof(value));
        // Only text values go through checkSetupValue. Other types are written as
        // formatPropertyValue makes them.
        if (d.type == QV_PROPERTY_TEXT) checkSetupValue(d.name, value);
        QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='%s' id='0' value='%s'", name, d.name, value);
        put(file, line);
    }
}

namespace {

// Whether the editor has an image of that name with its ".png" left off (the
// image scan names graphics after their files without the extension): such a
// name is no fault of the skin.
bool hasImageNamed(QV_ViewMan* man, const char* fileName)
{
    const size_t length = std::strlen(fileName);
    // A name of four characters or fewer cannot be a stem plus ".png". For example, "knob.png" has
    // length 8 and gives the stem "knob".
    if (length <= 4 || std::strcmp(fileName + length - 4, ".png") != 0) return false;
    const std::string stem(fileName, length - 4);
    return man->findGraphic(stem.c_str()) != nullptr;
}

} // namespace

void QV_ViewControl::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (!propertyName || !valueText) return;
    QV_ViewMan* man = getViewManager();
    // The prototype is looked up by name under the root pane. An unknown name leaves the current
    // prototype as it is, and a control is never made its own prototype.
    if (std::strcmp(propertyName, "prototype") == 0) {
        QV_ViewControl* rootPane = man ? man->getRootPane() : nullptr;
        if (auto* found = rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName(valueText)) : nullptr)
            if (found != this) setPrototype(found);
        return;
    }
    if (std::strcmp(propertyName, "colours") == 0) {
        // Slot ids outside the control's colour slots are ignored.
        if (id < 0 || id >= numColours) return;
        // 'none', a missing view manager and an unknown name all clear the slot. Only the unknown
        // name is reported.
        colours[id] = std::strcmp(valueText, "none") == 0 || !man ? nullptr : man->findColour(valueText);
        if (!colours[id] && man && std::strcmp(valueText, "none") != 0)
            man->reportSkinProblem("control '%s': unknown colour '%s'", name, valueText);
        invalidate();
        return;
    }
    if (std::strcmp(propertyName, "graphics") == 0) {
        if (id < 0 || id >= numGraphics) return;
        // Works as for colours, but no report is made when the name is an image file name whose
        // stem is a known graphic. The slot is still cleared in that case.
        QV_Graphic* graphic = std::strcmp(valueText, "none") == 0 || !man ? nullptr : man->findGraphic(valueText);
        if (!graphic && man && std::strcmp(valueText, "none") != 0 && !hasImageNamed(man, valueText))
            man->reportSkinProblem("control '%s': unknown graphic '%s'", name, valueText);
        graphics[id] = graphic;
        // The control retains the graphic it now holds.
        if (graphic) graphic->retain(this);
        invalidate();
        return;
    }
    // Any other name goes to the control's own property descriptors, with the count capped at the
    // array size.
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t count = getPropertyDescriptors(list);
    applyPropertyText(list, count < k_maxPropertyDescriptors ? count : k_maxPropertyDescriptors, propertyName,
                      valueText);
}

bool QV_ViewControl::connectParameter(const char* portName, const char* moduleName, const char* parameterName,
                                      const char* formatterName)
{
    QV_PortRecord* port = findPortByName(portName);
    if (!port) {
        QV_STD::debugPrint("QV_ViewControl::connectParameter wrong port!\n");
        return false;
    }
    QV_ViewMan* man = getViewManager();
    QV_View_Interface* editorInterface = man ? man->getEditorInterface() : nullptr;
    // Finding the parameter needs the editor interface and both names.
    params_Info* parameter = editorInterface && moduleName && parameterName
                                 ? editorInterface->findParameter(moduleName, parameterName)
                                 : nullptr;
    if (!parameter) {
        QV_STD::debugPrint("QV_ViewControl::connectParameter no target -> '%s' '%s'!!!\n", moduleName ? moduleName : "",
                           parameterName ? parameterName : "");
        return false;
    }
    // An unknown formatter leaves the port's formatter unchanged. The view manager is not null
    // here, since the parameter was found through it.
    if (formatterName)
        if (QV_ValueToStringObject* formatter = man->findValueFormatter(formatterName)) port->formatter = formatter;
    // The port's index is taken from its distance from the start of the ports array.
    connectParameterPort(static_cast<int32_t>(port - ports), parameter);
    return true;
}
