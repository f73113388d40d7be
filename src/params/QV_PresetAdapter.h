// Lets the state-text reader load presets written by another product whose
// modules and parameters resemble ours: it renames modules, renames
// parameters inside a module's section, and after the text has been applied
// corrects chosen values by simple arithmetic rules. The engine keeps the
// adapters and finds them by the product name a preset's "#QV=" line names.
// The adapter reaches the engine only through the two small interfaces the
// engine implements: parameter records by index and module records by name
// (QV_IParameterProvider), and values (QV_ModuleOwner).
#pragma once

#include <cstdint>

class QV_IParameterProvider;
class QV_ModuleOwner;
struct params_Info;

// A rename: the other product's short name and ours.
struct QV_AdapterNamePair
{
    char oldName[8];
    char newName[8];
};

// A value rule, applied to the parameter (module, parameter) after the preset
// was applied. kind: 0 v*factor, 1 v*factor+offset, 2 (v-offset)*factor+offset,
// 3 v+factor, 4 factor, any other leaves v.
struct QV_AdapterRule
{
    char module[8];
    char parameter[8];
    int32_t kind;
    float factor;
    float offset;
};

class QV_PresetAdapter
{
public:
    // First name of a pair that opens the alias section of the module named by
    // its second name.
    static constexpr const char* k_sectionMarker = "#cm";

    // Either interface may be null; the rules then find nothing to change.
    QV_PresetAdapter(QV_ModuleOwner* engine, QV_IParameterProvider* parameters, uint32_t code, const char* productName);
    QV_PresetAdapter(const QV_PresetAdapter&) = delete;
    QV_PresetAdapter& operator=(const QV_PresetAdapter&) = delete;
    virtual ~QV_PresetAdapter();

    // moduleName is changed in place when the module has a new name; its
    // buffer must hold at least 9 bytes. True when the module (under its new
    // name) has a section of parameter aliases; renameParameter then uses it.
    virtual bool renameModule(char* moduleName);
    // The name to use for a parameter of the section found last.
    virtual const char* renameParameter(const char* parameterName);
    // Applies the value rules through the engine.
    virtual void applyRules();
    // The record of the parameter `parameter` of the module named `module`
    // (short names), or null.
    const params_Info* findParameter(const char* module, const char* parameter) const;
    // True: the reader resets parameters the preset does not mention.
    virtual bool hasDefaults();
    // Called when the reader picks this adapter.
    virtual void begin();
    // The version the preset's "#Vers=" line declared.
    virtual void setVersion(int32_t version);

    // The tables are static data of the edition; the adapter only points to them.
    void setModuleRenames(const QV_AdapterNamePair* table, int32_t count);
    void setParameterAliases(const QV_AdapterNamePair* table, int32_t count);
    void setRules(const QV_AdapterRule* table, int32_t count);

    const char* getProductName() const { return productName; }
    uint32_t getCode() const { return code; }
    int32_t getVersion() const { return version; }

    // The adapter for presets of "Marrowfen" ('Marr') that the instrument
    // edition registers.
    static QV_PresetAdapter* createMarrowfen(QV_ModuleOwner* engine, QV_IParameterProvider* parameters);
    // For an engine that implements both interfaces.
    template <class Engine>
    static QV_PresetAdapter* createMarrowfen(Engine* engine)
    {
        return createMarrowfen(static_cast<QV_ModuleOwner*>(engine), static_cast<QV_IParameterProvider*>(engine));
    }

    // The new value of v by one rule kind.
    static float applyRule(int32_t kind, float factor, float offset, float v);

    QV_ModuleOwner* engine;
    QV_IParameterProvider* parameters;
    uint32_t code;
    char productName[36];
    const QV_AdapterNamePair* moduleRenames = nullptr;
    int32_t numModuleRenames = 0;
    const QV_AdapterNamePair* parameterAliases = nullptr;
    int32_t numParameterAliases = 0;
    const QV_AdapterRule* rules = nullptr;
    int32_t numRules = 0;
    int32_t aliasStart = 0;
    int32_t version = 0;
};
