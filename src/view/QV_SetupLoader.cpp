// Reading setup texts (skins): the attribute table, the keyword handlers,
// loading files and in-memory blocks, includes and themes.
//
// Setup texts are outside input. Every buffer a line fills is bounded (the
// line record's), includes are limited in depth and in number per load and
// may not lead back to a file that is being read, and the names of included
// and alternative files must stay inside the scripts folder. What a skin
// names and does not have, and bounds no control can take, are reported as
// skin problems with their file and line (one error pane per load lists them).
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/QV_STD.h"
#include "core/QV_String.h"
#include "files/QV_File.h"
#include "files/QV_PreferencesView.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "render/QV_Shape.h"
#include "view/QV_GraphicTypes.h"
#include "view/QV_RootView.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace {

// One row of the attribute table: the name a handler looks up and how its
// value is converted.
struct SetupAttribute
{
    char name[32];
    int32_t id;
    int32_t type;
};

constexpr int32_t kInt = k_propDecimal;
constexpr int32_t kFloats = k_propFloat;
constexpr int32_t kText = k_propText;
constexpr int32_t kHex = k_propHex;

const SetupAttribute kAttributes[k_numSetupAttributes] = {
    {"type", 0, kText},        {"name", 1, kText},         {"bounds", 2, kFloats},  {"inset", 3, kFloats},
    {"parent", 4, kText},      {"layerMask", 5, kHex},     {"prototype", 6, kText}, {"name", 7, kText},
    {"path", 8, kInt},         {"type", 9, kText},         {"filename", 10, kText}, {"control", 11, kText},
    {"name", 12, kText},       {"id", 13, kInt},           {"value", 14, kText},    {"graphic", 15, kText},
    {"name", 16, kText},       {"id", 17, kInt},           {"value", 18, kText},    {"name", 19, kText},
    {"id", 20, kInt},          {"value", 21, kText},       {"name", 22, kText},     {"rgba", 23, kHex},
    {"location", 24, kFloats}, {"name", 25, kText},        {"parent", 26, kText},   {"rgba", 27, kHex},
    {"location", 28, kFloats}, {"control", 29, kText},     {"port", 30, kText},     {"listento", 31, kText},
    {"extport", 32, kText},    {"control", 33, kText},     {"port", 34, kText},     {"module", 35, kText},
    {"parameter", 36, kText},  {"valuestring", 37, kText}, {"filename", 38, kText}, {"filename", 39, kText},
    {"name", 40, kText},       {"name", 41, kText},        {"type", 42, kText},     {"property", 43, kText},
    {"id", 44, kInt},          {"value", 45, kText},
};

// Attribute rows by use.
enum : int32_t {
    k_aControlType = 0,
    k_aControlName = 1,
    k_aBounds = 2,
    k_aParent = 4,
    k_aLayerMask = 5,
    k_aGraphicName = 7,
    k_aGraphicPath = 8,
    k_aGraphicType = 9,
    k_aPropertyControl = 11,
    k_aPropertyName = 12,
    k_aPropertyId = 13,
    k_aPropertyValue = 14,
    k_aGrPropertyGraphic = 15,
    k_aGrPropertyName = 16,
    k_aGrPropertyId = 17,
    k_aGrPropertyValue = 18,
    k_aColourName = 22,
    k_aColourRgba = 23,
    k_aColourLocation = 24,
    k_aElementName = 25,
    k_aElementParent = 26,
    k_aElementRgba = 27,
    k_aElementLocation = 28,
    k_aListenerControl = 29,
    k_aListenerPort = 30,
    k_aListenerListento = 31,
    k_aListenerExtport = 32,
    k_aParameterControl = 33,
    k_aParameterPort = 34,
    k_aParameterModule = 35,
    k_aParameterParameter = 36,
    k_aParameterValuestring = 37,
    k_aIncludeFile = 38,
    k_aAlternativeFile = 39,
    k_aAlternativeName = 40,
    k_aThemeName = 41,
    k_aDefaultType = 42,
    k_aDefaultProperty = 43,
    k_aDefaultId = 44,
    k_aDefaultValue = 45,
};

// The parse anchors: the last control created and the current container.
// Process-wide and shared by nested parses (GUI thread only).
QV_ViewControl* s_lastControl = nullptr;
QV_ViewControl* s_currentParent = nullptr;

// The files being read, outermost first (GUI thread only).
std::vector<std::string>& includeChain()
{
    static std::vector<std::string> chain;
    return chain;
}

// The chain keys worked out during the outermost load running (GUI thread
// only): a file included again and again is resolved once.
std::unordered_map<std::string, std::string>& chainKeys()
{
    static std::unordered_map<std::string, std::string> keys;
    return keys;
}

// How a path is compared on the include chain: native, without repeated
// separators, resolved through the file system when it exists.
std::string chainKey(const char* path)
{
    const std::string asGiven = path ? path : "";
    auto known = chainKeys().find(asGiven);
    if (known != chainKeys().end()) return known->second;
    const std::string native = QV_OsFiles::toNative(asGiven);
    std::string squeezed;
    for (char c : native)
        if (!(c == '/' && !squeezed.empty() && squeezed.back() == '/')) squeezed += c;
    if (char* real = ::realpath(squeezed.c_str(), nullptr)) {
        squeezed = real;
        std::free(real);
    }
    chainKeys().emplace(asGiven, squeezed);
    return squeezed;
}

// Counts the outermost load and the files it reads; the outermost one
// starts a new count and, when it ends, lists the problems it found.
class SetupLoadScope
{
public:
    explicit SetupLoadScope(QV_ViewMan* owner) : vm(owner)
    {
        if (vm->setupLoadDepth++ == 0) {
            vm->setupIncludeCount = 0;
            // The pane this load shows counts its problems and those the
            // image loader finds after it, not those of earlier loads.
            vm->skinProblemsOfLoad = vm->skinProblemsListed;
            chainKeys().clear();
        }
    }
    ~SetupLoadScope()
    {
        if (--vm->setupLoadDepth != 0) return;
        chainKeys().clear();
        // Images the load tried and could not load are listed with its problems.
        vm->reportImagesThatDoNotLoad();
        vm->showSkinProblems();
    }
    SetupLoadScope(const SetupLoadScope&) = delete;
    SetupLoadScope& operator=(const SetupLoadScope&) = delete;

private:
    QV_ViewMan* vm;
};

// Keeps the file and line that problems are reported with while a nested
// file is read.
class SetupLocationGuard
{
public:
    SetupLocationGuard(QV_ViewMan* owner, const char* file)
        : vm(owner), savedFile(owner->setupLocationFile), savedLine(owner->setupLocationLine)
    {
        vm->setupLocationFile = file ? vm->getFileNamePart(file) : "";
        vm->setupLocationLine = 0;
    }
    ~SetupLocationGuard()
    {
        vm->setupLocationFile = savedFile;
        vm->setupLocationLine = savedLine;
    }
    SetupLocationGuard(const SetupLocationGuard&) = delete;
    SetupLocationGuard& operator=(const SetupLocationGuard&) = delete;

private:
    QV_ViewMan* vm;
    std::string savedFile;
    int32_t savedLine;
};

// Whether every word of a value is a number (the attribute reader takes a
// word that is none as 0).
bool allNumbers(const char* value)
{
    for (const char* p = value; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        std::strtod(p, &end);
        if (end == p || (*end && *end != ' ')) return false;
        p = end;
    }
    return true;
}

// What is wrong with a control's bounds, or null. Refuse is set when no
// control can take them (not finite, larger than any editor, out of every
// editor's room); an empty or negative size is drawn as nothing.
const char* boundsFault(const QV_Rect& r, bool* refuse)
{
    *refuse = true;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return "numbers that are not finite";
    if (r.width > k_maxSkinExtent || r.height > k_maxSkinExtent) return "a size beyond 16384";
    if (std::fabs(r.x) > k_maxSkinCoordinate || std::fabs(r.y) > k_maxSkinCoordinate) return "a position beyond 65536";
    *refuse = false;
    if (r.width < 0 || r.height < 0) return "a negative size";
    if (r.width == 0 || r.height == 0) return "a size of 0";
    return nullptr;
}

// Keeps a file on the include chain while it is read.
class IncludeGuard
{
public:
    explicit IncludeGuard(const std::string& key) { includeChain().push_back(key); }
    ~IncludeGuard() { includeChain().pop_back(); }
    IncludeGuard(const IncludeGuard&) = delete;
    IncludeGuard& operator=(const IncludeGuard&) = delete;
};

QV_ViewControl* findControl(QV_ViewControl* from, const char* name)
{
    if (!from || !name) return nullptr;
    return dynamic_cast<QV_ViewControl*>(from->findByName(name));
}

// Replaces every "*placeholder*" of text by the replacement; false (and the
// text unchanged) when there is none.
bool replacePlaceholders(std::string& text, const char* replacement)
{
    static const char kPlaceholder[] = "*placeholder*";
    constexpr size_t kLength = sizeof(kPlaceholder) - 1;
    size_t at = text.find(kPlaceholder);
    if (at == std::string::npos) return false;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (; at != std::string::npos; at = text.find(kPlaceholder, from)) {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + kLength;
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
    return true;
}

// One parse of a text: the keyword handlers.
class SetupParse
{
public:
    SetupParse(QV_ViewMan* owner, bool isEditable) : vm(owner), editable(isEditable) {}

    void control(QV_PropertyLine* line);
    void property(QV_PropertyLine* line);
    void parameter(QV_PropertyLine* line);
    void listener(QV_PropertyLine* line);
    void colour(QV_PropertyLine* line);
    void colourElement(QV_PropertyLine* line);
    void graphic(QV_PropertyLine* line);
    void graphicProperty(QV_PropertyLine* line);
    void viewProperty(QV_PropertyLine* line);
    void defaultPreference(QV_PropertyLine* line);
    void include(QV_PropertyLine* line);
    void alternative(QV_PropertyLine* line);
    void theme(QV_PropertyLine* line);

private:
    const char* text(QV_PropertyLine* line, int32_t id) { return vm->getSetupAttribute(line, id, nullptr); }
    // The first integer of an attribute, or 0 when it is absent.
    int32_t integer(QV_PropertyLine* line, int32_t id)
    {
        int32_t n = 0;
        vm->getSetupAttribute(line, id, &n);
        return n > 0 ? line->ints[0] : 0;
    }
    QV_Graphic* makeGraphic(const char* type);

    QV_ViewMan* vm;
    bool editable;
};

void SetupParse::control(QV_PropertyLine* line)
{
    const char* type = text(line, k_aControlType);
    if (!type) return;
    const char* controlName = text(line, k_aControlName);
    const char* shownName = controlName ? controlName : type;
    int32_t numBounds = 0;
    const char* boundsText = vm->getSetupAttribute(line, k_aBounds, &numBounds);
    QV_Rect rect{line->floats[0], line->floats[1], line->floats[2], line->floats[3]};
    bool hasBounds = numBounds > 0;
    if (boundsText && (numBounds < 4 || !allNumbers(boundsText))) {
        // Fewer than four numbers would place the control from stale or zero
        // values: it takes its type's default bounds instead.
        vm->reportSkinProblem("control '%s': bounds '%s' are not four numbers", shownName, boundsText);
        hasBounds = false;
    }
    if (hasBounds) {
        bool refuse = false;
        if (const char* fault = boundsFault(rect, &refuse)) {
            if (refuse) {
                // No editor has room for it, and no drawing context could hold it.
                QV_STD::debugPrint("Crazy Bounds - %s: %s, control refused", shownName, fault);
                vm->reportSkinProblem("control '%s': bounds '%s' have %s, control refused", shownName,
                                      boundsText ? boundsText : "", fault);
                return;
            }
            // Empty controls are kept (they draw nothing) so that their
            // children still find them.
            vm->reportSkinProblem("control '%s': bounds '%s' have %s", shownName, boundsText ? boundsText : "", fault);
        }
        QV_Rect whole;
        rect.roundOutward(&whole);
        const float drift =
            (whole.x - rect.x) + (whole.y - rect.y) + (whole.width - rect.width) + (whole.height - rect.height);
        if (drift != 0.0f) {
            QV_STD::debugPrint("Crazy Bounds - %s", controlName ? controlName : "");
            rect.print("Bounds");
        }
    }
    QV_ViewControl* made = vm->createControl(type, hasBounds ? &rect : nullptr);
    if (!made) {
        vm->reportSkinProblem("control '%s': unknown control type '%s'", shownName, type);
        return;
    }
    // The writer leaves out values at their defaults, so a control read from
    // a setup text starts from its defaults, not from its constructor's values.
    QV_PropertyDescriptor descriptors[k_maxPropertyDescriptors];
    const int32_t numDescriptors = made->getPropertyDescriptors(descriptors);
    applyPropertyDefaults(descriptors,
                          numDescriptors < k_maxPropertyDescriptors ? numDescriptors : k_maxPropertyDescriptors);
    if (editable)
        made->setControlFlags(made->getControlFlags() | k_ctrlEditMode);
    else {
        made->setEditorFlags(false, true, false);
        made->setControlFlags(made->getControlFlags() & ~k_ctrlEditMode);
    }
    if (controlName) made->setName(controlName);

    int32_t numMasks = 0;
    vm->getSetupAttribute(line, k_aLayerMask, &numMasks);
    const int32_t mask = numMasks > 0 ? static_cast<int32_t>(line->hex[0]) : k_allLayers;

    QV_ViewControl* rootPane = vm->getRootPane();
    const char* parentName = text(line, k_aParent);
    QV_ViewControl* parentControl = findControl(s_currentParent, parentName);
    if (!parentControl) parentControl = findControl(rootPane, parentName);
    if (!parentControl) {
        QV_STD::debugPrint("CONSISTENCY ERROR: Control %s wants parent %s, but couldn't find it", made->getName(),
                           parentName ? parentName : "");
        vm->reportSkinProblem("control '%s': unknown parent '%s'", made->getName(), parentName ? parentName : "");
        parentControl = rootPane;
    } else if (parentControl->getViewManager() != vm)
        QV_STD::debugPrint("NOT SAME VIEWMAN - newParent->getViewMan() != this");
    if (!parentControl) {
        // An editor without a root pane has nowhere to put it.
        QV_STD::debugPrint("CONSISTENCY ERROR: no root pane for %s", made->getName());
        delete made;
        return;
    }
    parentControl->addChildControl(made, mask, true);
    s_lastControl = made;
    if (parentControl->isContainer()) s_currentParent = parentControl;
}

void SetupParse::property(QV_PropertyLine* line)
{
    const char* controlName = text(line, k_aPropertyControl);
    if (!controlName) return;
    QV_ViewControl* target = findControl(s_lastControl, controlName);
    if (!target) target = findControl(s_currentParent, controlName);
    if (!target) {
        target = findControl(vm->getRootPane(), controlName);
        if (!target) {
            vm->reportSkinProblem("PROPERTY for unknown control '%s'", controlName);
            return;
        }
        QV_ViewControl* container = target;
        while (container && !container->isContainer()) container = container->getParentControl();
        if (container) s_currentParent = container;
    }
    const char* propertyName = text(line, k_aPropertyName);
    const int32_t id = integer(line, k_aPropertyId);
    target->setProperty(propertyName, id, text(line, k_aPropertyValue));
}

void SetupParse::parameter(QV_PropertyLine* line)
{
    const char* controlName = text(line, k_aParameterControl);
    QV_ViewControl* target = findControl(s_lastControl, controlName);
    if (!target) target = findControl(vm->getRootPane(), controlName);
    if (!target) {
        vm->reportSkinProblem("PARAMETER for unknown control '%s'", controlName ? controlName : "");
        return;
    }
    target->connectParameter(text(line, k_aParameterPort), text(line, k_aParameterModule),
                             text(line, k_aParameterParameter), text(line, k_aParameterValuestring));
}

void SetupParse::listener(QV_PropertyLine* line)
{
    QV_ViewControl* rootPane = vm->getRootPane();
    QV_ViewControl* source = findControl(rootPane, text(line, k_aListenerControl));
    QV_ViewControl* target = findControl(rootPane, text(line, k_aListenerListento));
    if (!source || !target) return;
    const int32_t index = source->findListenerByName(text(line, k_aListenerPort));
    QV_PortRecord* port = target->findPortByName(text(line, k_aListenerExtport));
    if (index >= 0 && port) source->connectListener(index, port);
}

void SetupParse::colour(QV_PropertyLine* line)
{
    const char* colourName = text(line, k_aColourName);
    int32_t n = 0;
    vm->getSetupAttribute(line, k_aColourRgba, &n);
    const uint32_t rgba = line->hex[0];
    if (!colourName || n <= 0 || rgba == 0) return; // missing, or invisible black
    QV_Colour* found = vm->findColour(colourName);
    if (found)
        found->setPacked(rgba);
    else {
        found = new QV_Colour(vm, colourName, rgba);
        vm->addColour(found);
        if (!editable) found->setEditorFlags(true, true, false);
    }
    vm->getSetupAttribute(line, k_aColourLocation, &n);
    if (n > 0) found->setLocation(line->floats[0]);
}

void SetupParse::colourElement(QV_PropertyLine* line)
{
    const char* parentName = text(line, k_aElementParent);
    QV_Colour* gradient = parentName ? vm->findColour(parentName) : nullptr;
    if (!gradient) {
        vm->reportSkinProblem("COL_ELEMENT of unknown colour '%s'", parentName ? parentName : "");
        return;
    }
    const char* colourName = text(line, k_aElementName);
    int32_t n = 0;
    vm->getSetupAttribute(line, k_aElementRgba, &n);
    const uint32_t rgba = line->hex[0];
    if (!colourName || n <= 0 || rgba == 0) return;
    QV_Colour* stop = vm->findColour(colourName);
    if (stop)
        stop->setPacked(rgba);
    else {
        stop = new QV_Colour(vm, colourName, rgba);
        gradient->addChild(stop);
        if (!stop->getHost()) stop->setHost(vm->getObjectHost());
        if (!editable) stop->setEditorFlags(true, true, false);
    }
    stop->setStopFlag(true);
    vm->getSetupAttribute(line, k_aElementLocation, &n);
    if (n > 0) stop->setLocation(line->floats[0]);
}

QV_Graphic* SetupParse::makeGraphic(const char* type)
{
    const int32_t theme = vm->getCurrentThemeIndex();
    if (std::strcmp(type, "circ") == 0) return new QV_ShapeCirc(vm, theme);
    if (std::strcmp(type, "rotate tri") == 0) return new QV_ShapeRotateTri(vm, theme);
    if (std::strcmp(type, "rounded rect") == 0) return new QV_RoundRect(vm, theme);
    if (std::strcmp(type, "lolli rect") == 0) return new QV_LolliRect(vm, theme);
    if (std::strcmp(type, "captioned rect") == 0) return new QV_CaptionRect(vm, theme);
    if (std::strcmp(type, "star shape") == 0) return new QV_ShapeStar(vm, theme);
    if (std::strcmp(type, "tick ring") == 0) return new QV_ShapeTickRing(vm, theme);
    // Types of the controls layer (the composite picture); images come from
    // the images folder only.
    return QV_makeRegisteredGraphic(type, vm, theme);
}

void SetupParse::graphic(QV_PropertyLine* line)
{
    const char* type = text(line, k_aGraphicType);
    if (!type) return;
    const char* graphicName = text(line, k_aGraphicName);
    const int32_t path = integer(line, k_aGraphicPath);
    QV_Graphic* found = graphicName ? vm->findGraphic(graphicName) : nullptr;
    if (!found) {
        found = makeGraphic(type);
        if (!found) {
            // Image graphics come only from the images folder: a line for one
            // that is not there names a missing image.
            if (std::strcmp(type, "png") == 0)
                vm->reportSkinProblem("unknown graphic '%s' (no such image)", graphicName ? graphicName : "");
            else
                vm->reportSkinProblem("graphic '%s': unknown graphic type '%s'", graphicName ? graphicName : "", type);
            return;
        }
        // Values at their defaults are left out of setup texts, so a graphic
        // read from one starts from its defaults.
        found->applyPropertyDefaults();
        if (graphicName) found->setName(graphicName);
        vm->addGraphic(found);
        found->setPath(path);
        if (graphicName) found = vm->findGraphic(graphicName);
        if (!found) return;
    }
    if (editable)
        found->setEditorFlags(true, false, false);
    else
        found->setEditorFlags(false, true, false);
}

void SetupParse::graphicProperty(QV_PropertyLine* line)
{
    const char* graphicName = text(line, k_aGrPropertyGraphic);
    QV_Graphic* target = graphicName ? vm->findGraphic(graphicName) : nullptr;
    if (!target) {
        vm->reportSkinProblem("GR_PROPERTY for unknown graphic '%s'", graphicName ? graphicName : "");
        return;
    }
    const char* propertyName = text(line, k_aGrPropertyName);
    const int32_t id = integer(line, k_aGrPropertyId);
    target->setProperty(propertyName, id, text(line, k_aGrPropertyValue));
}

void SetupParse::viewProperty(QV_PropertyLine* line)
{
    const char* propertyName = text(line, k_aGrPropertyName);
    const int32_t id = integer(line, k_aGrPropertyId);
    vm->handlePropertyLine(propertyName, id, text(line, k_aGrPropertyValue));
}

void SetupParse::defaultPreference(QV_PropertyLine* line)
{
    const char* type = text(line, k_aDefaultType);
    const char* property = text(line, k_aDefaultProperty);
    const char* value = text(line, k_aDefaultValue);
    if (!type) QV_STD::debugPrint("type NULL");
    if (!property) QV_STD::debugPrint("property NULL");
    if (!value) QV_STD::debugPrint("value NULL");
    if (!type || !property || !value) return;
    vm->setPreference(type, property, value, integer(line, k_aDefaultId), 2, false);
}

void SetupParse::include(QV_PropertyLine* line)
{
    // Past the load's count the rest are skipped without a word each.
    if (vm->setupIncludeCount > k_maxSetupIncludesPerLoad) return;
    if (const char* file = text(line, k_aIncludeFile)) vm->loadNamedSetup(file);
}

void SetupParse::alternative(QV_PropertyLine* line)
{
    const char* file = text(line, k_aAlternativeFile);
    const char* skinName = text(line, k_aAlternativeName);
    if (!file || !skinName) return;
    if (!isSafeSetupFileName(file)) {
        QV_STD::debugPrint("ALTERNATIVE '%s' refused: not a file of the scripts folder", file);
        vm->reportSkinProblem("ALTERNATIVE '%s' refused: not a file of the scripts folder", file);
        return;
    }
    vm->addSkin(file, skinName, 0, 0);
}

void SetupParse::theme(QV_PropertyLine* line)
{
    const char* themeName = text(line, k_aThemeName);
    if (!themeName || vm->setupIncludeCount > k_maxSetupIncludesPerLoad) return;
    if (!vm->getSkin(0)) {
        QV_STD::debugPrint("No scripts, can't load Theme");
        return;
    }
    QV_SkinRecord* skin = nullptr;
    for (int32_t i = 0; QV_SkinRecord* s = vm->getSkin(i); ++i)
        if (std::strncmp(s->name, themeName, sizeof(s->name)) == 0) {
            skin = s;
            break;
        }
    if (!skin) {
        QV_STD::debugPrint("Script doesn't exist, can't load Theme");
        vm->reportSkinProblem("THEME '%s': no such skin", themeName);
        return;
    }
    // The record may go while its file is read: keep a copy of the path.
    char path[sizeof(skin->setupPath)];
    QV_STD::copyText(path, sizeof(path), skin->setupPath);
    vm->currentThemeIndex = skin->themeNumber;
    if (skin->themeNumber != 0)
        vm->loadSetup(path, 0, nullptr);
    else
        vm->loadNamedSetup(path);
}

// The scripts folder joined with a file name.
std::string scriptsPath(QV_ViewMan* vm, const char* fileName)
{
    const char* folder = vm->getFolder(k_pathScripts);
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + fileName;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers of the setup format

bool isSafeSetupFileName(const char* name)
{
    if (!name || !name[0]) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (letter && name[1] == ':') return false; // a drive
    // No ".." component, whichever separator divides them.
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) break;
            part = p + 1;
        }
    }
    return true;
}

const char* getSetupAttributeName(int32_t id)
{
    return id >= 0 && id < k_numSetupAttributes ? kAttributes[id].name : nullptr;
}

int32_t getSetupIncludeDepth() { return static_cast<int32_t>(includeChain().size()); }

// ---------------------------------------------------------------------------
// QV_ViewMan: reading

const char* QV_ViewMan::getSetupAttribute(QV_PropertyLine* line, int32_t id, int32_t* count)
{
    if (count) *count = 0;
    if (!line || id < 0 || id >= k_numSetupAttributes) return nullptr;
    return getPropertyValue(line, kAttributes[id].name, kAttributes[id].type, count);
}

void QV_ViewMan::reportSkinProblem(const char* format, ...)
{
    if (buildingErrorPane || !format) return;
    char problem[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem, sizeof(problem), format, args);
    va_end(args);
    if (skinProblemTexts.count(problem)) return;
    // A load says where; problems found later (while drawing) have no line,
    // nor does a fault of the outermost file told after its lines are read
    // (its text names the file).
    char located[600];
    if (setupLoadDepth > 0 && !setupLocationFile.empty())
        std::snprintf(located, sizeof(located), "%s:%d: %s", setupLocationFile.c_str(), setupLocationLine, problem);
    else
        std::snprintf(located, sizeof(located), "%s", problem);
    QV_STD::debugPrint("Skin problem: %s", located);
    if (skinProblems.size() >= static_cast<size_t>(k_maxSkinProblems)) return;
    skinProblemTexts.insert(problem);
    skinProblems.emplace_back(located);
}

void QV_ViewMan::imageDoesNotLoad(const char* fullPath, const char* fileName)
{
    if (!fullPath || !fileName) return;
    std::lock_guard<std::mutex> lock(imageFaultLock);
    if (imageFaultsNoted.insert(fullPath).second) imageFaultsPending.emplace_back(fullPath, fileName);
}

void QV_ViewMan::reportImagesThatDoNotLoad()
{
    std::vector<std::pair<std::string, std::string>> images;
    {
        std::lock_guard<std::mutex> lock(imageFaultLock);
        images.swap(imageFaultsPending);
    }
    for (const auto& [fullPath, fileName] : images) {
        QV_STD::debugPrint("Installation Issue: image does not load (%s)", QV_OsFiles::toNative(fullPath).c_str());
        reportSkinProblem("image '%s' does not load: damaged, no PNG or too large", fileName.c_str());
    }
}

void QV_ViewMan::handleDotLine(QV_PropertyLine* line, int32_t words)
{
    if (line) sendMessage(0, k_msgDotLine, words, line->words);
}

void QV_ViewMan::handlePropertyLine(const char* propertyName, int32_t id, const char* value)
{
    if (!propertyName || !value) return;
    if (std::strcmp(propertyName, "ObjectInstance") == 0) {
        int32_t next = 0;
        if (QV_STD::SScanf(value, "%d", &next) == 1) instanceCounter = next;
    } else if (std::strcmp(propertyName, "Author") == 0)
        setAuthor(value);
    else if (std::strcmp(propertyName, "Preference") == 0)
        decodePreferenceValue(id, value, this);
}

void QV_ViewMan::parseSetupText(const char* text, int32_t length, int32_t editable)
{
    if (!text || length <= 0) return;
    QV_ViewControl* rootPaneControl = getRootPane();
    s_lastControl = rootPaneControl;
    s_currentParent = rootPaneControl;
    SetupParse parse(this, editable != 0);
    QV_PropertyLine line;
    int32_t cursor = 0;
    int32_t counted = 0; // the line breaks before here are counted
    int32_t lineNumber = 1;
    while (cursor < length) {
        for (; counted < cursor; ++counted)
            if (text[counted] == '\n') ++lineNumber;
        setupLocationLine = lineNumber;
        const int32_t words = tokenizePropertyLine(text, length, &cursor, &line);
        if (words <= 0 || !line.wordStarts[0]) continue;
        const char* keyword = line.wordStarts[0];
        if (keyword[0] == '.') {
            handleDotLine(&line, words);
            continue;
        }
        if (static_cast<unsigned char>(keyword[0]) <= 64) continue;
        if (std::strcmp(keyword, "PROPERTY") == 0)
            parse.property(&line);
        else if (std::strcmp(keyword, "PARAMETER") == 0)
            parse.parameter(&line);
        else if (std::strcmp(keyword, "CONTROL") == 0)
            parse.control(&line);
        else if (std::strcmp(keyword, "GR_PROPERTY") == 0)
            parse.graphicProperty(&line);
        else if (std::strcmp(keyword, "GRAPHIC") == 0)
            parse.graphic(&line);
        else if (std::strcmp(keyword, "DEFAULT") == 0)
            parse.defaultPreference(&line);
        else if (std::strcmp(keyword, "V_PROPERTY") == 0)
            parse.viewProperty(&line);
        else if (std::strcmp(keyword, "COLOUR") == 0)
            parse.colour(&line);
        else if (std::strcmp(keyword, "COL_ELEMENT") == 0)
            parse.colourElement(&line);
        else if (std::strcmp(keyword, "LISTENER") == 0)
            parse.listener(&line);
        else if (std::strcmp(keyword, "INCLUDE") == 0)
            parse.include(&line);
        else if (std::strcmp(keyword, "ALTERNATIVE") == 0)
            parse.alternative(&line);
        else if (std::strcmp(keyword, "THEME") == 0)
            parse.theme(&line);
    }
}

bool QV_ViewMan::loadNamedSetup(const char* setupName)
{
    if (!setupName) return false;
    QV_STD::debugPrint("filename %s", setupName);
    std::string path;
    if (std::strcmp(setupName, "default") == 0) {
        char file[1024] = {0};
        const int32_t theme = getSetupFileName(file);
        currentThemeIndex = theme;
        if (theme != 0)
            path = file;
        else if (isSafeSetupFileName(file))
            path = scriptsPath(this, file);
        else {
            QV_STD::debugPrint("INCLUDE '%s' refused: not a file of the scripts folder", file);
            return false;
        }
    } else if (isSafeSetupFileName(setupName))
        path = scriptsPath(this, setupName);
    else {
        QV_STD::debugPrint("INCLUDE '%s' refused: not a file of the scripts folder", setupName);
        return false;
    }
    QV_STD::debugPrint("loadSetup %s", path.c_str());
    return loadSetup(path.c_str(), isSkinEditing() ? 1 : 0, nullptr);
}

bool QV_ViewMan::takeInclude(const char* path)
{
    if (setupIncludeCount < k_maxSetupIncludesPerLoad) {
        ++setupIncludeCount;
        return true;
    }
    if (setupIncludeCount++ == k_maxSetupIncludesPerLoad) {
        QV_STD::debugPrint("Setup %s: one load takes at most %d includes, further includes skipped", path ? path : "",
                           k_maxSetupIncludesPerLoad);
        reportSkinProblem("more than %d includes: '%s' and further includes skipped", k_maxSetupIncludesPerLoad,
                          getFileNamePart(path ? path : ""));
    }
    return false;
}

bool QV_ViewMan::loadSetup(const char* path, int32_t editable, const char* replacement)
{
    topLayerSuppression = 0;
    std::string mainPath;
    if (!path && editable == -1) {
        const char* main = getFolder(k_pathEditionSetup);
        mainPath = main ? main : "";
        path = mainPath.c_str();
        editable = 1;
    }
    if (!path) return false;
    const bool nested = setupLoadDepth > 0;
    const bool wholeSkin = wholeSkinLoad && !nested && !replacement;
    if (!nested) wholeSkinLoad = false;
    const size_t problemsBefore = skinProblems.size();
    if (nested && !takeInclude(path)) return false;
    QV_STD::debugPrint("LOADING %s", path);
    SetupLoadScope scope(this);

    // A file that includes itself, directly or through others, or includes
    // nested without end, would be read for ever.
    const std::string key = chainKey(path);
    for (const std::string& open : includeChain())
        if (open == key) {
            QV_STD::debugPrint("Setup %s is already being read (an include leads back to it): skipped", path);
            reportSkinProblem("'%s' includes itself (through the files being read): skipped", getFileNamePart(path));
            return false;
        }
    if (getSetupIncludeDepth() > k_maxSetupNesting) {
        QV_STD::debugPrint("Setup %s is nested more than %d includes deep: skipped", path, k_maxSetupNesting);
        reportSkinProblem("'%s' is nested more than %d includes deep: skipped", getFileNamePart(path),
                          k_maxSetupNesting);
        return false;
    }

    // A whole skin loaded now replaces one that waits for a held file.
    if (!nested && !replacement) {
        stopWatchingHeldSkin();
        outermostSkinPath = path;
    }

    QV_ViewControl* rootPaneControl = getRootPane();
    s_lastControl = rootPaneControl;
    s_currentParent = rootPaneControl;
    if (!replacement) {
        currentSetupPath = path;
        if (currentSetupPath.size() > static_cast<size_t>(k_setupPathCapacity - 1))
            currentSetupPath.resize(k_setupPathCapacity - 1);
    }

    QV_File file{QV_String(path)};
    // A missing file is told apart first: the open would report it as a
    // problem with file permissions. A missing include is a problem of the
    // skin that includes it, listed with the others. A file that another
    // process holds for longer than the wait is neither: the installation
    // is whole, and the skin is loaded again once the file is free.
    const bool found = file.exists();
    const QV_FileErr openErr = found ? file.open(0) : QV_OsFiles::kErrNotFound;
    if (openErr == QV_OsFiles::kErrSharing) {
        QV_STD::debugPrint("Setup %s is in use by another process: not read", path);
        if (nested) {
            reportSkinProblem("included file '%s' is in use by another program: not read", getFileNamePart(path));
        } else {
            showFileInUsePane();
            watchHeldSkin(path);
        }
        return false;
    }
    if (openErr != 0) {
        QV_STD::debugPrint("Installation Issue: No GUI resources (%s)", path);
        if (nested)
            reportSkinProblem("no file '%s' to include", getFileNamePart(path));
        else
            showErrorPane("Installation Issue: No GUI resources", false);
        return false;
    }
    int64_t size = 0;
    file.size(&size);
    if (size <= 0 || size >= INT32_MAX) {
        file.close();
        QV_STD::debugPrint("Installation Issue: GUI Script empty (%s)", path);
        if (nested)
            reportSkinProblem("included file '%s' is empty", getFileNamePart(path));
        else
            showErrorPane("Installation Issue: GUI Script empty", false);
        return false;
    }
    std::string content(static_cast<size_t>(size), '\0');
    uint32_t read = 0;
    file.readBytes(content.data(), static_cast<uint32_t>(size), &read);
    file.close();
    content.resize(read);

    if (replacement && !replacePlaceholders(content, replacement)) {
        QV_STD::debugPrint("'*placeholder*' not found but parent set in loadSetup!");
        return false;
    }
    {
        IncludeGuard guard(key);
        SetupLocationGuard location(this, path);
        parseSetupText(content.c_str(), static_cast<int32_t>(content.size()), editable);
    }
    // Bytes that are no skin (random data, NUL bytes, another text) read as
    // no line at all: the editor would stay blank without a word. Problems
    // the load found already say why no control was made, with the file.
    if (wholeSkin && skinProblems.size() == problemsBefore && getRootView() && !getRootView()->getFirstChildControl()) {
        QV_STD::debugPrint("Installation Issue: GUI Script makes no controls (%s)", path);
        reportSkinProblem("'%s' makes no controls: damaged or no skin file", getFileNamePart(path));
    }
    if (getRootView())
        if (QV_ViewControl* rootViewControl = findControl(getRootPane(), "root"))
            rootViewControl->setVisible(true, k_allLayers, false);
    return true;
}

bool QV_ViewMan::loadSkin(const char* path, int32_t editable)
{
    wholeSkinLoad = true;
    const bool read = loadSetup(path, editable, nullptr);
    wholeSkinLoad = false;
    return read;
}

bool QV_ViewMan::loadSetupIntoParent(const char* text, int32_t editable, const char* replacement)
{
    if (!text) return false;
    std::string copy(text);
    if (replacement && !replacePlaceholders(copy, replacement)) {
        QV_STD::debugPrint("'*placeholder*' not found but parent set in loadSetup!");
        return false;
    }
    SetupLoadScope scope(this);
    SetupLocationGuard location(this, "(block)");
    parseSetupText(copy.c_str(), static_cast<int32_t>(copy.size()), editable);
    return true;
}

bool QV_ViewMan::injectSetup(int32_t editable, const char* replacement)
{
    const char* inject = getFolder(k_pathInject);
    const std::string path = inject ? std::string(inject) : scriptsPath(this, "Inject.txt");
    return loadSetup(path.c_str(), editable, replacement);
}
