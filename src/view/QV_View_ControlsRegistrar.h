// The process-wide registry of control types and value formatters. Every
// control is created by a type name (a setup line, the skin editor's create
// menu, the generic module panel); the view manager asks the registry for the
// factory and default size of that type. Formatters are found by name the
// same way.
//
// The registry lives from the first view manager's construction to the last
// one's destruction. Which types and formatters an editor registers is the
// controls library's business (src/controls/QV_View_DefaultControls.h): it
// installs its table here once, and QV_ViewMan::registerDefaults runs it.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"

class QV_ObjectHost;
class QV_ValueToStringObject;
class QV_View_ControlsRegistrar;

// Static record of one control class.
struct ControlTypeInfo
{
    char typeName[32]; // compared whole and case-sensitively
    float defaultWidth;
    float defaultHeight;
    int32_t flags; // bits 8-13: alignment code of the label a new control gets (0: none)
    QV_ControlFactory factory;
    ControlTypeInfo* next; // only in the registry's copy
    int32_t objectSize;    // only in the registry's copy

    int32_t getLabelAlignment() const { return (flags >> 8) & 0x3f; }
};

// Registers an editor's default control types and formatters.
typedef void (*QV_DefaultsInstaller)(QV_View_ControlsRegistrar* registrar);

class QV_View_ControlsRegistrar
{
public:
    // The instance, made on first use.
    static QV_View_ControlsRegistrar* getInstance();
    // Deletes the instance (the next getInstance makes a fresh one).
    static void releaseInstance();
    // How many registries the process has made.
    static int32_t getInstanceCounter();

    // The table of default types and formatters (set once by the controls
    // library; null until then).
    static void setDefaultsInstaller(QV_DefaultsInstaller installer);
    static QV_DefaultsInstaller getDefaultsInstaller();

    virtual ~QV_View_ControlsRegistrar();

    // A copy of the record joins the list, unless the name is taken (logged).
    void registerControlType(const ControlTypeInfo* record, int32_t objectSize);
    // The registered record of that name, or null (logged).
    ControlTypeInfo* findControlType(const char* name);
    // The first registered record; the others follow through `next`.
    ControlTypeInfo* getFirstControlType() const { return firstType; }
    int32_t getNumControlTypes() const;
    // The object size of the type made by that factory; 0 for none.
    int32_t getObjectSize(QV_ControlFactory factory) const;

    // Takes the formatter unless one of its name is registered (logged).
    // Answers whether it was taken: the caller still owns a refused one.
    bool registerValueToStringObject(QV_ValueToStringObject* formatter);
    // The formatter of that name, or null (logged).
    QV_ValueToStringObject* findValueToStringObject(const char* name);
    // The first formatter; the others are its later siblings.
    QV_ValueToStringObject* getFirstValueToStringObject() const { return firstFormatter; }
    int32_t getNumValueToStringObjects() const;

    // Runs the installed defaults table (nothing without one).
    void registerDefaultTypes();

private:
    QV_View_ControlsRegistrar();

    ControlTypeInfo* firstType;
    QV_ValueToStringObject* firstFormatter;
    QV_ObjectHost* formatterHost;
};
