#include "FakeViewInterface.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"

namespace qv_test {

namespace {

// One built-in parameter row; module 0 marks a core row, which is kept only when the core module
// is wanted, and any other module value is placed in the test module's slot.
struct FakeRow
{
    int32_t module;
    const char* shortName;
    const char* name;
    int32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};

// The first five rows are core rows. A complex row's maxValue also sets its byte size through
// storageSize, so "GFile" stores 256 bytes and "Cplx" 64. Only Switch, Mode and Level are
// automatable.
const FakeRow k_rows[] = {
    {0, "MidiC", "MIDI Learn Command", k_complexBinary, 0, 8, 0, 0},
    {0, "UI_op", "UI Open Count", k_float, 0, 100000, 0, 0},
    {0, "updCplx", "Update Complex", k_int, 0, 1, 0, 0},
    {0, "GScale", "GUI Scale", k_int, -4, 10, 0, 0},
    {0, "GFile", "GUI File", k_complexText, 0, 256, 0, 0},
    {1, "Int1", "Switch", k_int, 0, 1, 0, k_automatable},
    {1, "Int2", "Mode", k_int, 0, 2, 1, k_automatable},
    {1, "Flt", "Level", k_float, 0, 1, 0.5f, k_automatable},
    {1, "Tbl", "Table", k_floatTable, 0, 1, 0, 0},
    {1, "Mtr", "Meter", k_meter, 0, 1, 0, 0},
    {1, "Cplx", "Block", k_complexBinary, 0, 64, 0, 0},
};

} // namespace

// A set recorded for a bad index or a null value has no bytes, so this returns 0 for it.
float FakeViewInterface::SetCall::asFloat() const
{
    float v = 0;
    if (bytes.size() >= sizeof(v)) std::memcpy(&v, bytes.data(), sizeof(v));
    return v;
}

// word counts 4-byte words, so word 2 reads bytes 8 to 11. A negative word or one past the
// recorded bytes gives 0.
int32_t FakeViewInterface::SetCall::asInt(int32_t word) const
{
    int32_t v = 0;
    const size_t at = static_cast<size_t>(word) * sizeof(v);
    if (word >= 0 && bytes.size() >= at + sizeof(v)) std::memcpy(&v, bytes.data() + at, sizeof(v));
    return v;
}

// The steps run in a fixed order: the module list, then parameters with dense ids (ParamID equals
// the position), then zeroed value storage with defaults, then the extra rows' initial text.
FakeViewInterface::FakeViewInterface(bool withPCore, const std::vector<FakeParameter>& extra)
{
    QV_STD::copyText(pluginInfo.title, sizeof(pluginInfo.title), "Vellumcrest");
    QV_STD::copyText(pluginInfo.makerCode, sizeof(pluginInfo.makerCode), "tessik");
    QV_STD::copyText(pluginInfo.componentName, sizeof(pluginInfo.componentName), "Vellumcrest");
    QV_STD::copyText(pluginInfo.pluginName, sizeof(pluginInfo.pluginName), "VellumcrestTest");

    // Module short names in table order: PCore (when wanted), TMod, then the
    // modules the extra rows name.
    std::vector<std::string> moduleNames;
    // Placing PCore first gives it slot 0, which core rows use directly. Without it, TMod becomes
    // slot 0.
    if (withPCore) moduleNames.push_back("PCore");
    moduleNames.push_back("TMod");
    for (const FakeParameter& row : extra) {
        // Extra rows naming PCore are skipped here and in both loops below. The loops must skip
        // the same rows, or values[at++] would land on the wrong parameter.
        if (row.module == "PCore" && !withPCore) continue;
        bool known = false;
        for (const std::string& m : moduleNames) known = known || m == row.module;
        if (!known) moduleNames.push_back(row.module);
    }
    moduleCount = static_cast<int32_t>(moduleNames.size());
    modules = new QV_ModuleEntry[moduleNames.size()]();
    for (size_t slot = 0; slot < moduleNames.size(); ++slot) {
        QV_ModuleEntry& entry = modules[slot];
        const std::string& m = moduleNames[slot];
        QV_STD::copyText(entry.shortName, sizeof(entry.shortName), m.c_str());
        const char* longName = m == "PCore" ? "Plugin Core" : (m == "TMod" ? "Test Module" : m.c_str());
        QV_STD::copyText(entry.longName, sizeof(entry.longName), longName);
        entry.moduleIndex = static_cast<int32_t>(slot);
        // PCore keeps group 0 from the value-initialised array.
        if (m != "PCore") entry.group = k_moduleEnabled;
    }
    // Gives -1 for an unknown name. Every extra row's module was already added above.
    auto moduleSlot = [&moduleNames](const std::string& m) {
        for (size_t slot = 0; slot < moduleNames.size(); ++slot)
            if (moduleNames[slot] == m) return static_cast<int32_t>(slot);
        return -1;
    };

    auto add = [this](int32_t module, const char* shortName, const char* name, int32_t type, float minValue,
                      float maxValue, float defaultValue, uint32_t flags) {
        params_Info info{};
        initParamInfo(&info, shortName, name, type, minValue, maxValue, defaultValue);
        info.ParamID = static_cast<int32_t>(parameters.size());
        info.flags = flags;
        info.moduleID = module;
        info.publishedIndex = info.ParamID;
        parameters.push_back(info);
        // valueNames runs parallel to parameters, with one empty entry for each built-in row.
        valueNames.emplace_back();
    };
    for (const FakeRow& row : k_rows) {
        if (row.module == 0 && !withPCore) continue;
        add(row.module == 0 ? 0 : moduleSlot("TMod"), row.shortName, row.name, row.type, row.minValue, row.maxValue,
            row.defaultValue, row.flags);
    }
    const size_t firstExtra = parameters.size();
    for (const FakeParameter& row : extra) {
        if (row.module == "PCore" && !withPCore) continue;
        add(moduleSlot(row.module), row.shortName.c_str(), row.name.c_str(), row.type, row.minValue, row.maxValue,
            row.defaultValue, row.flags);
        // aux carries the row's taper.
        parameters.back().aux = row.taper;
        std::vector<char>& names = valueNames.back();
        // Names sit in fixed 32-byte slots. Three names take 96 bytes, which
        // getParameterValueNames reports as 96 / 32 = 3.
        names.assign(row.valueNames.size() * 32, 0);
        for (size_t i = 0; i < row.valueNames.size(); ++i)
            QV_STD::copyText(names.data() + i * 32, 32, row.valueNames[i].c_str());
    }
    values.resize(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        // Each non-complex parameter starts with its default float in its first four bytes.
        // Complex ones stay zero.
        values[i].assign(storageSize(static_cast<int32_t>(i)), 0);
        if (paramKind(parameters[i].type) != k_complex)
            std::memcpy(values[i].data(), &parameters[i].defaultValue, sizeof(float));
    }
    // Extra rows were appended after the built-in rows in the same order, so their values start at
    // firstExtra.
    size_t at = firstExtra;
    for (const FakeParameter& row : extra) {
        if (row.module == "PCore" && !withPCore) continue;
        std::vector<uint8_t>& bytes = values[at++];
        // Text longer than the storage is cut. Shorter text leaves the remaining bytes as they
        // were. Non-empty text also overwrites a non-complex row's default bytes.
        std::memcpy(bytes.data(), row.initialText.data(), std::min(bytes.size(), row.initialText.size()));
    }
}

FakeViewInterface::~FakeViewInterface() = default;

size_t FakeViewInterface::storageSize(int32_t index) const
{
    const params_Info& info = parameters[static_cast<size_t>(index)];
    // A complex parameter with a maxValue of 4 or less gets four bytes, like a float.
    if (paramKind(info.type) == k_complex && info.maxValue > 4) return static_cast<size_t>(info.maxValue);
    return sizeof(float);
}

int32_t FakeViewInterface::indexOf(const char* moduleName, const char* parameterName) const
{
    // Returns -1 when findParameter finds nothing.
    params_Info* info = const_cast<FakeViewInterface*>(this)->findParameter(moduleName, parameterName);
    return info ? info->ParamID : -1;
}

float FakeViewInterface::floatValue(int32_t index) const
{
    float v = 0;
    // An index outside the table reads as 0.
    if (index >= 0 && static_cast<size_t>(index) < values.size())
        std::memcpy(&v, values[static_cast<size_t>(index)].data(), sizeof(v));
    return v;
}

int32_t FakeViewInterface::intValue(int32_t index, int32_t word) const
{
    int32_t v = 0;
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return v;
    const std::vector<uint8_t>& bytes = values[static_cast<size_t>(index)];
    const size_t at = static_cast<size_t>(word) * sizeof(v);
    if (word >= 0 && bytes.size() >= at + sizeof(v)) std::memcpy(&v, bytes.data() + at, sizeof(v));
    return v;
}

// Writes the storage without recording a set call and without informing the base or connected
// controls.
void FakeViewInterface::setFloatSilently(int32_t index, float value)
{
    if (index >= 0 && static_cast<size_t>(index) < values.size())
        std::memcpy(values[static_cast<size_t>(index)].data(), &value, sizeof(value));
}

std::vector<FakeViewInterface::SetCall> FakeViewInterface::setCallsOf(int32_t index) const
{
    std::vector<SetCall> calls;
    for (const SetCall& call : setCalls)
        if (call.index == index) calls.push_back(call);
    return calls;
}

void FakeViewInterface::clearRecords()
{
    setCalls.clear();
    touchCalls.clear();
    connectCalls.clear();
    comCalls.clear();
    resizeCalls.clear();
    stateSets.clear();
    stateGets = 0;
    presetCalls.clear();
}

// With the core rows, automatable index 2 is Level, whose ParamID is 7. Without them, it is
// ParamID 2. Extra automatable rows follow in table order.
params_Info* FakeViewInterface::getParameterInfo(int32_t index, bool automatable)
{
    if (index < 0) return nullptr;
    // A host (automatable) index counts the automatable parameters only.
    if (automatable) {
        for (params_Info& info : parameters)
            if ((info.flags & k_automatable) && index-- == 0) return &info;
        return nullptr;
    }
    if (static_cast<size_t>(index) >= parameters.size()) return nullptr;
    return &parameters[static_cast<size_t>(index)];
}

int32_t FakeViewInterface::getNumParameters(bool automatableOnly)
{
    if (!automatableOnly) return static_cast<int32_t>(parameters.size());
    int32_t n = 0;
    for (const params_Info& info : parameters)
        if (info.flags & k_automatable) ++n;
    return n;
}

int32_t FakeViewInterface::getNumAllParameters() { return static_cast<int32_t>(parameters.size()); }

int32_t FakeViewInterface::getNumModules() { return moduleCount; }

void FakeViewInterface::setParameterFromView(int32_t index, const void* value)
{
    // A bad index or a null value is still recorded, with empty bytes, but it is neither stored
    // nor passed to the base.
    if (index < 0 || static_cast<size_t>(index) >= parameters.size() || !value) {
        setCalls.push_back({index, {}});
        return;
    }
    std::vector<uint8_t>& storage = values[static_cast<size_t>(index)];
    const auto* bytes = static_cast<const uint8_t*>(value);
    // Reads exactly storage.size() bytes from value, so the caller must supply that many, for
    // example 256 for "GFile".
    std::memcpy(storage.data(), bytes, storage.size());
    setCalls.push_back({index, std::vector<uint8_t>(bytes, bytes + storage.size())});
    // The base hands the value on to the connected controls.
    QV_View_Interface::setParameterFromView(index, value);
}

void* FakeViewInterface::getParameterValue(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return nullptr;
    return values[static_cast<size_t>(index)].data();
}

void FakeViewInterface::touchParameter(int32_t index, bool begin) { touchCalls.push_back({index, begin}); }

bool FakeViewInterface::connect(QV_PortRecord* port, int32_t index, bool connectIt)
{
    // The base decides the result, and the record keeps it alongside the arguments.
    const bool result = QV_View_Interface::connect(port, index, connectIt);
    connectCalls.push_back({port, index, connectIt, result});
    return result;
}

void FakeViewInterface::sendInterComMessage(const char* addressees, const char* subject, const char* text)
{
    // Null strings are recorded as empty text.
    comCalls.push_back({addressees ? addressees : "", subject ? subject : "", text ? text : ""});
}

void FakeViewInterface::resizeEditor(int32_t width, int32_t height) { resizeCalls.emplace_back(width, height); }

void FakeViewInterface::getPluginInfo(QV_PluginInfo* buffer)
{
    if (buffer) *buffer = pluginInfo;
}

char* FakeViewInterface::getStateInfo(const char*, int32_t* size)
{
    ++stateGets;
    // Each call copies stateText afresh. The reported size excludes the terminator that the block
    // carries.
    stateBuffer = stateText;
    if (size) *size = static_cast<int32_t>(stateBuffer.size());
    // A block the caller frees, as the wrappers' interfaces answer.
    char* block = static_cast<char*>(QV_MALLOC(stateBuffer.size() + 1, 1));
    std::memcpy(block, stateBuffer.c_str(), stateBuffer.size() + 1);
    return block;
}

void FakeViewInterface::setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem*)
{
    // Only records the call. Null data or a non-positive size gives empty text.
    stateSets.push_back(
        {moduleName ? moduleName : "", data && size > 0 ? std::string(data, static_cast<size_t>(size)) : ""});
}

void FakeViewInterface::nativePresetChanged(const char* name)
{
    // Every preset call appends a tag, so tests can check the order. The navigation, load and save
    // calls below always answer true.
    presetCalls.push_back(std::string("native ") + (name ? name : ""));
}

bool FakeViewInterface::goNextPreset(const char*)
{
    presetCalls.push_back("next");
    return true;
}

bool FakeViewInterface::goPreviousPreset(const char*)
{
    presetCalls.push_back("previous");
    return true;
}

bool FakeViewInterface::loadPresetFile(PresetListItem*, const char*)
{
    presetCalls.push_back("load");
    return true;
}

bool FakeViewInterface::savePreset(const char* name, const char*, bool)
{
    presetCalls.push_back(std::string("save ") + (name ? name : ""));
    return true;
}

// The fake has no window.
void* FakeViewInterface::getWindowHandle() { return nullptr; }

int32_t FakeViewInterface::getParameterValueNames(int32_t index, const char** names)
{
    // No names, or a bad index, gives 0 and leaves *names untouched.
    if (index < 0 || static_cast<size_t>(index) >= valueNames.size() || valueNames[size_t(index)].empty()) return 0;
    if (names) *names = valueNames[size_t(index)].data();
    return static_cast<int32_t>(valueNames[size_t(index)].size() / 32);
}

} // namespace qv_test
