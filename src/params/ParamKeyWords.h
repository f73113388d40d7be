// How scripts reach modules and parameters: the resolver turns dotted names
// ("Equalizer1.Gain.Scale", "Equalizer1.Band@.GainM.max", "Global.numModules")
// into accessor objects the script machine reads and writes through, and it
// offers direct name-based reads and writes for the state reader.
#pragma once

#include <cstdint>

#include "module/params_Info.h"
#include "script/KeyWordMan.h"
#include "script/QVM_ObjectProperty.h"

class QV_ParaMan;
class QV_AudioObject;
class QV_IParameterProvider;

constexpr int32_t k_scriptMaxParts = 8;
constexpr int32_t k_scriptMaxListModules = 8;
constexpr int32_t k_scriptMaxElements = 256;

// Property words of a parameter name's last part.
enum QV_ScriptPropertyKind : int32_t {
    k_propValue = 0,
    k_propType = 1,
    k_propId = 2,
    k_propMin = 3,
    k_propMax = 4,
    k_propModuleID = 5,
    k_propModSource = 6,
};

// Property words of a module name ("M.active").
enum QV_ScriptModuleProperty : int32_t {
    k_modPropActive = 0,
    k_modPropId = 1,
    k_modPropNumParameters = 2,
};

// The value type an accessor reads as (QVM_ObjectProperty::valueType).
constexpr int32_t k_scriptFloat = 0;
constexpr int32_t k_scriptInt = 1;

// A parameter, or an indexed array of parameters, in one or more modules.
class QV_ParamProperty : public QVM_ObjectProperty
{
public:
    explicit QV_ParamProperty(QV_ParaMan* paraMan);
    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t value) override;
    void setFloat(float value) override;

    // The record the current indices choose, or null.
    const params_Info* findElement();

    int32_t moduleCount = 1;
    int32_t count1 = 1;
    int32_t stride1 = 0;
    int32_t count2 = 1;
    int32_t stride2 = 0;
    int32_t direct = 0;
    int32_t property = k_propValue;
    const params_Info* bases[k_scriptMaxListModules] = {}; // null: that module lacks the element
    QV_ParaMan* paraMan = nullptr;
};

// "M.Parameter@": the index-th parameter of a module chosen at run time.
class QV_AnyParamProperty : public QVM_ObjectProperty
{
public:
    explicit QV_AnyParamProperty(QV_ParaMan* paraMan);
    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t value) override;
    void setFloat(float value) override;
    virtual const params_Info* resolve();

    int32_t moduleCount = 0;
    int32_t property = k_propValue;
    int32_t modules[k_scriptMaxListModules] = {}; // modules[0] == -1: any module by number
    QV_ParaMan* paraMan = nullptr;
};

// "M.active", "M.id", "M.numParameters" (and over module lists).
class QV_AnyModuleProperty : public QVM_ObjectProperty
{
public:
    explicit QV_AnyModuleProperty(QV_ParaMan* paraMan);
    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t value) override;
    void setFloat(float value) override;
    virtual QV_AudioObject* resolve();

    int32_t moduleCount = 0;
    int32_t property = k_modPropActive;
    int32_t modules[k_scriptMaxListModules] = {};
    QV_ParaMan* paraMan = nullptr;
};

// "Global.numModules", "Global.numParameters".
class QV_GlobalProperty : public QVM_ObjectProperty
{
public:
    QV_GlobalProperty(QV_ParaMan* paraMan, QV_IParameterProvider* provider);
    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t value) override;
    void setFloat(float value) override;

    int32_t property = 0;                      // 0 numModules, 1 numParameters
    QV_IParameterProvider* provider = nullptr; // null: counted from the manager
    QV_ParaMan* paraMan = nullptr;
};

// A module method a script calls by a dotted name with arguments. Modules
// hand one out from createScriptMethod; calling runs it on every module of
// its list and answers the last result.
class QV_AudioObjectMethod : public QVM_ObjectMethod
{
public:
    QV_AudioObjectMethod() = default;
    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t) override {}
    void setFloat(float) override {}

    QV_AudioObject* modules[k_scriptMaxListModules] = {};
    int32_t moduleCount = 0;

private:
    float run();
};

class ParamKeyWords : public KeyWordMan
{
public:
    explicit ParamKeyWords(QV_ParaMan* paraMan);
    ~ParamKeyWords() override;

    QVM_ObjectProperty* resolveObject(const char* name) override;
    QVM_ObjectProperty* createObjectMethod(const char* name) override;
    int32_t getReadPosition() override;
    void setReadPosition(int32_t position) override;
    bool readValue(const char* name, float& value) override;
    bool writeValue(const char* name, float value) override;
    int32_t callMethod(const char* name, float a, float b, float c) override;

    QV_ParaMan* paraMan = nullptr; // not owned

private:
    // Module index of a name part (long name, "Current", "Selected"), -1 if none.
    int32_t moduleIndexOf(const char* part);
    // Fills a module list from the first part; returns its length (0: none).
    // *anyModule is set for "Module@".
    int32_t collectModules(int32_t* modules, bool* anyModule);
    // ParamID named by the second part ("ParameterN" or a parameter name) for
    // the direct operations; -1 when none. *parameterZero for "Parameter0".
    int32_t directParameter(int32_t moduleIndex, bool* parameterZero);
};

// Cuts name at every "." (and after an index mark "@" that runs straight
// into the next part) into the resolver's parts; returns their number (1-8).
int32_t splitObjectName(KeyWordMan* resolver, const char* name);
// The property kind of a word, -1 for any other word.
int32_t getPropertyKind(const char* word);

// The module with that index: the manager itself or one of its engine's.
QV_AudioObject* scriptModuleAt(QV_ParaMan* paraMan, int32_t moduleIndex);
// The number of modules of the manager's engine.
int32_t scriptModuleCount(QV_ParaMan* paraMan);
