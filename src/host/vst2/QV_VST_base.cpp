/*
 * Connects a host's effect calls to an engine object built by a replaceable factory. The
 * constructor reads this library's file name to choose an edition code and stereo mode, then
 * creates the engine, sets up buses and installs the engine's report callback last. Each audio
 * block goes through processReplacing3898: it maps the host's channel arrays and transport data
 * into the engine's process block, then runs the engine. Host parameters are 0..1 values; indices
 * below k_directIndexBase name published parameters, and indices above it name any parameter.
 * Engine reports come back through audioManCallbackEntry, and editor notifications go through a
 * counted link that unlinkEditorInterface waits on.
 */
#include "host/vst2/QV_VST_base.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Turns on DenormalScope's control-register writes; on targets without it the scope does nothing.
#define QV_VST2_HAVE_MXCSR 1
#endif

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "host/common/QV_Base_View_Interface.h"
#include "host/common/QV_ParameterNow.h"
#include "host/vst2/QV_VST_Editor.h"
#include "view/QV_ViewMan_Init.h"
#include "view/QV_View_Interface.h"
#include "engine/QV_SongPosition.h"
#include "host/common/QV_PlugDef.h"
#include "module/params_Info.h"
#include "platform/os/QV_Os.h"

using namespace qvst2;

namespace {

// createEffectInstance passes k_codeQVEQ as the default code, and editionFromName looks for name
// tags only when the default is this code; the other two codes are the editions those tags select.
constexpr int32_t k_codeQVEQ = qvFourCC('Q', 'V', 'E', 'Q');
constexpr int32_t k_codeRID9 = qvFourCC('R', 'I', 'D', '9');
constexpr int32_t k_codeDEZE = qvFourCC('D', 'E', 'Z', 'E');

// Validity bits asked of the host's time information: musical position,
// tempo, bar start and time signature.
constexpr int32_t k_timeRequest = k_timePpqPosValid | k_timeTempoValid | k_timeBarsValid | k_timeTimeSigValid;
// The combined mask is pinned at compile time, so a change to any of the four flag constants stops
// the build here.
static_assert(k_timeRequest == 0x2e00);

// The process block's bytes reserved for the wrappers: the first one is the
// transport-start flag.
constexpr size_t k_transportStartByte = 0;

// Path of the file holding this code, as the loader named it (a renamed or
// linked copy keeps the name it was loaded under).
std::string libraryPathFromLoader()
{
    // dladdr on a function inside this library reports the shared object holding it rather than
    // the host program; a failed lookup or missing name yields an empty string, which getDllFolder
    // treats as a path without ".so".
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&libraryPathFromLoader), &info) && info.dli_fname) return info.dli_fname;
    return std::string();
}

// The default clock; setChunk subtracts construction time from it as uint32_t, so the difference
// stays correct across a counter wrap.
uint32_t tickClock() { return QV_Os::getTickCount(); }

QV_AudioMan* makeEditionEngine(int32_t code)
{
    // The engine learns from the definition table whether its edition is the instrument.
    qvInstallPlugDefs();
    // The caller owns the returned engine; the destructor deletes it.
    return new EQ_AudioMan(code);
}

// Atomic so tests can swap the sources while instances run; the setters map null back to the
// defaults, so load()() never calls a null pointer.
std::atomic<QV_VST_base::LibraryPathSource> g_pathSource{&libraryPathFromLoader};
std::atomic<QV_VST_base::ClockSource> g_clock{&tickClock};
std::atomic<QV_VST_base::EngineFactory> g_engineFactory{&makeEditionEngine};

// Shared by every instance, so the process() warning prints once per loaded library.
std::atomic<bool> g_processWarned{false};

// Copies at most capacity - 1 bytes of text and terminates.
void copyText(char* target, size_t capacity, const char* text)
{
    // A null target or zero capacity writes nothing; a null text gives an empty string. Example:
    // capacity 4 with "abcdef" stores "abc" and a terminator.
    if (!target || capacity == 0) return;
    size_t n = 0;
    if (text)
        while (n + 1 < capacity && text[n]) {
            target[n] = text[n];
            ++n;
        }
    target[n] = 0;
}

// Copies a field of at most n bytes that need not be terminated.
std::string fieldText(const char* field, size_t n)
{
    // Stops at the first zero or at n bytes, so a full 32-byte field without a terminator gives 32
    // characters and byte 33 is never read.
    size_t len = 0;
    while (len < n && field[len]) ++len;
    return std::string(field, len);
}

float normalised(float value, const params_Info* info)
{
    const float range = info->maxValue - info->minValue;
    // Example: min -12, max 12, value 6 gives 18 / 24 = 0.75; a zero range returns 0 instead of
    // dividing by zero.
    return range != 0.0f ? (value - info->minValue) / range : 0.0f;
}

// Sets flush-to-zero for the lifetime of one audio call and restores the saved register on every
// return after construction; copying is deleted so the restore happens exactly once.
class DenormalScope
{
public:
    explicit DenormalScope(bool on)
    {
#ifdef QV_VST2_HAVE_MXCSR
        active = on;
        if (active) {
            saved = _mm_getcsr();
            _mm_setcsr(saved | 0x8040u); // flush-to-zero and denormals-are-zero
        }
#else
        (void)on;
#endif
    }
    ~DenormalScope()
    {
#ifdef QV_VST2_HAVE_MXCSR
        if (active) _mm_setcsr(saved);
#endif
    }
    DenormalScope(const DenormalScope&) = delete;
    DenormalScope& operator=(const DenormalScope&) = delete;

private:
    bool active = false;
    unsigned int saved = 0;
};

} // namespace

// ---- what tests replace -----------------------------------------------------------------

void QV_VST_base::setLibraryPathSource(LibraryPathSource source)
{
    // Keeps the invariant that the stored source is never null.
    g_pathSource = source ? source : &libraryPathFromLoader;
}

void QV_VST_base::setClockSource(ClockSource source) { g_clock = source ? source : &tickClock; }

void QV_VST_base::setEngineFactory(EngineFactory factory) { g_engineFactory = factory ? factory : &makeEditionEngine; }

// ---- construction ---------------------------------------------------------------------------

int32_t QV_VST_base::editionFromName(const char* rest, int32_t defaultCode, bool& isInstrumentEdition)
{
    // isInstrumentEdition is only ever set to true here, so the caller's starting value stands
    // when no tag matches.
    int32_t code = defaultCode;
    if (!rest || defaultCode != k_codeQVEQ) return code;
    // A tag counts when the sum of the positions of its spellings (-1 for
    // each one absent) is not negative.
    int32_t s = QV_STD::strFind("Kt", rest) + QV_STD::strFind("kt", rest) + QV_STD::strFind("KT", rest);
    // Example: "Kt" at position 2 alone gives 2 - 1 - 1 = 0, which counts.
    if (s >= 0) {
        isInstrumentEdition = true;
        code = k_codeDEZE;
    }
    s = QV_STD::strFind("r9", rest) + QV_STD::strFind("R9", rest);
    // Checked after the instrument tag, so a name with both tags gets k_codeRID9 while
    // isInstrumentEdition stays true.
    if (s >= 0) code = k_codeRID9;
    return code;
}

// getDllFolder must run first: its file-name rest drives forceStereo and the edition code, and the
// unique ID is set before the engine is created with the same code.
QV_VST_base::QV_VST_base(HostCallback host, int32_t defaultCode) : AudioEffect(host, 1, 1)
{
    // Zeroed so the name and path read as empty until they are filled.
    std::memset(programName, 0, sizeof(programName));
    std::memset(libraryPath, 0, sizeof(libraryPath));

    const char* rest = getDllFolder();
    // "_2io" anywhere in the file-name rest makes setupBuses use the stereo layout whatever the
    // engine's channel count.
    if (rest && QV_STD::strFind("_2io", rest) >= 0) {
        QV_STD::debugPrint("Force Stereo");
        forceStereo = true;
    }
    const int32_t code = editionFromName(rest, defaultCode, instrument);

    copyText(programName, sizeof(programName), "initialize");
    QV_STD::debugPrint("preset=%s", programName);
    QV_STD::debugPrint("Trying setUniqueID(%d)...", code);
    QV_STD::debugPrint("setUniqueID (%d)", code);
    setUniqueID(code);

    // The factory may return null; every later use of engine checks it.
    engine = g_engineFactory.load()(code);
    // Armed means the next transport start the host reports can raise the start flag in the
    // process block.
    transportArmed = 1;
    if (engine) {
        // A positive process level selects render mode 0 and anything else -1;
        // processReplacing3898 re-reads the level later.
        if (getCurrentProcessLevel() > 0) {
            engine->setRenderMode(0);
        } else {
            QV_STD::debugPrint("QV_VST_base getCurrentProcessLevel() < 1");
            engine->setRenderMode(-1);
        }

        char hostName[QV_AudioMan::k_nameCapacity] = {};
        if (getHostProductString(hostName) && hostName[0]) {
            engine->setHostName(hostName);
        } else {
            // No answer: the host program's file name, without a ".exe".
            char exe[PATH_MAX] = {};
            // readlink does not terminate, so the string is built from the returned length; one
            // byte is left spare. Example: "/opt/Host.exe" becomes "Host".
            const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
            std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
            const size_t slash = name.find_last_of("/\\");
            if (slash != std::string::npos) name = name.substr(slash + 1);
            const size_t dot = name.find(".exe");
            if (dot != std::string::npos) name = name.substr(0, dot);
            engine->setHostName(name.c_str());
        }
        engine->setApiName("VST2");
        engine->initialize();

        // Must come before setupBuses: the instrument edition under this named host declares no
        // inputs, so bus setup sees zero input buses.
        if (instrument && std::strcmp(engine->getHostName(), "Digital Performer") == 0) {
            QV_STD::debugPrint("fix for Digital Performer VST2 (no inputs)");
            engine->getPluginInfo()->inputsDeclared = 0;
        }
        // true selects the published-parameter count; resolveHostIndex maps host indices below
        // k_directIndexBase onto it.
        setNumParams(engine->getNumParameters(true));
    }

    if (hostCallback) setupBuses();

    // The callback is installed last, after the buses and construction time are in place, since
    // reports can arrive as soon as it is set.
    processLevelCheckPending = 1;
    constructionTime = g_clock.load()();
    if (engine) engine->setHostCallback(&QV_VST_base::audioManCallbackEntry, this);
}

void QV_VST_base::setupBuses()
{
    // Without an engine or its info, one stereo input bus and one stereo output bus are assumed.
    QV_PluginInfo* info = engine ? engine->getPluginInfo() : nullptr;
    const int32_t inBuses = info ? info->inputsDeclared : 1;
    const int32_t outBuses = info ? info->outputsDeclared : 1;
    const int32_t channels = info ? info->numChannels : 2;
    QV_STD::debugPrint("ProcessDescription->inputBusses = %d", inBuses);

    if (forceStereo || channels == 2 || !info) {
        // Example: forceStereo with two input buses gives four host inputs and a four-channel
        // stereo-typed input arrangement.
        setNumInputs(2 * inBuses);
        allocateArrangement(&inputArrangement, 2 * inBuses);
        if (inputArrangement) inputArrangement->type = k_arrStereo;
        setNumOutputs(2 * outBuses);
        allocateArrangement(&outputArrangement, 2);
        if (outputArrangement) outputArrangement->type = k_arrStereo;
    } else {
        setNumInputs(inBuses * channels);
        setNumOutputs(outBuses * channels);
        allocateArrangement(&inputArrangement, channels);
        allocateArrangement(&outputArrangement, channels);
        // Channel count 2 was taken by the first branch, so only smaller counts reach here; their
        // arrangements are replaced by stereo-sized ones.
        if (channels <= 2) {
            allocateArrangement(&inputArrangement, 2 * inBuses);
            if (inputArrangement) inputArrangement->type = k_arrStereo;
            allocateArrangement(&outputArrangement, 2);
            if (outputArrangement) outputArrangement->type = k_arrStereo;
        } else if (channels == 6 || channels == 8) {
            // Six and eight channels both get the k_arr51 type.
            if (inputArrangement) inputArrangement->type = k_arr51;
            if (outputArrangement) outputArrangement->type = k_arr51;
        } else {
            QV_STD::debugPrint("WRONG NUMBER OF CHANNELS - FLEASE FIX!");
        }
    }
    // The audio thread reads these cached counts instead of the arrangement objects.
    inputArrangementChannels = inputArrangement ? inputArrangement->numChannels : 0;
    outputArrangementChannels = outputArrangement ? outputArrangement->numChannels : 0;

    // Until the host sets or asks for an arrangement, processing uses the fixed two-channel
    // mapping.
    hostArrangementSet = false;
    canProcessReplacing(true);
    const int32_t latency = info ? info->reportedLatency : 0;
    QV_STD::debugPrint("LATENCY %s:%d", info ? info->pluginName : "", latency);
    setInitialDelay(latency);
    isSynth(instrument);
    noTail(false);
    // The host saves and restores state through getChunk and setChunk.
    programsAreChunks(true);
}

QV_VST_base::~QV_VST_base()
{
    QV_STD::debugPrint("QV_VST_base::~QV_VST_base ()");
    // Runs first so no engine report arrives while the instance is torn down.
    stopEngineReports();
    if (engine) {
        // Only the last remaining instance saves the MIDI bank cache.
        if (engine->getInstanceCount() == 1) engine->saveMidiBankCache();
        delete engine;
        engine = nullptr;
    }
    deallocateArrangement(&inputArrangement);
    deallocateArrangement(&outputArrangement);
    QV_STD::debugPrint("done QV_VST_base::~QV_VST_base () %s", QV_PACKAGE_NAME);
}

// Each call refills libraryPath from the source, so repeated calls give the same result.
const char* QV_VST_base::getDllFolder()
{
    const std::string path = g_pathSource.load()();
    copyText(libraryPath, sizeof(libraryPath), path.c_str());
    const int32_t length = static_cast<int32_t>(std::strlen(libraryPath));

    // The extension is looked for in the file name only: folder names such as
    // ".sounds" or "x.so.d" must not be taken for it.
    int32_t nameStart = length;
    while (nameStart > 0 && libraryPath[nameStart - 1] != '/') --nameStart;
    // Example: "/plugins/QVEQ_2io.so" finds ".so" at 8 in the file name, so dot is 17.
    const int32_t found = QV_STD::strFind(".so", libraryPath + nameStart);
    int32_t dot = found >= 0 ? nameStart + found : -1;
    if (dot < 0) {
        QV_STD::debugPrint("scanning path for .dll did not succeed!");
        QV_STD::debugPrint("%s", libraryPath);
        dot = length;
    }
    // In that example from is 16; the walk back stops at the '/' at index 8, so cut is 9,
    // libraryPath becomes "/plugins/" and the rest is "VEQ_2io.so".
    int32_t from = dot - 1;
    // Example: an empty path gives length 0 and from -1; from becomes 0, the walk ends at -1 and
    // cut 0 reaches the end, so the rest is empty.
    if (from < 3) {
        QV_STD::debugPrint("scanning path for .dll countloc <3..!");
        from = std::min(4, length);
    }
    int32_t slash = from;
    while (slash >= 0 && libraryPath[slash] != '/' && libraryPath[slash] != '\\') --slash;
    // The folder keeps its separator; the first character of the file name
    // becomes the terminator, and the rest of the name stays behind it.
    const int32_t cut = slash + 1;
    // No character is left to turn into a terminator: the path stays whole and the rest is empty.
    if (cut >= length) {
        fileNameRest = libraryPath + length;
        return fileNameRest;
    }
    libraryPath[cut] = 0;
    fileNameRest = libraryPath + cut + 1;
    return fileNameRest;
}

void QV_VST_base::getDllPath(char* text, int32_t capacity)
{
    if (!text || capacity <= 0) return;
    // Returns only the folder part once getDllFolder has cut the path.
    copyText(text, static_cast<size_t>(capacity), libraryPath);
}

// ---- life cycle -------------------------------------------------------------------------------

void QV_VST_base::suspend()
{
    QV_STD::debugPrint("QV_VST_base::suspend ()");
    // Re-armed so the next block asks the host for its process level again.
    processLevelCheckPending = 1;
    rendering.store(false, std::memory_order_release);
    // No render ends the ramps of edits from the last blocks any more.
    qvEndParameterRamps(engine);
    QV_STD::debugPrint("done QV_VST_base::suspend ()");
}

void QV_VST_base::resume()
{
    // The base class resumes before the engine is reset.
    AudioEffect::resume();
    QV_STD::debugPrint("QV_VST_base::resume ()");
    if (engine) engine->reset();
    processLevelCheckPending = 1;
    rendering.store(true, std::memory_order_release);
    QV_STD::debugPrint("done QV_VST_base::resume ()");
}

void QV_VST_base::setSampleRate(float rate)
{
    // A host's nonsense rate would make every time constant infinite.
    if (!(rate > 0.0f)) {
        QV_STD::debugPrint("QV_VST_base::setSampleRate: refusing %f", static_cast<double>(rate));
        return;
    }
    AudioEffect::setSampleRate(rate);
    if (!engine) return;
    // The process block gets the new rate before the engine reset.
    if (QV_ProcessBlock* pb = engine->getProcessBlock()) qvSetSampleRate(pb, rate);
    engine->reset();
}

int32_t QV_VST_base::startProcess()
{
    // Like stopProcess, only re-arms the process-level check and reports success.
    processLevelCheckPending = 1;
    return 1;
}

int32_t QV_VST_base::stopProcess()
{
    processLevelCheckPending = 1;
    return 1;
}

// ---- audio --------------------------------------------------------------------------------------

void QV_VST_base::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    // Both host entry points share processReplacing3898.
    processReplacing3898(inputs, outputs, frames);
}

void QV_VST_base::process(float** inputs, float** outputs, int32_t frames)
{
    // exchange returns the old value, so only the first call in the library prints.
    if (!g_processWarned.exchange(true)) QV_STD::debugPrint("VST2.4 doesn't support process() anymore!");
    processReplacing3898(inputs, outputs, frames);
}

void QV_VST_base::processReplacing3898(float** inputs, float** outputs, int32_t frames)
{
    // Zero or negative frame counts return without touching the outputs.
    if (!engine || frames < 1) return;
    QV_ProcessBlock* pb = engine->getProcessBlock();
    if (!pb) return;
    // Some hosts render without resuming first.
    if (!rendering.load(std::memory_order_relaxed)) rendering.store(true, std::memory_order_relaxed);

    // Re-asked after a pending flag, and on every block while in offline mode 1. Offline maps to
    // 1, levels 1 to 3 to 0, others to -1; level 2 gives 0.
    if (processLevelCheckPending.load(std::memory_order_relaxed) || engine->getRenderMode() == 1) {
        const int32_t level = getCurrentProcessLevel();
        engine->setRenderMode(level == k_levelOffline ? 1 : (level >= 1 && level <= 3 ? 0 : -1));
        processLevelCheckPending.store(0, std::memory_order_relaxed);
    }

    // Flush-to-zero applies only when initThree exceeds 1; the scope restores the register when
    // the call returns.
    DenormalScope denormals(pb->initThree > 1);

    const QV_PluginInfo* info = engine->getPluginInfo();
    // The instrument edition takes no audio input whatever its info declares.
    const int32_t inputs_ = instrument ? 0 : info->inputsDeclared;
    // Never more channels than the host was told about: its arrays hold no more.
    const int32_t declaredIn = inputs ? std::clamp(effect.numInputs, 0, k_maxHostChannels) : 0;
    const int32_t declaredOut = outputs ? std::clamp(effect.numOutputs, 0, k_maxHostChannels) : 0;

    // Example: a four-channel input arrangement with four declared inputs maps channels 0 and 1 as
    // inputs and 2 and 3 as side-chains; unmapped slots are nulled.
    if (hostArrangementSet.load(std::memory_order_relaxed)) {
        if (inputs_ > 0) {
            const int32_t arrangement = inputArrangementChannels.load(std::memory_order_relaxed);
            const int32_t n = std::min(arrangement, declaredIn);
            for (int32_t k = 0; k < k_maxHostChannels; ++k) pb->inputs[k] = k < n ? inputs[k] : nullptr;
            // A mono arrangement puts channel 0 in slot 1 too, so both slots read the same buffer.
            if (arrangement == 1 && n == 1) pb->inputs[1] = pb->inputs[0];
            if (arrangement > 2) {
                pb->sideChains[0] = n > 2 ? inputs[2] : nullptr;
                pb->sideChains[1] = n > 3 ? inputs[3] : nullptr;
            }
        } else {
            pb->inputs[0] = nullptr;
            pb->inputs[1] = nullptr;
        }
        const int32_t arrangement = outputArrangementChannels.load(std::memory_order_relaxed);
        const int32_t n = std::min(arrangement, declaredOut);
        for (int32_t k = 0; k < k_maxHostChannels; ++k) pb->outputs[k] = k < n ? outputs[k] : nullptr;
        if (arrangement == 1 && n == 1) pb->outputs[1] = pb->outputs[0];
    } else {
        // The fixed mapping clears all side-chains first, then sets them only with more than one
        // input bus, at least four declared channels and a non-null third array.
        for (int32_t k = 0; k < k_maxHostChannels; ++k) pb->sideChains[k] = nullptr;
        if (inputs_ > 0) {
            pb->inputs[0] = declaredIn > 0 ? inputs[0] : nullptr;
            pb->inputs[1] = declaredIn > 1 ? inputs[1] : nullptr;
            if (inputs_ > 1 && declaredIn > 3 && inputs[2]) {
                pb->sideChains[0] = inputs[2];
                pb->sideChains[1] = inputs[3];
            }
        } else {
            pb->inputs[0] = nullptr;
            pb->inputs[1] = nullptr;
        }
        pb->outputs[0] = declaredOut > 0 ? outputs[0] : nullptr;
        pb->outputs[1] = declaredOut > 1 ? outputs[1] : nullptr;
    }

    // Used when the host gives no time information: position 0, 120 beats per minute, 4/4.
    double position = 0.0;
    double tempo = 120.0;
    double barStart = 0.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    if (const TimeInfo* time = getTimeInfo(k_timeRequest)) {
        // Each field only when the host marks it valid; hosts leave the
        // others stale or zero.
        if (time->flags & k_timePpqPosValid) position = time->ppqPos;
        if ((time->flags & k_timeTempoValid) && time->tempo > 0.0) tempo = time->tempo;
        if (time->flags & k_timeBarsValid) barStart = time->barStartPos;
        if ((time->flags & k_timeTimeSigValid) && time->timeSigNumerator > 0 && time->timeSigDenominator > 0) {
            numerator = time->timeSigNumerator;
            denominator = time->timeSigDenominator;
        }
        // Raised once per reported transport start while playing, then disarmed so later blocks of
        // the same start don't raise it again.
        if ((time->flags & k_timeTransportChanged) && (time->flags & k_timeTransportPlaying) && transportArmed) {
            pb->reservedHost[k_transportStartByte] = 1;
            transportArmed = 0;
        }
    }
    // Example: 6/8 gives 24 / 8 = 3 quarters per bar; 4/4 gives 4.
    pb->quartersPerBar = static_cast<float>(numerator * 4) / static_cast<float>(denominator);
    pb->blockSize = frames;
    pb->tempo = tempo;
    setCurrentQuarter(pb, position, barStart);
    // Once the start byte reads zero, the next reported start can raise it again.
    if (pb->reservedHost[k_transportStartByte] == 0) transportArmed = 1;
    pb->lastHostPosition = barStart;

    engine->processBlock();
    // setChunk uses this flag to tell a project load from a restore during playback.
    if (!renderedAudio.load(std::memory_order_relaxed)) renderedAudio.store(true, std::memory_order_relaxed);
}

// ---- parameters ---------------------------------------------------------------------------------

params_Info* QV_VST_base::resolveHostIndex(int32_t index)
{
    // Example: k_directIndexBase + 5 resolves to parameter 5 of the full list; negative or
    // out-of-range indices give null.
    if (!engine || index < 0) return nullptr;
    if (index < k_directIndexBase) {
        if (index >= engine->getNumParameters(true)) return nullptr;
        return engine->getParameterInfo(index, true);
    }
    const int32_t direct = index - k_directIndexBase;
    if (direct >= engine->getNumAllParameters()) return nullptr;
    return engine->getParameterInfo(direct, false);
}

void QV_VST_base::setParameter(int32_t index, float value)
{
    const params_Info* info = resolveHostIndex(index);
    if (!info) return;
    // Example: with min -12 and max 12, the value 0.25 gives -6.
    if (!(value >= 0.0f)) value = 0.0f; // also NaN
    if (value > 1.0f) value = 1.0f;
    const float plain = info->minValue + (info->maxValue - info->minValue) * value;
    if (isSwitchedOff())
        qvSetParameterNow(engine, info->ParamID, plain);
    else
        engine->setParameter(info->ParamID, plain, false);
    // The open editor's controls follow (queued when this is not its thread).
    withEditor([&](QV_Base_View_Interface& vi) { vi.extern_setParameter(info->ParamID, &plain, false); });
}

template <class F>
void QV_VST_base::withEditor(F tell)
{
    // Counted before the pointer is loaded, so unlinkEditorInterface can see a call that is still
    // under way.
    editorLinkUsers.fetch_add(1, std::memory_order_acq_rel);
    if (QV_Base_View_Interface* vi = editorLink.load(std::memory_order_acquire)) tell(*vi);
    editorLinkUsers.fetch_sub(1, std::memory_order_acq_rel);
}

void QV_VST_base::tellEditorProgramName(const char* name)
{
    withEditor([&](QV_Base_View_Interface& vi) {
        // On the editor's own thread the name is set directly; from other threads a preset-changed
        // post makes the editor read the name itself.
        if (vi.isOnGuiThread())
            vi.externSetPresetName(name);
        else // its presentPresetChanged reads the program name
            vi.postPresentPresetChanged();
    });
}

void QV_VST_base::tellEditorPresetChanged()
{
    withEditor([](QV_Base_View_Interface& vi) { vi.postPresentPresetChanged(); });
}

void QV_VST_base::linkEditorInterface(QV_Base_View_Interface* editorInterface)
{
    // The release store pairs with the acquire load in withEditor.
    editorLink.store(editorInterface, std::memory_order_release);
}

void QV_VST_base::unlinkEditorInterface()
{
    // Once this returns, no call is inside withEditor holding the old pointer, so the editor can
    // be destroyed.
    editorLink.store(nullptr, std::memory_order_seq_cst);
    // A caller that loaded the old pointer is still counted: wait it out
    // (it only pushes into a lock-free queue).
    while (editorLinkUsers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

float QV_VST_base::getParameter(int32_t index)
{
    const params_Info* info = resolveHostIndex(index);
    if (!info) return 0.0f;
    const float value = engine->getParameterValue(info->ParamID, false);
    // A zero range returns minValue itself instead of dividing by zero.
    if (info->maxValue == info->minValue) return info->minValue;
    return (value - info->minValue) / (info->maxValue - info->minValue);
}

// Every index reports the same label.
void QV_VST_base::getParameterLabel(int32_t /*index*/, char* text) { copyText(text, k_maxParamTextLength + 1, "unit"); }

void QV_VST_base::getParameterDisplay(int32_t index, char* text)
{
    constexpr size_t capacity = k_programNameCapacity;
    if (!engine) {
        copyText(text, capacity, "empty");
        return;
    }
    const params_Info* info = resolveHostIndex(index);
    if (!info) {
        text[0] = 0;
        return;
    }
    const float value = engine->getParameterValue(info->ParamID, false);
    // Value names sit in 32-byte fields. Example: min 1 and value 3 give offset 2 and the field at
    // names + 64; out-of-range offsets fall back to the number.
    if (paramKind(info->type) == k_int) {
        const char* names = nullptr;
        const int32_t count = engine->getParameterValueNames(info->ParamID, &names, false);
        const float offset = value - info->minValue;
        if (names && offset >= 0.0f && offset < static_cast<float>(count)) {
            const int32_t position = static_cast<int32_t>(offset);
            copyText(text, capacity, fieldText(names + static_cast<size_t>(position) * 32, 32).c_str());
            return;
        }
    }
    // The level applied, not the stored number, where the two differ.
    std::snprintf(text, capacity, "%.2f", qvShownValue(info, value));
}

void QV_VST_base::getParameterName(int32_t index, char* text)
{
    constexpr size_t capacity = k_programNameCapacity;
    if (!engine) {
        copyText(text, capacity, "empty");
        return;
    }
    const params_Info* info = resolveHostIndex(index);
    if (!info) {
        text[0] = 0;
        return;
    }
    const QV_ModuleEntry* module = engine->getModuleEntry(info->moduleID);
    const std::string moduleName = module ? fieldText(module->shortName, sizeof(module->shortName)) : std::string();
    // Example: "EQ: Frequency Low Band One" is longer than 23 characters, so the parameter's short
    // name replaces the long one.
    std::string name = moduleName + ": " + fieldText(info->name, sizeof(info->name));
    if (name.size() > 23) name = moduleName + ": " + fieldText(info->shortName, sizeof(info->shortName));
    copyText(text, capacity, name.c_str());
}

// ---- programs -------------------------------------------------------------------------------------

void QV_VST_base::setProgram(int32_t program) { currentProgram = program; }

void QV_VST_base::setProgramName(char* name)
{
    // An unchanged name returns early, so the display is not refreshed and the editor is not
    // notified again.
    if (!name || std::strncmp(name, programName, k_programNameCapacity - 1) == 0) return;
    setProgramNameInternal(name);
    tellEditorProgramName(name);
}

void QV_VST_base::setProgramNameInternal(const char* name)
{
    // Stores the name and refreshes the host display without telling the editor.
    copyText(programName, sizeof(programName), name);
    updateDisplay();
}

void QV_VST_base::getProgramName(char* name)
{
    copyText(name, k_programNameCapacity, programName);
    // For this one named host, 0xAB bytes in the name are replaced by '_'.
    if (engine && std::strcmp(engine->getHostName(), "Tracktion") == 0)
        for (char* p = name; *p; ++p)
            if (static_cast<unsigned char>(*p) == 0xAB) *p = '_';
}

bool QV_VST_base::getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* text)
{
    // Every category and index reports the current name.
    getProgramName(text);
    return true;
}

// ---- chunks ---------------------------------------------------------------------------------------

int32_t QV_VST_base::getChunk(void** data, bool isPreset)
{
    if (!engine || !data) return 0;
    // Room for the "#pgm=" prefix, the name and the terminator.
    char header[k_programNameCapacity + 8];
    if (!isPreset) std::snprintf(header, sizeof(header), "#pgm=%s", programName);
    int32_t size = 0;
    // For a bank, the header carrying the program name goes into the state text; the returned
    // pointer goes to the host as it is.
    char* text = engine->getStateInfo(&size, 1, isPreset ? nullptr : header);
    if (!text || size < 0) size = 0;
    *data = text;
    return size;
}

int32_t QV_VST_base::setChunk(void* data, int32_t size, bool /*isPreset*/)
{
    if (!engine) return 0;
    // A missing or short chunk loads nothing and still reports success.
    if (!data || size <= 8) return 1;

    // The project's load, or a later restore that keeps the editor's skin
    // and the whole-state settings (QV_ProjectLoad).
    bool inSong = false;
    const uint32_t elapsed = g_clock.load()() - constructionTime;
    // restore decides from whether audio has rendered and whether the chunk came within
    // k_inSongWindowMs of construction.
    if (projectLoad.restore(renderedAudio.load(std::memory_order_relaxed), elapsed < k_inSongWindowMs)) {
        engine->getPluginInfo()->inSong = true;
        inSong = true;
    }

    // The host's bytes, terminated: nothing below reads past the chunk.
    std::vector<char> text(static_cast<size_t>(size) + 4, 0);
    std::memcpy(text.data(), data, static_cast<size_t>(size));

    const bool hasHeader = std::strncmp(text.data(), "#pgm=", 5) == 0;
    char name[256] = {};
    if (hasHeader) {
        int32_t n = 0;
        // Example: "#pgm=Lead\r\n..." gives "Lead", since the name stops at the newline and the
        // trailing '\r' is dropped.
        for (const char* p = text.data() + 5; p < text.data() + size && *p && *p != '\n' && n < 255; ++p)
            name[n++] = *p;
        if (n > 0 && name[n - 1] == '\r') --n;
        name[n] = 0;
        setProgramName(name);
        updateDisplay();
    }

    // Loading the state reports a program change with the preset's file name
    // (often none, which reads "initialize"); the program name is the one the
    // chunk names, or the one the effect had.
    char keep[k_programNameCapacity];
    // The name is saved before the state load so it can be put back over the program change the
    // load reports.
    copyText(keep, sizeof(keep), programName);
    engine->setStateInfo(text.data(), size, inSong ? 1 : 0);
    setProgramName(keep);
    // The open editor shows the loaded preset and, from the header, the
    // program's name (at its next tick when this is not its thread).
    tellEditorPresetChanged();
    if (hasHeader) {
        // A "..." name is not passed on to the editor.
        if (std::strcmp(name, "...") == 0)
            QV_STD::debugPrint("Program Name is ...");
        else
            tellEditorProgramName(name);
    }
    // Elapsed time goes in whole seconds: 2500 milliseconds gives 2.
    engine->sendMessage(0, 64, static_cast<int32_t>(elapsed / 1000u), nullptr);
    return 1;
}

// ---- buses ----------------------------------------------------------------------------------------

int32_t QV_VST_base::arrangementTypeForChannels(int32_t channels)
{
    static constexpr int32_t types[12] = {0, 1, 7, 11, 14, 15, 21, 23, 27, 27, 27, 28};
    // Counts outside 1 to 12 get the user-defined type.
    return channels >= 1 && channels <= 12 ? types[channels - 1] : k_arrUserDefined;
}

bool QV_VST_base::getInputProperties(int32_t pin, PinProperties* properties)
{
    if (!engine) return true;
    const QV_PluginInfo* info = engine->getPluginInfo();
    // Pins run from 0 to inputsDeclared times numChannels minus one.
    if (pin < 0 || pin >= info->inputsDeclared * info->numChannels) return false;
    const std::string name = fieldText(info->pluginName, sizeof(info->pluginName));
    // With two inputs and one output declared, pin 2 is labelled as the external side-chain.
    if (info->inputsDeclared == 2 && info->outputsDeclared == 1 && pin == 2)
        std::snprintf(properties->label, sizeof(properties->label), "%s External Sidechain", name.c_str());
    else
        std::snprintf(properties->label, sizeof(properties->label), "%s-In%d", name.c_str(), pin);
    // Six name characters and a digit; input digits start at '0' and output digits at '1', so pin
    // 0 reads "QVEQ0" in and "QVEQ1" out.
    std::snprintf(properties->shortLabel, sizeof(properties->shortLabel), "%.6s%c", name.c_str(),
                  static_cast<char>('0' + pin));
    properties->flags = k_pinIsActive | k_pinIsStereo;
    return true;
}

bool QV_VST_base::getOutputProperties(int32_t pin, PinProperties* properties)
{
    if (!engine) return false;
    const QV_PluginInfo* info = engine->getPluginInfo();
    if (pin < 0 || pin >= info->outputsDeclared * info->numChannels) return false;
    const std::string name = fieldText(info->pluginName, sizeof(info->pluginName));
    std::snprintf(properties->label, sizeof(properties->label), "%s-Out%d", name.c_str(), pin + 1);
    std::snprintf(properties->shortLabel, sizeof(properties->shortLabel), "%.6s%c", name.c_str(),
                  static_cast<char>('1' + pin));
    properties->flags = k_pinIsActive | k_pinIsStereo;
    return true;
}

bool QV_VST_base::setSpeakerArrangement(SpeakerArrangement* input, SpeakerArrangement* output)
{
    if (!engine) return true;
    if (!input || !output) return false;
    // Set even when the request is refused, switching processing to the arrangement-based mapping.
    hostArrangementSet = true;
    const QV_PluginInfo* info = engine->getPluginInfo();
    const int32_t c = info->numChannels;
    bool accepted = true;

    // An input request larger than all declared input buses, or an output request larger than one
    // bus, is replaced by a c-channel arrangement typed from the table, and false is returned.
    if (input->numChannels > info->inputsDeclared * c) {
        allocateArrangement(&inputArrangement, c);
        if (inputArrangement) inputArrangement->type = arrangementTypeForChannels(c);
        accepted = false;
    } else if (!matchArrangement(&inputArrangement, input)) {
        accepted = false;
    }
    if (output->numChannels > c) {
        allocateArrangement(&outputArrangement, c);
        if (outputArrangement) outputArrangement->type = arrangementTypeForChannels(c);
        accepted = false;
    } else if (!matchArrangement(&outputArrangement, output)) {
        accepted = false;
    }
    // The cached counts follow whatever arrangement was kept or replaced.
    inputArrangementChannels = inputArrangement ? inputArrangement->numChannels : 0;
    outputArrangementChannels = outputArrangement ? outputArrangement->numChannels : 0;
    QV_STD::debugPrint("resulting in SpeakerArrangement %d - %d", inputArrangementChannels.load(),
                       outputArrangementChannels.load());
    return accepted;
}

bool QV_VST_base::getSpeakerArrangement(SpeakerArrangement** input, SpeakerArrangement** output)
{
    *input = inputArrangement;
    *output = outputArrangement;
    // Asking for the arrangement also switches processing to the arrangement-based mapping.
    hostArrangementSet = true;
    return true;
}

// ---- MIDI -------------------------------------------------------------------------------------------

int32_t QV_VST_base::processEvents(Events* events)
{
    if (!engine || !events) return 1;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const Event* event = events->events[i];
        // Only MIDI events are handled; null entries and other event types are skipped.
        if (!event || event->type != k_eventMidi) continue;
        const auto* midi = reinterpret_cast<const MidiEvent*>(event);
        const int32_t status = midi->midiData[0] & 0xF0;
        const int32_t channel = midi->midiData[0] & 0x0F;
        // Data bytes are seven bits; a stray top bit would index past the
        // engine's note and controller tables.
        const int32_t d1 = midi->midiData[1] & 0x7F;
        const int32_t d2 = midi->midiData[2] & 0x7F;
        const int32_t offset = midi->deltaFrames;
        switch (status) {
        // Note-off goes through the same call as note-on with velocity 0.
        case 0x80: engine->receiveMidiEvent(0, channel, static_cast<float>(d1), 0.0f, offset); break;
        case 0x90: engine->receiveMidiEvent(0, channel, static_cast<float>(d1), static_cast<float>(d2), offset); break;
        case 0xA0:
            engine->receiveMidiEvent(4, channel, static_cast<float>(d1), static_cast<float>(d2) / 127.0f, offset);
            break;
        case 0xB0:
            // Only controllers clamp a negative frame offset to 0.
            engine->handleMidiController(channel, d1, d2, offset < 0 ? 0u : static_cast<uint32_t>(offset));
            break;
        case 0xC0: engine->queueMidiProgram(d1); break; // applied by the engine's timer, see audioManCallback
        // Channel pressure passes -1 as the note and the pressure scaled to 0..1.
        case 0xD0: engine->receiveMidiEvent(4, channel, -1.0f, static_cast<float>(d1) / 127.0f, offset); break;
        case 0xE0:
            // Example: d1 0 and d2 64 give 8192 - 8192 = 0; d1 and d2 127 give 8191 / 8192, just
            // under 1.
            engine->receiveMidiEvent(2, channel, 0.0f, static_cast<float>(((d2 << 7) | d1) - 8192) / 8192.0f, offset);
            break;
        default: break;
        }
    }
    return 1;
}

// ---- identity ----------------------------------------------------------------------------------------

bool QV_VST_base::getEffectName(char* name)
{
    if (!engine) {
        copyText(name, k_maxEffectNameLength, "empty fx");
        return true;
    }
    // Name, vendor and product are read from 32-byte info fields; without an engine fixed texts
    // are returned.
    copyText(name, k_maxEffectNameLength, fieldText(engine->getPluginInfo()->pluginName, 32).c_str());
    return true;
}

bool QV_VST_base::getVendorString(char* text)
{
    QV_STD::debugPrint("QV_VST_base::getVendorString (char* text)");
    if (!engine) {
        copyText(text, k_maxVendorLength, "tessik fx");
        return true;
    }
    copyText(text, k_maxVendorLength, fieldText(engine->getPluginInfo()->makerCode, 32).c_str());
    QV_STD::debugPrint("/ QV_VST_base::getVendorString (char* text)");
    return true;
}

bool QV_VST_base::getProductString(char* text)
{
    if (!engine) {
        copyText(text, k_maxProductLength, "empty fx");
        return true;
    }
    copyText(text, k_maxProductLength, fieldText(engine->getPluginInfo()->componentName, 32).c_str());
    return true;
}

// Without an engine the version is 0.
int32_t QV_VST_base::getVendorVersion() { return engine ? engine->getPluginInfo()->version : 0; }

int32_t QV_VST_base::canDo(char* text)
{
    static constexpr const char* yes[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                          "2in2out",          "plugAsChannelInsert", "plugAsSend"};
    for (const char* y : yes)
        if (std::strcmp(text, y) == 0) return 1;
    // Anything not listed answers -1.
    return -1;
}

int32_t QV_VST_base::getPlugCategory() { return instrument ? k_categorySynth : k_categoryEffect; }

// ---- editor sizes ---------------------------------------------------------------------------------------

double QV_VST_base::gScaleFactor()
{
    if (!engine) return 1.0;
    // Without the "GScale" parameter, or with it at 0, the editor is drawn at scale 1.
    const params_Info* p = engine->findParameter("PCore", "GScale");
    if (!p) return 1.0;
    const float g = engine->getParameterValue(p->ParamID, false);
    if (g == 0.0f) return 1.0;
    return QV_ViewMan_scaleOfIndex(QV_ViewMan_scaleIndexForValue(g));
}

int32_t QV_VST_base::getSizedWidth()
{
    const double factor = gScaleFactor();
    // Truncated toward zero; for example a base width of 700 at factor 1.25 gives 875.
    const int32_t width = static_cast<int32_t>(k_editorWidth * factor);
    QV_STD::debugPrint("QV_VST_base::getSizedWidth GUIScale %f -> %d", factor, width);
    return width;
}

int32_t QV_VST_base::getSizedHeight() { return static_cast<int32_t>(k_editorHeight * gScaleFactor()); }

// ---- engine reports -------------------------------------------------------------------------------------

void QV_VST_base::stopEngineReports()
{
    // Set first, so audioManCallbackEntry drops reports that arrive before the callback is
    // cleared.
    closing = true;
    // Taking the callback out waits for a timer report under way.
    if (engine) engine->setHostCallback(nullptr, nullptr);
}

void QV_VST_base::audioManCallbackEntry(int32_t kind, int32_t value, void* user)
{
    auto* self = static_cast<QV_VST_base*>(user);
    // The engine's timer may report while the concrete effect is still being
    // constructed (the callback is set in this base's constructor): the call
    // is made without the virtual table, which the derived constructor writes.
    if (self && !self->closing.load()) self->QV_VST_base::audioManCallback(kind, value, nullptr);
}

void QV_VST_base::audioManCallback(int32_t kind, int32_t index, void* /*data*/)
{
    if (!engine) return;
    switch (kind) {
    // Kind 1 is a parameter change, kind 2 a program name and kind 3 a latency change.
    case 1: {
        if (index < 0 || index >= engine->getNumAllParameters()) return;
        const params_Info* info = engine->getParameterInfo(index, false);
        if (!info) return;
        if (paramKind(info->type) == k_complex) {
            // Texts and data blocks have no host value: only an open editor shows them.
            withEditor([&](QV_Base_View_Interface& vi) {
                if (const void* data = engine->getModuleParameterData(index))
                    vi.extern_setParameter(index, data, false);
            });
            return;
        }
        const float value = normalised(engine->getParameterValue(index, false), info);
        // Automatable parameters go back under their published index, others under index plus
        // k_directIndexBase; setParameter then writes the engine and the open editor.
        const int32_t hostIndex = (info->flags & k_automatable) ? info->publishedIndex : index + k_directIndexBase;
        setParameter(hostIndex, value);
        break;
    }
    case 2: {
        char name[64] = {};
        // Value 1: a MIDI program change has been applied, under the program's own name.
        if (index == 1)
            QV_STD::copyText(name, sizeof(name), engine->getMidiProgramName());
        else
            engine->getPresetName(name, 64);
        // setProgramName ignores a name that hasn't changed.
        setProgramName(name);
        // A program change replaced the values too: the open editor refreshes them.
        if (index == 1) tellEditorPresetChanged();
        break;
    }
    case 3: {
        const QV_PluginInfo* info = engine->getPluginInfo();
        QV_STD::debugPrint("%s VST telling %s about %d samples latency", info->pluginName, engine->getHostName(),
                           index);
        setInitialDelay(index);
        // Sent after the new delay is stored, so the host re-reads the delay.
        ioChanged();
        break;
    }
    default: break;
    }
}

// ---- the concrete effect --------------------------------------------------------------------------------

QV_VST_Edit::QV_VST_Edit(HostCallback host, int32_t defaultCode) : QV_VST_base(host, defaultCode)
{
    // The editor is created after the base constructor, where engine reports can already arrive
    // through the non-virtual call.
    setEditor(new QV_VST_Editor(this));
}

QV_VST_Edit::~QV_VST_Edit()
{
    // Before the editor goes and before the base's destructor rewrites the
    // effect's virtual table, which a report calls through.
    stopEngineReports();
    setEditor(nullptr);
}

IntPtr QV_VST_Edit::vendorSpecific(int32_t index, IntPtr value, void* /*ptr*/, float opt)
{
    constexpr int32_t k_stCA = 0x73744341; // 'stCA'
    constexpr IntPtr k_whee = 0x57686565;  // 'Whee'
    // The wheel request is answered only while an editor exists; 1 means the editor handled it.
    if (index == k_stCA && value == k_whee && editor) return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

// Every instance starts from the k_codeQVEQ code; tags in the library's file name then select the
// edition.
AudioEffect* createEffectInstance(HostCallback host) { return new QV_VST_Edit(host, k_codeQVEQ); }
