// Our own host-facing layer for the AAX effect format. No AAX host runs on
// Linux and no SDK is available here, so this layer declares, in our own
// words, just what the wrapper under src/host/aax calls on or overrides, and
// what an in-process host needs to drive it. It claims no binary
// compatibility with any other implementation of the format.
//
// This header: result codes, four-character codes, stem formats, property
// ids, categories, the MIDI and transport types of the render context and
// the state-chunk record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qaax {

using Result = int32_t;

constexpr Result k_success = 0;
constexpr Result k_errInvalidParameterId = -20001;
constexpr Result k_errNullObject = -20004;
constexpr Result k_errInvalidChunkIndex = -20006;
constexpr Result k_errInvalidChunkId = -20007;
// A buffer the caller gave is smaller than what must be read or written, or a
// size field does not fit the data it describes.
constexpr Result k_errIncorrectSize = -20008;
constexpr Result k_errInvalidFieldIndex = -20025;
constexpr Result k_errUnimplemented = -20030;

// First character in the most significant byte.
constexpr int32_t fourCC(const char (&t)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(t[3])));
}

// Stem formats: the channel layout of one component of an effect.
constexpr int32_t k_stemMono = 1;
constexpr int32_t k_stemStereo = 0x10002;

// Properties of a component (render callback) and of a meter.
enum PropertyId : int32_t {
    k_propManufacturerId = 11,
    k_propProductId = 12,
    k_propNativeId = 13,
    k_propInputStem = 51,
    k_propOutputStem = 52,
    k_propCanBypass = 60,
    k_propSideChainStem = 116,
    k_propMeterType = 200,
    k_propMeterOrientation = 201,
};

// Meter types.
constexpr int32_t k_meterInput = 0;
constexpr int32_t k_meterOutput = 1;

// Effect categories (bits).
enum Category : uint32_t {
    k_categoryNone = 0,
    k_categoryEq = 0x1,
    k_categoryDynamics = 0x2,
    k_categoryReverb = 0x8,
    k_categoryDelay = 0x10,
    k_categoryModulation = 0x20,
    k_categoryHarmonic = 0x40,
    k_categorySoftwareGenerator = 0x800,
};

// Kinds of MIDI node in a render context.
enum MidiNodeType : int32_t {
    k_midiLocalInput = 0,
    k_midiLocalOutput = 1,
    k_midiGlobal = 2,
    k_midiTransport = 3,
};

// One MIDI message with the frame of the block at which it takes effect.
struct MidiPacket
{
    uint32_t timestamp;
    uint32_t length; // bytes used of data (1 to 4)
    uint8_t data[4];
    bool immediate;
};

// The packets a MIDI node carries during one render call.
struct MidiStream
{
    uint32_t bufferSize; // number of packets
    const MidiPacket* buffer;
};

// Musical transport as the host knows it for the current block. Every query
// answers k_success when the host delivered the value.
class Transport
{
public:
    virtual ~Transport() = default;
    virtual Result getCurrentTempo(double* bpm) const = 0;
    virtual Result getCurrentTickPosition(int64_t* ticks) const = 0;
    virtual Result getTicksPerQuarter(uint32_t* ticks) const = 0;
    virtual Result getCurrentMeter(int32_t* numerator, int32_t* denominator) const = 0;
    virtual Result getCurrentNativeSampleLocation(int64_t* sample) const = 0;
    virtual Result getBarBeatPosition(int32_t* bars, int32_t* beats, int64_t* displayTicks,
                                      int64_t sampleLocation) const = 0;
};

// One MIDI node of a render context: the input node's packets, the output
// node to which the plug-in posts, or the transport node.
class MidiNode
{
public:
    virtual ~MidiNode() = default;
    virtual MidiStream* getNodeBuffer() = 0;
    virtual Result postMidiPacket(const MidiPacket& packet) = 0;
    virtual const Transport* getTransport() = 0;
};

// The render callback: called by the host with the contexts of every
// instance of one component. Each context is an array of pointer-sized slots,
// one per field index the component declared.
using RenderCallback = void (*)(void* const* instancesBegin, void* const* instancesEnd);

// A state chunk as the host hands it to the plug-in. The header fields are
// the plug-in's to fill (size: the bytes of data used); capacity is the
// host's: the number of bytes it allocated at data.
struct Chunk
{
    int32_t size;
    int32_t version;
    int32_t manufacturerId;
    int32_t productId;
    int32_t pluginId;
    int32_t chunkId;
    char name[32];
    uint32_t capacity;
    char* data;
};

// A size in the editor's host view.
struct Point
{
    float vert;
    float horz;
};

} // namespace qaax
