// Numbers the AAX effect, its render callbacks and its editor agree on: the
// fields of the render context, the custom-data blocks between editor and
// effect, the state chunk's id, and the text ids of host parameters.
#pragma once

#include <cstdint>

#include "platform/aax/QV_AaxTypes.h"

class QV_AudioMan;
class sampleDelay;
namespace qaax {
class MidiNode;
}

// Field indices of the render context.
enum QV_AAX_Field : int32_t {
    k_fieldBypass = 0,
    k_fieldMidiIn = 1,
    k_fieldMidiOut = 2,
    k_fieldTransport = 3,
    k_fieldEngine = 4,
    k_fieldAudioIn = 5,
    k_fieldAudioOut = 6,
    k_fieldBufferLength = 7,
    k_fieldMeters = 8,
    k_fieldSideChain = 9,
    k_fieldBypassDelays = 10,
    k_fieldCount = 11,
};

// The render context as the callbacks read it: one pointer-sized slot per
// field, in field order.
struct QV_AAX_AlgContext
{
    int32_t* bypass; // posted master bypass (0 or 1)
    qaax::MidiNode* midiIn;
    qaax::MidiNode* midiOut;
    qaax::MidiNode* transport;
    QV_AudioMan** engine; // private data: the engine's address
    float** inputs;
    float** outputs;
    int32_t* bufferLength;
    float** meters;
    int32_t* sideChain;         // index of the side-chain channel
    sampleDelay** bypassDelays; // private data: 16 delay-line pointers
};
static_assert(sizeof(QV_AAX_AlgContext) == k_fieldCount * sizeof(void*), "one slot per field");

constexpr uint32_t k_engineFieldSize = 8;
constexpr uint32_t k_delayFieldSize = 128;
constexpr int32_t k_numDelayLines = 16;

// Custom-data ids; ids below k_PropertySize that name a parameter are its ParamID.
enum QV_AAX_CustomId : int32_t {
    k_PropertySize = 1000000,
    k_ParamInfoList = 1000001,
    k_ModuleList = 1000002,
    k_ValueText = 1000003,
    k_ProcessDescription = 1000004,
    k_State = 1000005,
    k_EditorLink = 1000006,
    k_MeterHold = 1000007, // set: two int32, a module index and 1 (hold) or 0 (release)
};

// The k_ValueText block: ParamID and value in, the value's text out.
struct QV_AAX_ValueTextBlock
{
    int32_t paramID;
    float value;
    char text[32];
};
static_assert(sizeof(QV_AAX_ValueTextBlock) == 40);

constexpr int32_t k_aaxManufacturerId = qaax::fourCC("Tksw");
constexpr int32_t k_aaxProductId = qaax::fourCC("QVEQ");
constexpr int32_t k_aaxChunkId = qaax::fourCC("Tksw");
constexpr int32_t k_aaxChunkVersion = 1;
// A state chunk or state text larger than this is refused before anything is copied.
constexpr int32_t k_aaxMaxStateSize = 64 * 1024 * 1024;

// The id text of a host parameter: its published index in lower-case
// hexadecimal without leading zeros. Returned by value, so concurrent callers
// never share a buffer.
struct QV_AAX_IdText
{
    char text[12];
    const char* c_str() const { return text; }
};
struct params_Info;
QV_AAX_IdText aaxParameterId(const params_Info* record);
QV_AAX_IdText aaxParameterIdOf(int32_t publishedIndex);
// The leading run of hexadecimal digits as a number; 0 without any (or for null).
int32_t readAaxParameterId(const char* text);
