// Interfaces, records and constants of the component plug-in format on Linux
// x86_64, in the published slot order and natural alignment. The sizes and
// offsets of every record are checked at the end of this file.
#pragma once

#include "platform/vst3/QV_Vst3Base.h"

namespace qvst3 {

// Declared ahead so the records and interfaces below can hold pointers to these types before they
// are defined. IComponent, for one, takes an IBStream long before IBStream appears.
class IBStream;
class IPlugView;
class IComponentHandler;
class IMessage;
class IAttributeList;
class IParamValueQueue;
class IParameterChanges;
class IEventList;

// ===========================================================================
// Constants
// ===========================================================================

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
// A media type and a direction together match the four bus lists of AudioEffect: audio or event,
// input or output. A new Bus starts as kAudio and kInput.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
// Bit flags kept in Bus::flags and BusInfo::flags. kDefaultActive is the default flags argument of
// addAudioInput, addAudioOutput and addEventInput.
enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
// kRealtime and kSample32 are the start values of AudioEffect::processSetup, together with 1024
// samples per block and 44100.0 Hz.
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// Chooses which pointer of the AudioBusBuffers union holds the samples: channelBuffers32 for
// kSample32, channelBuffers64 for kSample64.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

namespace SpeakerArr {
// An arrangement is a bit mask with one bit per speaker, and AudioEffect::channelCountOf counts
// the set bits. With no bit set, kEmpty gives 0 channels.
constexpr SpeakerArrangement kEmpty = 0;
// A single set bit, so a bus with this arrangement has one channel.
constexpr SpeakerArrangement kMono = 1ull << 19;
// The two lowest bits are set, so channelCountOf answers 2.
constexpr SpeakerArrangement kStereo = 0x3;
} // namespace SpeakerArr

// Values for the mode argument of IBStream::seek, which passes them as a plain int32 rather than
// as this enum type.
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// Bits combined with | into ParameterInfo::flags. For example, kCanAutomate | kIsList = 1 + 8 = 9.
enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1,
    kIsReadOnly = 2,
    kIsWrapAround = 4,
    kIsList = 8,
    kIsHidden = 16,
    kIsProgramChange = 1 << 15,
    // kIsBypass | kCanAutomate = 65536 + 1 = 65537, which still fits the int32 flags field.
    kIsBypass = 1 << 16,
};

// Bits for IComponentHandler::restartComponent, which takes them as an int32. Several can go in
// one call: kParamValuesChanged | kLatencyChanged = 4 + 8 = 12.
enum RestartFlags : int32 {
    kReloadComponent = 1,
    kIoChanged = 2,
    kParamValuesChanged = 4,
    kLatencyChanged = 8,
    kParamTitlesChanged = 16,
    kMidiCCAssignmentChanged = 32,
};

// Bits of ProcessContext::state. Transport bits (1 to 3) and validity bits (8 and up) share the
// one word. A playing transport with a valid tempo gives 2 | 1024 = 1026.
enum ProcessContextStates : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18,
};

// Bits that getProcessContextRequirements answers as a uint32. For example, kNeedTempo |
// kNeedTimeSignature = 64 + 128 = 192.
enum ProcessContextRequirementFlags : uint32 {
    kNeedSystemTime = 1 << 0,
    kNeedContinousTimeSamples = 1 << 1,
    kNeedProjectTimeMusic = 1 << 2,
    kNeedBarPositionMusic = 1 << 3,
    kNeedCycleMusic = 1 << 4,
    kNeedSamplesToNextClock = 1 << 5,
    kNeedTempo = 1 << 6,
    kNeedTimeSignature = 1 << 7,
    kNeedChord = 1 << 8,
    kNeedFrameRate = 1 << 9,
    kNeedTransportState = 1 << 10,
};

// Stored in Event::type, this value chooses which union member of Event is read. The values 0 to 7
// follow the order of the union members: noteOn, noteOff, data, polyPressure, noteExpressionValue,
// noteExpressionText, chord, scale. kLegacyMIDICCOutEvent goes with midiCCOut.
enum EventTypes : uint16 {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    // 65535 is the largest uint16, so this type stands apart from the consecutive values 0 to 7.
    kLegacyMIDICCOutEvent = 65535,
};
// A bit of Event::flags, which is a uint16 like this enum.
enum EventFlags : uint16 { kIsLive = 1 };

// Bits of PFactoryInfo::flags, combined with |. For example, kClassesDiscardable | kUnicode = 1 +
// 16 = 17.
enum FactoryFlags : int32 {
    kFactoryNoFlags = 0,
    kClassesDiscardable = 1,
    kLicenseCheck = 2,
    kComponentNonDiscardable = 8,
    kUnicode = 16,
};
// 0x7FFFFFFF is the largest int32, the value stored in the cardinality field of a class record.
enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
// Bits of PClassInfo2::classFlags and PClassInfoW::classFlags, both of which are uint32.
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };

// The default of ProgramList::unitId and of EditController::selectedUnit.
constexpr UnitID kRootUnitId = 0;
// Used as the parentUnitId of a unit without a parent. As a negative value it never equals
// kRootUnitId, which is 0.
constexpr UnitID kNoParentUnitId = -1;
// Used as programListId, for example in addUnit, when a unit has no program list. It is negative,
// so it cannot equal a list id counted from 0.
constexpr ProgramListID kNoProgramListId = -1;
// All 32 bits of the unsigned ParamID are set, so this is the largest possible id.
constexpr ParamID kNoParamId = 0xFFFFFFFF;

// 128 and 129 lie just past the range 0..127. kCountCtrlNumber, at 130, is one past the last value
// and can serve as a loop bound.
enum ControllerNumbers : int16 { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

// These category strings go into the 32-byte category field of the class records. With their
// terminators they take 19 and 27 bytes, so both fit.
constexpr const char* kAudioModuleClass = "Audio Module Class";
constexpr const char* kComponentControllerClass = "Component Controller Class";
// The name handed to IEditController::createView to ask for the editor.
constexpr const char* kEditorViewType = "editor";
// The type string given to IPlugView::isPlatformTypeSupported and IPlugView::attached. The void*
// parent of attached then carries the window.
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// ===========================================================================
// Records
// ===========================================================================

struct PFactoryInfo
{
    // Fixed char arrays copied by value. Text is held with its terminator, so vendor keeps at most
    // 63 characters.
    char vendor[64];
    char url[256];
    char email[128];
    // Sits at offset 448, which is 64 + 256 + 128, as checked at the end.
    int32 flags;
};

// The record answered by getClassInfo. PClassInfo2 repeats these four fields at the same offsets
// (0, 16, 20, 52). PClassInfoW repeats only the first three, because its name is wide.
struct PClassInfo
{
    // Sixteen raw bytes, not text. It may contain zero bytes, so it is copied by its full length,
    // never as a string.
    char cid[16];
    int32 cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2
{
    char cid[16];
    int32 cardinality;
    char category[32];
    char name[64];
    // Holds ComponentFlags bits. It starts at 116, right after the fields shared with PClassInfo.
    uint32 classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// The same as PClassInfo2 up to category. The display strings become TChar arrays of the same
// counts, which doubles their bytes. name takes 128 bytes, which moves classFlags from 116 to 180.
struct PClassInfoW
{
    // cid, category and subCategories stay as char. Only name, vendor, version and sdkVersion
    // change type.
    char cid[16];
    int32 cardinality;
    char category[32];
    TChar name[64];
    uint32 classFlags;
    char subCategories[128];
    TChar vendor[64];
    TChar version[64];
    TChar sdkVersion[64];
};

// The argument of setupProcessing. AudioEffect keeps a copy that getProcessSetup answers.
struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // Four bytes of padding come before this field so the double sits on an 8-byte boundary:
    // offset 16, size 24.
    double sampleRate;
};

struct AudioBusBuffers
{
    // Four padding bytes follow this field, so silenceFlags starts at 8.
    int32 numChannels;
    uint64 silenceFlags;
    // An anonymous union: both pointers share offset 16. Only the one that matches the block's
    // symbolicSampleSize is read.
    union
    {
        // An array of numChannels pointers, one for each channel's samples.
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

// Embedded as ProcessContext::frameRate. Its two uint32 fields take 8 bytes.
struct FrameRate
{
    uint32 framesPerSecond;
    uint32 flags;
};

// Four bytes in all, two uint8 and an int16. It sits at ProcessContext offset 88, between int32
// fields, and needs no padding.
struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// Reached from ProcessData::processContext. Fields of different widths are laid out so that every
// double and 64-bit value starts on a multiple of 8.
struct ProcessContext
{
    // ProcessContextStates bits, for example 1026 for playing with a valid tempo. Four padding
    // bytes follow, so sampleRate is at 8.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // The last field is at 104. The struct is padded to 112 so that it keeps its 8-byte alignment.
    int32 samplesToNextClock;
};

// The per-block argument of process. numInputs and numOutputs count the entries of the inputs and
// outputs arrays.
struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // Five int32 fields take 20 bytes, so four bytes of padding put this first pointer at 24.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // Parameter changes for the block are read through IParameterChanges. Each queue gives points
    // as a sample offset and a normalised value.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    // Events are read with getEventCount and getEvent. Each Event's type chooses the union member
    // to read.
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct NoteOnEvent
{
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

// The first two fields match NoteOnEvent, but velocity is at offset 4 and tuning at 12 here. The
// two records therefore cannot be read through each other.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// Holds only a pointer and a length. bytes refers to size bytes stored elsewhere.
struct DataEvent
{
    uint32 size;
    uint32 type;
    // The pointer follows two uint32 fields and lands at 8, for 16 bytes in all.
    const uint8* bytes;
};

struct PolyPressureEvent
{
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

// The double value needs 8-byte alignment and starts right after the two 4-byte ids, at 8.
struct NoteExpressionValueEvent
{
    uint32 typeId;
    int32 noteId;
    double value;
};

// Three 4-byte fields and four bytes of padding put text at 16. At 24 bytes this is the largest
// union member, which makes Event 24 + 24 = 48 bytes.
struct NoteExpressionTextEvent
{
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

// Four 2-byte fields fill 8 bytes exactly, so text follows at 8 with no padding.
struct ChordEvent
{
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

// Three 2-byte fields fill 6 bytes, and two padding bytes put text at 8.
struct ScaleEvent
{
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

// All four members are single bytes, so the record has alignment 1 and size 4.
struct LegacyMIDICCOutEvent
{
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// busIndex is at 0, sampleOffset at 4, ppqPosition at 8, flags at 16 and type at 18. The union
// starts at 24 because its pointer members need 8-byte alignment, which leaves four padding bytes
// after type.
struct Event
{
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    // An EventTypes value. Reading a union member other than the one it names gives meaningless
    // data.
    uint16 type;
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// 792 bytes in all. After the 4-byte id, the three String128 fields of 256 bytes each end at 772.
struct ParameterInfo
{
    ParamID id;
    // A String128 of TChar, 256 bytes. Parameter::toString fills this kind of buffer with at most
    // 128 characters, terminator included.
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    // 776 is already a multiple of 8, so this double needs no padding before it.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Answered by getBusInfo. It carries the Bus fields except arrangement and active, and it turns
// the u16string name into a fixed String128.
struct BusInfo
{
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

// Used as both the in and out arguments of getRoutingInfo. Three 4-byte fields make 12 bytes.
struct RoutingInfo
{
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// EditController keeps a vector of these, and addUnit takes exactly these four values.
struct UnitInfo
{
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

// programCount matches the number of names in a ProgramList's programs.
struct ProgramListInfo
{
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Edges, not a size: the width is right - left, so left 0 and right 640 give 640.
struct ViewRect
{
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// ===========================================================================
// Interfaces (slot numbers count from FUnknown's slot 0)
// ===========================================================================

class IPluginBase : public FUnknown
{
public:
    // Slots 0 to 2 belong to FUnknown, so these take 3 and 4. Callers reach methods by slot, so
    // changing the declaration order changes which method a slot runs.
    virtual tresult initialize(FUnknown* context) = 0; // 3
    virtual tresult terminate() = 0;                   // 4
    // The identity a caller passes to queryInterface to reach this interface. The four words must
    // stay exactly as written.
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

class IPluginFactory : public FUnknown
{
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;                           // 3
    virtual int32 countClasses() = 0;                                                 // 4
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;                  // 5
    virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0; // 6
    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Single inheritance extends one table. getClassInfo2 takes slot 7, right after createInstance at
// 6, so a caller holding an IPluginFactory pointer still finds slots 3 to 6 unchanged.
class IPluginFactory2 : public IPluginFactory
{
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0; // 7
    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2
{
public:
    // Adds slots 8 and 9 on top of IPluginFactory2. PluginFactory derives from this interface and
    // so fills all of slots 3 to 9.
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0; // 8
    virtual tresult setHostContext(FUnknown* context) = 0;                   // 9
    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// Derives from IPluginBase, so its own methods begin at slot 5, after initialize and terminate.
class IComponent : public IPluginBase
{
public:
    virtual tresult getControllerClassId(TUID classId) = 0;                                      // 5
    virtual tresult setIoMode(IoMode mode) = 0;                                                  // 6
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;                             // 7
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0; // 8
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;               // 9
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0; // 10
    virtual tresult setActive(TBool state) = 0;                                                  // 11
    virtual tresult setState(IBStream* state) = 0;                                               // 12
    virtual tresult getState(IBStream* state) = 0;                                               // 13
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// Derives straight from FUnknown, so its slots start again at 3. AudioEffect inherits both this
// and IComponent and carries a separate table pointer for each.
class IAudioProcessor : public FUnknown
{
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;                                         // 3
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0; // 4
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;                            // 5
    virtual uint32 getLatencySamples() = 0;                                                        // 6
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;                                      // 7
    virtual tresult setProcessing(TBool state) = 0;                                                // 8
    virtual tresult process(ProcessData& data) = 0;                                                // 9
    virtual uint32 getTailSamples() = 0;                                                           // 10
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown
{
public:
    // Answers ProcessContextRequirementFlags bits as a uint32.
    virtual uint32 getProcessContextRequirements() = 0; // 3
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

// Like IComponent, it builds on IPluginBase, so its methods begin at slot 5.
class IEditController : public IPluginBase
{
public:
    virtual tresult setComponentState(IBStream* state) = 0;                                              // 5
    virtual tresult setState(IBStream* state) = 0;                                                       // 6
    virtual tresult getState(IBStream* state) = 0;                                                       // 7
    virtual int32 getParameterCount() = 0;                                                               // 8
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;                         // 9
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0; // 10
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;   // 11
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;               // 12
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;                    // 13
    virtual ParamValue getParamNormalized(ParamID id) = 0;                                               // 14
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;                                // 15
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;                                 // 16
    virtual IPlugView* createView(FIDString name) = 0;                                                   // 17
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

// Derives from FUnknown with its own table. In EditController it sits beside IEditController, not
// on top of it.
class IEditController2 : public FUnknown
{
public:
    virtual tresult setKnobMode(KnobMode mode) = 0;    // 3
    virtual tresult openHelp(TBool onlyCheck) = 0;     // 4
    virtual tresult openAboutBox(TBool onlyCheck) = 0; // 5
    static constexpr Uid iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

// AudioEffect and EditController both implement this. connect and disconnect forward to
// ComponentBase, which holds the peer that sendMessage uses.
class IConnectionPoint : public FUnknown
{
public:
    virtual tresult connect(IConnectionPoint* other) = 0;    // 3
    virtual tresult disconnect(IConnectionPoint* other) = 0; // 4
    virtual tresult notify(IMessage* message) = 0;           // 5
    static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

class IMessage : public FUnknown
{
public:
    // ComponentBase::handleTextMessage picks out messages whose id is "TextMessage" and passes
    // other ids back to the caller.
    virtual FIDString getMessageID() = 0;        // 3
    virtual void setMessageID(FIDString id) = 0; // 4
    virtual IAttributeList* getAttributes() = 0; // 5
    static constexpr Uid iid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

class IAttributeList : public FUnknown
{
public:
    virtual tresult setInt(AttrID id, int64 value) = 0;                               // 3
    virtual tresult getInt(AttrID id, int64& value) = 0;                              // 4
    virtual tresult setFloat(AttrID id, double value) = 0;                            // 5
    virtual tresult getFloat(AttrID id, double& value) = 0;                           // 6
    virtual tresult setString(AttrID id, const TChar* string) = 0;                    // 7
    // sizeInBytes counts bytes, not characters, so a String128 buffer is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;      // 8
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;   // 9
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0; // 10
    static constexpr Uid iid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IBStream : public FUnknown
{
public:
    // numBytesRead reports how many bytes were actually read, which may be fewer than numBytes.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;     // 3
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0; // 4
    // mode takes a SeekModes value. result receives the new position.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;                  // 5
    virtual tresult tell(int64* pos) = 0;                                            // 6
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class IParamValueQueue : public FUnknown
{
public:
    virtual ParamID getParameterId() = 0;                                              // 3
    virtual int32 getPointCount() = 0;                                                 // 4
    // Each point pairs a sample offset within the block with a normalised value.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0; // 5
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;  // 6
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown
{
public:
    // Shares its name with IEditController::getParameterCount but lives in a different interface
    // and table.
    virtual int32 getParameterCount() = 0;                                           // 3
    virtual IParamValueQueue* getParameterData(int32 index) = 0;                     // 4
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0; // 5
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

class IEventList : public FUnknown
{
public:
    virtual int32 getEventCount() = 0;                   // 3
    // Copies one event into the caller's Event, whose type then chooses the union member.
    virtual tresult getEvent(int32 index, Event& e) = 0; // 4
    virtual tresult addEvent(Event& e) = 0;              // 5
    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// EditController wraps slots 3 to 5 as beginEdit, performEdit and endEdit, which answer false
// without a handler.
class IComponentHandler : public FUnknown
{
public:
    virtual tresult beginEdit(ParamID id) = 0;                               // 3
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0; // 4
    virtual tresult endEdit(ParamID id) = 0;                                 // 5
    // flags takes RestartFlags bits combined with |.
    virtual tresult restartComponent(int32 flags) = 0;                       // 6
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IComponentHandler2 : public FUnknown
{
public:
    virtual tresult setDirty(TBool state) = 0;             // 3
    virtual tresult requestOpenEditor(FIDString name) = 0; // 4
    virtual tresult startGroupEdit() = 0;                  // 5
    virtual tresult finishGroupEdit() = 0;                 // 6
    static constexpr Uid iid = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

class IUnitInfo : public FUnknown
{
public:
    virtual int32 getUnitCount() = 0;                                                             // 3
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;                             // 4
    virtual int32 getProgramListCount() = 0;                                                      // 5
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;               // 6
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0; // 7
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;                       // 8
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0; // 9
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0; // 10
    // EditController answers this from selectedUnit, which starts as kRootUnitId.
    virtual UnitID getSelectedUnit() = 0;                    // 11
    virtual tresult selectUnit(UnitID unitId) = 0;           // 12
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;                                               // 13
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0; // 14
    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

class IUnitHandler : public FUnknown
{
public:
    virtual tresult notifyUnitSelection(UnitID unitId) = 0;                                // 3
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0; // 4
    static constexpr Uid iid = makeUid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
};

class IMidiMapping : public FUnknown
{
public:
    // The controller number may also be kAfterTouch or kPitchBend, values beyond 127.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0; // 3
    static constexpr Uid iid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
};

// Declared ahead because IPlugView::setFrame takes an IPlugFrame, while IPlugFrame::resizeView in
// turn takes an IPlugView.
class IPlugFrame;

// The object createView answers. Its slots run from 3 to 14.
class IPlugView : public FUnknown
{
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;                 // 3
    // With kPlatformTypeX11EmbedWindowID as type, parent carries the window to embed into.
    virtual tresult attached(void* parent, FIDString type) = 0;                  // 4
    virtual tresult removed() = 0;                                               // 5
    virtual tresult onWheel(float distance) = 0;                                 // 6
    virtual tresult onKeyDown(char16_t key, int16 keyCode, int16 modifiers) = 0; // 7
    virtual tresult onKeyUp(char16_t key, int16 keyCode, int16 modifiers) = 0;   // 8
    virtual tresult getSize(ViewRect* size) = 0;                                 // 9
    virtual tresult onSize(ViewRect* newSize) = 0;                               // 10
    virtual tresult onFocus(TBool state) = 0;                                    // 11
    virtual tresult setFrame(IPlugFrame* frame) = 0;                             // 12
    virtual tresult canResize() = 0;                                             // 13
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;                     // 14
    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown
{
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0; // 3
    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IEventHandler : public FUnknown
{
public:
    // Called with the descriptor given to IRunLoop::registerEventHandler.
    virtual void onFDIsSet(int fd) = 0; // 3
    static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown
{
public:
    virtual void onTimer() = 0; // 3
    static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

class IRunLoop : public FUnknown
{
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;       // 3
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;             // 4
    // Timer periods are uint64 milliseconds. A handler is removed again with unregisterTimer.
    virtual tresult registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0; // 5
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;                    // 6
    static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

class IHostApplication : public FUnknown
{
public:
    virtual tresult getName(String128 name) = 0;                        // 3
    // ComponentBase::allocateMessage gets its IMessage objects from this createInstance.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0; // 4
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

// ===========================================================================
// Layout checks (natural alignment, Linux x86_64)
// ===========================================================================

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
// 64 + 256 = 320, 320 + 128 = 448, plus the int32 gives 452.
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
// 16 + 4 = 20, 20 + 32 = 52, 52 + 64 = 116. No member needs more than 4-byte alignment, so there
// is no padding.
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
// classFlags is at 116 + 4 = 120, then 120 + 128 = 248, 312, 376, and the size is 376 + 64 = 440.
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
// TChar is two bytes, so 64 characters take 128: name at 52 ends at 180, vendor at 312 ends at
// 440, and sdkVersion at 568 ends at 696.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);
// Three int32 fields take 12 bytes, padding brings this to 16, and the double ends at 24.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Five int32 fields take 20 bytes, padding brings this to 24, and seven 8-byte pointers add 56,
// for 80.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12 &&
              offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 && offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);
// chord takes 4 bytes at 88 and frameRate 8 at 96. samplesToNextClock ends at 108, which rounds up
// to 112.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// A 24-byte header plus the 24-byte largest member gives 48.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16 &&
              offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
// 2 + 2 + 4 + 4 + 4 + 4 = 20, with no padding.
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, tuning) == 4 && offsetof(NoteOnEvent, velocity) == 8 &&
              offsetof(NoteOnEvent, length) == 12 && offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4 &&
              offsetof(NoteOffEvent, noteId) == 8 && offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12 && offsetof(PolyPressureEvent, pressure) == 4 &&
              offsetof(PolyPressureEvent, noteId) == 8);
static_assert(sizeof(NoteExpressionValueEvent) == 16 && offsetof(NoteExpressionValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionTextEvent) == 24 && offsetof(NoteExpressionTextEvent, text) == 16);
static_assert(sizeof(ChordEvent) == 16 && offsetof(ChordEvent, text) == 8);
static_assert(sizeof(ScaleEvent) == 16 && offsetof(ScaleEvent, text) == 8);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1);
// 4 + 3 × 256 = 772 and stepCount ends at 776. The double runs to 784, then unitId and flags take
// 4 bytes each, for 792.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788);
// Three 4-byte fields take 12 bytes, the name adds 256 for 268, and two more 4-byte fields give
// 276.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
// 8 + 256 = 264, plus programListId gives 268.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
// 4 + 256 = 260, plus programCount gives 264.
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(ViewRect) == 16);

// An interface object is one pointer to its method table; nothing else.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IComponent) == sizeof(void*) &&
              sizeof(IAudioProcessor) == sizeof(void*));

} // namespace qvst3
