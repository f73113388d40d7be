/*
 * Defines the engine shared by three editions, chosen by an edition code. The constructor fills
 * the plug-in identity from the matching k_identities row, acquires the shared wave sets and
 * counts itself in liveEditionEngines. The destructor stops the timer thread before it uncounts
 * and releases. createModules adds each edition's modules, then the wire-texts module, then runs
 * the base-class step. setupParameters and initialize act only for the instrument edition (code
 * DEZE), while connectModules applies one of five routing tables to a circuit.
 */
#include "editions/EQ_AudioMan.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/QV_STD.h"
#include "dsp/DualSpectralOsc.h"
#include "dsp/QV_ChannelMerge.h"
#include "dsp/QV_ChannelSplit.h"
#include "dsp/QV_Chorus.h"
#include "dsp/QV_Envelope.h"
#include "dsp/QV_EnvelopeFollower.h"
#include "dsp/QV_FourBand.h"
#include "dsp/QV_Lfo.h"
#include "dsp/QV_SDelay.h"
#include "dsp/QV_SVF.h"
#include "dsp/QV_SixBand.h"
#include "dsp/QV_RBJs.h"
#include "dsp/QV_StepSequencer.h"
#include "dsp/QV_WaveSets.h"
#include "editions/EQ_WireTexts.h"
#include "engine/QV_SimpleVoiceMixer.h"
#include "engine/QV_VoiceCircuitMin.h"
#include "module/QV_CircuitObject.h"
#include "params/QV_PresetAdapter.h"

namespace {

// Incremented by each constructor and decremented by each destructor; liveCount reads it without
// taking a lock.
std::atomic<int32_t> liveEditionEngines{0};

// Module flag that the six-band edition clears on its equaliser.
constexpr int32_t k_sixBandClearedFlag = 0x1000000;

// One row per edition: the code matched against the constructor argument, the printf format that
// receives the version text, the plug-in name and the socket count handed to EQ_WireTexts.
struct EditionIdentity
{
    int32_t code;
    const char* titleFormat;
    const char* pluginName;
    // Target cable sockets the cable texts have room for: the default skin's
    // (32, 27 and 35) and a few more for skins that add some.
    int32_t wireSockets;
};

constexpr EditionIdentity k_identities[] = {
    {EQ_AudioMan::k_codeQVEQ, "Vellumcrest  %s", "Vellumcrest", 40},
    {EQ_AudioMan::k_codeRID9, "Vellumcrest R9  %s", "VellumcrestR9", 35},
    {EQ_AudioMan::k_codeDEZE, "Vellumcrest KT  %s", "VellumcrestKT", 43},
};

// The constructor packs these as major << 16 | minor << 8 | patch, so 1.4.1 gives 0x010401
// (66561).
constexpr int32_t k_versionMajor = 1, k_versionMinor = 4, k_versionPatch = 1;

const char* const k_envelopeFollowers[] = {"EF1: EnvFollow1", "EF2: EnvFollow2", "EF3: EnvFollow3", "EF4: EnvFollow4"};

// Routing choices of the filter/EQ effect's root circuit.
constexpr int32_t k_routingChoices = 5;
// Each name fits in 32 bytes including its terminator. The index of a name in this array is the
// routing choice that connectModules receives.
constexpr char k_routingNames[k_routingChoices][32] = {
    "Filters-Delay-EQ", "All parallel + Delay", "EQ on Feedback", "Eq-Filters in Delay", "Filters in Delay-EQ",
};

// One setModule call: the module's full name and the input and output numbers passed along with
// it.
struct RoutingStep
{
    const char* module;
    int32_t input;
    int32_t output;
};

// The processing order of each routing choice, behind the parameter manager.
const RoutingStep k_routing0[] = {
    {"EF1: EnvFollow1", 0, 0},      {"EF2: EnvFollow2", 0, 0},     {"EF3: EnvFollow3", 0, 0},
    {"EF4: EnvFollow4", 0, 0},      {"LFO1: LFO1", 0, 0},          {"LFO2: LFO2", 0, 0},
    {"Seq1: StepSeq1", 0, 0},       {"Seq2: StepSeq2", 0, 0},      {"SVF2: StateVariable2", 0, 2},
    {"SVF1: StateVariable1", 0, 0}, {"ChM1: ChannelMerge1", 2, 0}, {"Dly1: Delay1", 2, 2},
    {"DlyW1: DelayWrite1", 2, 0},   {"EQ1: Equalizer1", 0, 2},     {"ChM2: ChannelMerge2", 2, 0},
};
const RoutingStep k_routing1[] = {
    {"EF1: EnvFollow1", 0, 0},      {"EF2: EnvFollow2", 0, 0}, {"EF3: EnvFollow3", 0, 0},
    {"EF4: EnvFollow4", 0, 0},      {"LFO1: LFO1", 0, 0},      {"LFO2: LFO2", 0, 0},
    {"Seq1: StepSeq1", 0, 0},       {"Seq2: StepSeq2", 0, 0},  {"SVF1: StateVariable1", 0, 2},
    {"SVF2: StateVariable2", 0, 4}, {"EQ1: Equalizer1", 0, 0}, {"ChM1: ChannelMerge1", 2, 0},
    {"ChM2: ChannelMerge2", 4, 0},  {"Dly1: Delay1", 2, 2},    {"DlyW1: DelayWrite1", 2, 0},
};
const RoutingStep k_routing2[] = {
    {"EF1: EnvFollow1", 0, 0},      {"EF2: EnvFollow2", 0, 0},      {"LFO1: LFO1", 0, 0},
    {"LFO2: LFO2", 0, 0},           {"Seq1: StepSeq1", 0, 0},       {"Seq2: StepSeq2", 0, 0},
    {"SVF1: StateVariable1", 0, 2}, {"SVF2: StateVariable2", 0, 4}, {"ChM1: ChannelMerge1", 2, 0},
    {"ChM2: ChannelMerge2", 4, 0},  {"Dly1: Delay1", 0, 2},         {"EF3: EnvFollow3", 2, 0},
    {"EF4: EnvFollow4", 2, 0},      {"EQ1: Equalizer1", 2, 2},      {"DlyW1: DelayWrite1", 2, 0},
};
const RoutingStep k_routing3[] = {
    {"EF1: EnvFollow1", 0, 0},      {"EF2: EnvFollow2", 0, 0},     {"LFO1: LFO1", 0, 0},
    {"LFO2: LFO2", 0, 0},           {"Seq1: StepSeq1", 0, 0},      {"Seq2: StepSeq2", 0, 0},
    {"EQ1: Equalizer1", 0, 2},      {"ChM1: ChannelMerge1", 2, 0}, {"Dly1: Delay1", 0, 2},
    {"EF3: EnvFollow3", 2, 2},      {"EF4: EnvFollow4", 2, 2},     {"SVF2: StateVariable2", 2, 4},
    {"SVF1: StateVariable1", 2, 2}, {"ChM2: ChannelMerge2", 4, 2}, {"DlyW1: DelayWrite1", 2, 0},
};
const RoutingStep k_routing4[] = {
    {"LFO1: LFO1", 0, 0},          {"LFO2: LFO2", 0, 0},           {"Seq1: StepSeq1", 0, 0},
    {"Seq2: StepSeq2", 0, 0},      {"Dly1: Delay1", 0, 2},         {"EF3: EnvFollow3", 2, 2},
    {"EF4: EnvFollow4", 2, 2},     {"SVF2: StateVariable2", 2, 4}, {"SVF1: StateVariable1", 2, 2},
    {"ChM2: ChannelMerge2", 4, 2}, {"DlyW1: DelayWrite1", 2, 0},   {"EF1: EnvFollow1", 0, 0},
    {"EF2: EnvFollow2", 0, 0},     {"EQ1: Equalizer1", 0, 2},      {"ChM1: ChannelMerge1", 2, 0},
};

struct Routing
{
    const RoutingStep* steps;
    size_t count;
};
// Indexed by routing choice, in the same order as k_routingNames; std::size keeps each count in
// step with its table.
constexpr Routing k_routings[k_routingChoices] = {
    {k_routing0, std::size(k_routing0)}, {k_routing1, std::size(k_routing1)}, {k_routing2, std::size(k_routing2)},
    {k_routing3, std::size(k_routing3)}, {k_routing4, std::size(k_routing4)},
};

} // namespace

// True only when productName is one of the three edition plug-in names and differs from this
// engine's own; a null or unknown name gives false.
bool EQ_AudioMan::isOtherEdition(const char* productName) const
{
    if (!productName) return false;
    for (const EditionIdentity& id : k_identities)
        if (std::strcmp(id.pluginName, productName) == 0) return std::strcmp(productName, pluginInfo.pluginName) != 0;
    return false;
}

// An unknown code matches no row, so pluginInfo keeps whatever the base class set. The engine
// still acquires the wave sets and is still counted.
EQ_AudioMan::EQ_AudioMan(int32_t code) : QV_AudioMan(nullptr, 6, 0)
{
    setEditionCode(code);
    for (const EditionIdentity& id : k_identities) {
        if (id.code != code) continue;
        char version[32];
        // Builds the text "1.4.1", which the edition's title format places at its %s.
        std::snprintf(version, sizeof version, "%d.%d.%d", k_versionMajor, k_versionMinor, k_versionPatch);
        std::snprintf(pluginInfo.title, sizeof pluginInfo.title, id.titleFormat, version);
        QV_STD::copyText(pluginInfo.pluginName, sizeof pluginInfo.pluginName, id.pluginName);
        QV_STD::copyText(pluginInfo.componentName, sizeof pluginInfo.componentName, "Vellumcrest");
        QV_STD::copyText(pluginInfo.makerCode, sizeof pluginInfo.makerCode, "tessik");
        pluginInfo.version = (k_versionMajor << 16) | (k_versionMinor << 8) | k_versionPatch;
        break;
    }
    // The first edition engine of the process builds the oscillator wave sets;
    // later ones share them.
    waveSets = acquireWaveSets();
    liveEditionEngines.fetch_add(1);
    createFilesystem();
}

EQ_AudioMan::~EQ_AudioMan()
{
    // The timer's ticks reach the host callback, which calls this engine's
    // virtual functions: the thread ends before any part of the engine goes.
    stopTimerThread();
    liveEditionEngines.fetch_sub(1);
    // The last edition engine frees the wave sets; the oscillators keep their
    // own tables, so their later destruction does not read the list.
    releaseWaveSets();
}

int32_t EQ_AudioMan::liveCount() { return liveEditionEngines.load(); }

// Accepts the same three codes as k_identities.
bool EQ_AudioMan::isEditionBuilt(int32_t code)
{
    return code == k_codeRID9 || code == k_codeQVEQ || code == k_codeDEZE;
}

// Answers only a complex parameter whose module-local index is the plot of a QV_RBJs module, and
// does so by asking that filter for its plot data. Every other index, and a module that is not a
// QV_RBJs, falls through to the base class.
void* EQ_AudioMan::getModuleParameterData(int32_t index)
{
    const params_Info* info = getParameterInfo(index, false);
    if (info && paramKind(info->type) == k_complex && info->moduleParamIndex == QV_RBJs::k_pPlot)
        if (auto* filter = dynamic_cast<QV_RBJs*>(getModule(info->moduleID)))
            return filter->getParameterData(QV_RBJs::kPlotDataId);
    return QV_AudioMan::getModuleParameterData(index);
}

// Builds the module set for the current edition code. An unrecognised code adds no module of its
// own, not even wire texts, but still reaches the base-class step.
void EQ_AudioMan::createModules()
{
    const int32_t code = getEditionCode();
    if (code == k_codeQVEQ) {
        // Four envelope followers, named as the routing tables refer to them.
        for (const char* name : k_envelopeFollowers) addModule(new QV_EnvelopeFollower(this, name, 1));
        addModule(new QV_FourBand(this, "EQ1: Equalizer1", 2, 8));
        addModule(new QV_SVF(this, "SVF1: StateVariable1"));
        addModule(new QV_SVF(this, "SVF2: StateVariable2"));
        addModule(new QV_ChannelMerge(this, "ChM1: ChannelMerge1", 2));
        addModule(new QV_ChannelMerge(this, "ChM2: ChannelMerge2", 2));
        addModule(new QV_ChannelSplit(this, "ChS1: ChannelSplit1", 2));
        addModule(new QV_ChannelSplit(this, "ChS2: ChannelSplit2", 2));
        // The write head is built with the delay it feeds, so the delay must exist first.
        QV_SDelay* delay = new QV_SDelay(this, "Dly1: Delay1");
        addModule(delay);
        addModule(new QV_SDelayWriteHead(delay, this, "DlyW1: DelayWrite1"));
        for (const char* name : {"LFO1: LFO1", "LFO2: LFO2"}) {
            QV_Lfo* lfo = new QV_Lfo(this, name, 0, 0);
            lfo->setRenderVariant(1);
            addModule(lfo);
        }
        addModule(new QV_StepSequencer(this, "Seq1: StepSeq1"));
        addModule(new QV_StepSequencer(this, "Seq2: StepSeq2"));
        QV_CircuitObject* root = getRootCircuit();
        // The routing selector is installed only on a root circuit with exactly this name; any
        // other root is left without choices.
        if (root && std::strcmp(root->getName(), "main: Main Loop Circuit") == 0) {
            root->setRoutingChoices(k_routingChoices);
            root->setRoutingNames(k_routingNames);
        }
    } else if (code == k_codeRID9) {
        for (const char* name : k_envelopeFollowers) addModule(new QV_EnvelopeFollower(this, name, 1));
        QV_SixBand* eq = new QV_SixBand(this, "EQ1: Equalizer1", 2, 8);
        // k_sixBandClearedFlag is bit 24 (0x1000000); ANDing with its complement clears only that
        // bit and keeps the rest of the mask.
        eq->messageMask &= ~k_sixBandClearedFlag;
        addModule(eq);
    } else if (code == k_codeDEZE) {
        QV_Lfo* global = new QV_Lfo(this, "LFOG: LFOglobal", 0, 0);
        global->setRenderVariant(1);
        addModule(global);
        // The per-voice modules below are added as children of this circuit, not as engine-level
        // modules.
        QV_VoiceCircuitMin* voices = new QV_VoiceCircuitMin(this, "VCC: VoiceCircuit", 16, 1, 2, 2);
        addModule(voices);
        for (const char* name : {"ENV1: Envelope1", "ENV2: Envelope2", "ENV3: Envelope3"})
            voices->addChild(new QV_Envelope(this, name));
        for (const char* name : {"LFO1: LFO1", "LFO2: LFO2"}) {
            QV_Lfo* lfo = new QV_Lfo(this, name, 1, 0);
            lfo->setRenderVariant(1);
            voices->addChild(lfo);
        }
        // The oscillators get the shared list held in waveSets, as returned by acquireWaveSets.
        voices->addChild(new DualSpectralOsc(this, "OSCs: Oscillators", waveSets, 2, "sawtooth"));
        voices->addChild(new QV_RBJs(this, "VCF1: Filter1", 64));
        voices->addChild(new QV_FourBand(this, "EQ1: Equalizer1", 1, 8));
        voices->addChild(new QV_SimpleVoiceMixer(this, "VCA1: VoiceMix", 1, 0));
        addModule(new QV_Chorus(this, "Chrs: Chorus"));
        QV_SDelay* delay = new QV_SDelay(this, "Dly1: Delay1");
        addModule(delay);
        QV_SDelayWriteHead* head = new QV_SDelayWriteHead(delay, this, "DlyW1: DelayWrite1");
        addModule(head);
        // Besides being passed to the head's constructor, the delay is also told of the head
        // through addWriteHead.
        delay->addWriteHead(head);
        // Presets of the earlier instrument are mapped through a preset adapter.
        registerPresetAdapter(QV_PresetAdapter::createMarrowfen(this));
    }
    // Last of all, so that no earlier parameter changes its number.
    for (const EditionIdentity& id : k_identities)
        if (id.code == code) addModule(new EQ_WireTexts(this, id.wireSockets));
    // The base-class step runs only after every edition module, wire texts included, has been
    // added.
    QV_AudioMan::createModules();
}

// Both records are looked up by module and parameter short name. If either one is missing, nothing
// is changed, not even the one that was found.
void EQ_AudioMan::setupParameters()
{
    // Only the instrument adjusts records after its modules exist.
    if (getEditionCode() != k_codeDEZE) return;
    params_Info* mode = findParameter("EQ1", "EQMd");
    params_Info* voicing = findParameter("VCC", "Voicing");
    if (!mode || !voicing) {
        QV_STD::debugPrint("Couldn't find param object");
        return;
    }
    // The EQ mode range becomes 0 to 3. Voicing is pinned to 1 by giving its minimum, maximum and
    // default the same value.
    mode->minValue = 0.0f;
    mode->maxValue = 3.0f;
    voicing->minValue = voicing->maxValue = voicing->defaultValue = 1.0f;
    hideParameter("VCC", "PortaM");
    hideParameter("VCC", "Porta2");
    hideParameter("VCC", "PRange");
    hideParameter("VCA1", "PanDpt");
}

void EQ_AudioMan::initialize()
{
    // Base initialisation runs first for every edition; only the instrument then writes its
    // processing order.
    QV_AudioMan::initialize();
    if (getEditionCode() != k_codeDEZE) return;
    // The instrument's fixed processing order behind the parameter manager.
    QV_CircuitObject* root = getRootCircuit();
    if (!root) return;
    // One order slot holding five modules. The delay and its write head are given 2 where the
    // other modules are given 0.
    root->setOrderCount(1);
    root->setModule("LFOG: LFOglobal", 0, 0);
    root->setModule("VCC: VoiceCircuit", 0, 0);
    root->setModule("Chrs: Chorus", 0, 0);
    root->setModule("Dly1: Delay1", 2, 2);
    root->setModule("DlyW1: DelayWrite1", 2, 0);
}

void EQ_AudioMan::connectModules(QV_CircuitObject* circuit, int32_t choice)
{
    // Only the filter/EQ effect has a routing selector; the six-band effect
    // keeps the order its modules were added in.
    if (!circuit) return;
    // The order count is set before the range check, so it applies to every call that has a
    // circuit. Only choices 0 to 4 then add steps; for choice 1, for example, the fifteen steps of
    // k_routing1 are applied in table order.
    circuit->setOrderCount(1);
    if (choice < 0 || choice >= k_routingChoices) return;
    const Routing& routing = k_routings[choice];
    for (size_t i = 0; i < routing.count; ++i)
        circuit->setModule(routing.steps[i].module, routing.steps[i].input, routing.steps[i].output);
}
