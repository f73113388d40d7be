// Binary declarations of the VST2 plug-in interface as Linux x86_64 hosts
// speak it: the effect record a host receives from the entry point, the
// dispatcher and host-callback numbers, and the records that travel through
// them (events, time information, pins, speaker arrangements). Written from
// the format's published numbers and layouts; every size and offset that a
// host reads is frozen by a static_assert below, so a wrong field order fails
// the build instead of a host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvst2 {

using IntPtr = intptr_t;

struct Effect;

// Signatures of the record's entries and of the host callback (plain C calls).
using HostCallback = IntPtr (*)(Effect* effect, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt);
using DispatcherProc = IntPtr (*)(Effect* effect, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt);
using ProcessProc = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(Effect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(Effect* effect, int32_t index, float value);
using GetParameterProc = float (*)(Effect* effect, int32_t index);

// 'VstP' in the first field of every effect record.
constexpr int32_t k_effectMagic = 0x56737450;
// The interface version this side speaks, and what hosts answer.
constexpr int32_t k_interfaceVersion = 2400;

// The effect record handed to the host (192 bytes, natural alignment).
struct Effect
{
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; // deprecated accumulating form; kept valid
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    IntPtr hostReserved1; // belongs to the host (some hosts keep their object here)
    IntPtr hostReserved2;
    int32_t initialDelay; // latency in frames, read by hosts directly
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object; // the plug-in's own object
    void* user;
    int32_t uniqueId;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(Effect) == 192);
static_assert(offsetof(Effect, magic) == 0);
static_assert(offsetof(Effect, dispatcher) == 8);
static_assert(offsetof(Effect, process) == 16);
static_assert(offsetof(Effect, setParameter) == 24);
static_assert(offsetof(Effect, getParameter) == 32);
static_assert(offsetof(Effect, numPrograms) == 40);
static_assert(offsetof(Effect, numParams) == 44);
static_assert(offsetof(Effect, numInputs) == 48);
static_assert(offsetof(Effect, numOutputs) == 52);
static_assert(offsetof(Effect, flags) == 56);
static_assert(offsetof(Effect, hostReserved1) == 64);
static_assert(offsetof(Effect, hostReserved2) == 72);
static_assert(offsetof(Effect, initialDelay) == 80);
static_assert(offsetof(Effect, ioRatio) == 92);
static_assert(offsetof(Effect, object) == 96);
static_assert(offsetof(Effect, user) == 104);
static_assert(offsetof(Effect, uniqueId) == 112);
static_assert(offsetof(Effect, version) == 116);
static_assert(offsetof(Effect, processReplacing) == 120);
static_assert(offsetof(Effect, processDoubleReplacing) == 128);
static_assert(offsetof(Effect, future) == 136);

// Bits of Effect::flags.
enum EffectFlag : int32_t {
    k_flagHasEditor = 1 << 0,
    k_flagCanReplacing = 1 << 4,
    k_flagProgramChunks = 1 << 5,
    k_flagIsSynth = 1 << 8,
    k_flagNoSoundInStop = 1 << 9,
    k_flagCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in dispatcher opcodes.
enum EffectOpcode : int32_t {
    k_effOpen = 0,
    k_effClose = 1,
    k_effSetProgram = 2,
    k_effGetProgram = 3,
    k_effSetProgramName = 4,
    k_effGetProgramName = 5,
    k_effGetParamLabel = 6,
    k_effGetParamDisplay = 7,
    k_effGetParamName = 8,
    k_effSetSampleRate = 10,
    k_effSetBlockSize = 11,
    k_effMainsChanged = 12,
    k_effEditGetRect = 13,
    k_effEditOpen = 14,
    k_effEditClose = 15,
    k_effEditIdle = 19,
    k_effIdentify = 22,
    k_effGetChunk = 23,
    k_effSetChunk = 24,
    k_effProcessEvents = 25,
    k_effCanBeAutomated = 26,
    k_effString2Parameter = 27,
    k_effGetProgramNameIndexed = 29,
    k_effGetInputProperties = 33,
    k_effGetOutputProperties = 34,
    k_effGetPlugCategory = 35,
    k_effSetSpeakerArrangement = 42,
    k_effSetBypass = 44,
    k_effGetEffectName = 45,
    k_effGetVendorString = 47,
    k_effGetProductString = 48,
    k_effGetVendorVersion = 49,
    k_effVendorSpecific = 50,
    k_effCanDo = 51,
    k_effGetTailSize = 52,
    k_effIdle = 53,
    k_effGetParameterProperties = 56,
    k_effGetVstVersion = 58,
    k_effEditKeyDown = 59,
    k_effEditKeyUp = 60,
    k_effSetEditKnobMode = 61,
    k_effBeginSetProgram = 67,
    k_effEndSetProgram = 68,
    k_effGetSpeakerArrangement = 69,
    k_effShellGetNextPlugin = 70,
    k_effStartProcess = 71,
    k_effStopProcess = 72,
    k_effSetTotalSampleToProcess = 73,
    k_effSetPanLaw = 74,
    k_effBeginLoadBank = 75,
    k_effBeginLoadProgram = 76,
    k_effSetProcessPrecision = 77,
    k_effGetNumMidiInputChannels = 78,
    k_effGetNumMidiOutputChannels = 79,
};

// Plug-in -> host callback opcodes.
enum HostOpcode : int32_t {
    k_hostAutomate = 0,
    k_hostVersion = 1,
    k_hostCurrentId = 2,
    k_hostIdle = 3,
    k_hostGetTime = 7,
    k_hostProcessEvents = 8,
    k_hostIOChanged = 13,
    k_hostSizeWindow = 15,
    k_hostGetSampleRate = 16,
    k_hostGetBlockSize = 17,
    k_hostGetCurrentProcessLevel = 23,
    k_hostGetAutomationState = 24,
    k_hostGetVendorString = 32,
    k_hostGetProductString = 33,
    k_hostGetVendorVersion = 34,
    k_hostCanDo = 37,
    k_hostUpdateDisplay = 42,
    k_hostBeginEdit = 43,
    k_hostEndEdit = 44,
};

// Process levels the host reports.
enum ProcessLevel : int32_t {
    k_levelUnknown = 0,
    k_levelUser = 1,
    k_levelRealtime = 2,
    k_levelPrefetch = 3,
    k_levelOffline = 4,
};

// Plug-in categories (k_effGetPlugCategory).
enum PlugCategory : int32_t {
    k_categoryUnknown = 0,
    k_categoryEffect = 1,
    k_categorySynth = 2,
};

// String capacities in characters, without the terminator.
constexpr int32_t k_maxProgramNameLength = 24;
constexpr int32_t k_maxParamTextLength = 8;
constexpr int32_t k_maxEffectNameLength = 32;
constexpr int32_t k_maxVendorLength = 64;
constexpr int32_t k_maxProductLength = 64;
constexpr int32_t k_maxLabelLength = 64;
constexpr int32_t k_maxShortLabelLength = 8;

// The editor rectangle (k_effEditGetRect).
struct EditorRect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(EditorRect) == 8);

// ---- events ---------------------------------------------------------------------

enum EventType : int32_t {
    k_eventMidi = 1,
    k_eventSysex = 6,
};

// Generic event; the concrete record depends on type.
struct Event
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};
static_assert(sizeof(Event) == 32);

struct MidiEvent
{
    int32_t type; // k_eventMidi
    int32_t byteSize;
    int32_t deltaFrames; // frame offset in the coming block
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    uint8_t midiData[4]; // three MIDI bytes and a zero
    int8_t detune;
    uint8_t noteOffVelocity;
    uint8_t reserved1;
    uint8_t reserved2;
};
static_assert(sizeof(MidiEvent) == 32);
static_assert(offsetof(MidiEvent, deltaFrames) == 8);
static_assert(offsetof(MidiEvent, midiData) == 24);
static_assert(offsetof(MidiEvent, detune) == 28);

struct SysexEvent
{
    int32_t type; // k_eventSysex
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    int32_t pad;
    IntPtr reserved1;
    char* sysexDump;
    IntPtr reserved2;
};
static_assert(sizeof(SysexEvent) == 48);
static_assert(offsetof(SysexEvent, sysexDump) == 32);

// Event list: numEvents pointers follow the header (declared with 2).
struct Events
{
    int32_t numEvents;
    IntPtr reserved;
    Event* events[2];
};
static_assert(sizeof(Events) == 32);
static_assert(offsetof(Events, reserved) == 8);
static_assert(offsetof(Events, events) == 16);

// ---- time information -----------------------------------------------------------------

enum TimeInfoFlag : int32_t {
    k_timeTransportChanged = 1 << 0,
    k_timeTransportPlaying = 1 << 1,
    k_timeTransportCycleActive = 1 << 2,
    k_timeTransportRecording = 1 << 3,
    k_timeNanosValid = 1 << 8,
    k_timePpqPosValid = 1 << 9,
    k_timeTempoValid = 1 << 10,
    k_timeBarsValid = 1 << 11,
    k_timeCyclePosValid = 1 << 12,
    k_timeTimeSigValid = 1 << 13,
    k_timeSmpteValid = 1 << 14,
    k_timeClockValid = 1 << 15,
};

struct TimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos; // quarters
    double tempo;  // beats per minute
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(sizeof(TimeInfo) == 88);
static_assert(offsetof(TimeInfo, ppqPos) == 24);
static_assert(offsetof(TimeInfo, barStartPos) == 40);
static_assert(offsetof(TimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(TimeInfo, flags) == 84);

// ---- pins and speakers ---------------------------------------------------------------

enum PinFlag : int32_t {
    k_pinIsActive = 1,
    k_pinIsStereo = 2,
    k_pinUseSpeaker = 4,
};

struct PinProperties
{
    char label[k_maxLabelLength];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[k_maxShortLabelLength];
    char future[48];
};
static_assert(sizeof(PinProperties) == 128);
static_assert(offsetof(PinProperties, flags) == 64);
static_assert(offsetof(PinProperties, arrangementType) == 68);
static_assert(offsetof(PinProperties, shortLabel) == 72);

struct ParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(ParameterProperties) == 152);
static_assert(offsetof(ParameterProperties, flags) == 76);
static_assert(offsetof(ParameterProperties, shortLabel) == 96);
static_assert(offsetof(ParameterProperties, categoryLabel) == 112);

// Speaker-arrangement types.
enum ArrangementType : int32_t {
    k_arrUserDefined = -2,
    k_arrEmpty = -1,
    k_arrMono = 0,
    k_arrStereo = 1,
    k_arr30Music = 7,
    k_arr40Music = 11,
    k_arr50 = 14,
    k_arr51 = 15,
    k_arr70Music = 21,
    k_arr71Music = 23,
    k_arr81Music = 27,
    k_arr102 = 28,
};

struct SpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};
static_assert(sizeof(SpeakerProperties) == 112);
static_assert(offsetof(SpeakerProperties, type) == 80);

// Declared with 8 speakers; a real arrangement may hold more (the allocator
// below sizes it for the channel count).
struct SpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    SpeakerProperties speakers[8];
};
static_assert(sizeof(SpeakerArrangement) == 904);
static_assert(offsetof(SpeakerArrangement, speakers) == 8);

struct PatchChunkInfo
{
    int32_t version;
    int32_t pluginUniqueId;
    int32_t pluginVersion;
    int32_t numElements;
    char future[48];
};
static_assert(sizeof(PatchChunkInfo) == 64);

} // namespace qvst2
