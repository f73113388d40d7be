/*
 * Describes each plug-in definition record to an AAX host and runs the render callbacks of the two
 * components. GetEffectDescriptions installs the records and, for each one, uses describeEffect to
 * name and categorise the effect, add a mono and a stereo component through describeStem, and
 * attach the parameters factory, the editor factory and six meter descriptions. The parameters
 * factory of a record index comes from a compile-time table of createParameters instantiations. At
 * render time the host passes arrays of instance contexts. renderInstances loads each engine's
 * process block with MIDI, channel pointers and transport, then runs either the bypass delays or
 * the full block, with denormals flushed for the whole call.
 */
#include "host/aax/QV_AAX_Description.h"

#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
// Only SSE targets get the MXCSR save and restore; elsewhere ScopedDenormalFlush does nothing.
#define QV_AAX_HAVE_MXCSR 1
#endif

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "host/aax/QV_AAX_Ids.h"
#include "host/aax/QV_AAX_Parameters.h"
#include "host/common/QV_PlugDef.h"
#include "platform/aax/QV_AaxEffect.h"

using namespace qaax;

namespace {

// This bounds both the description loop and the factory table, so it sets how many
// createParameters instantiations exist.
constexpr int32_t k_maxRecords = 16;

// Types 2 and 7 share a category, as do 4 and 8. Anything outside 0 to 8 gets no category.
uint32_t categoryOf(int32_t type)
{
    switch (type) {
    case 0: return k_categorySoftwareGenerator;
    case 1: return k_categoryDelay;
    case 2:
    case 7: return k_categoryModulation;
    case 3: return k_categoryReverb;
    case 4:
    case 8: return k_categoryHarmonic;
    case 5: return k_categoryEq;
    case 6: return k_categoryDynamics;
    default: return k_categoryNone;
    }
}

template <int N>
EffectParameters* createParameters()
{
    QV_STD::debugPrint("Create %d", N);
    const QV_PlugDefRecord* table = qvPlugDefTable();
    // Records past the end of the table get none: the object then has no edition.
    const QV_PlugDefRecord* record = nullptr;
    // The walk stops at the first record without a name. For example, with N = 3 and only two
    // named records, the loop breaks at i = 2 and record stays null.
    for (int i = 0; i <= N; ++i) {
        if (!table[i].name) break;
        if (i == N) record = &table[i];
    }
    return new (std::nothrow) QV_AAX_Parameters(record);
}

template <int... I>
constexpr EffectParametersFactory factoryAt(int32_t i, std::integer_sequence<int, I...>)
{
    // The table holds one function pointer per index, in order. Callers must pass i within 0 to
    // k_maxRecords - 1, which qvAaxParametersFactory ensures.
    constexpr EffectParametersFactory table[] = {&createParameters<I>...};
    return table[i];
}

Result describeStem(int32_t stem, ComponentDescriptor* desc, const QV_PlugDefRecord& record)
{
    Result r = k_success;
    // Every descriptor call still runs, but only the first failure is kept as the answer, so later
    // successes cannot hide it.
    auto keep = [&r](Result x) {
        if (r == k_success && x != k_success) r = x;
    };
    keep(desc->addAudioIn(k_fieldAudioIn));
    keep(desc->addAudioOut(k_fieldAudioOut));
    keep(desc->addAudioBufferLength(k_fieldBufferLength));
    // Only records whose sideChainKind is 2 get a side-chain input, and the matching stem property
    // is added further down.
    if (record.sideChainKind == 2) keep(desc->addSideChainIn(k_fieldSideChain));
    if (stem == k_stemMono) {
        // These meter ids must match the entries of k_meters, which describeEffect registers by
        // the same four-character codes.
        const int32_t ids[] = {fourCC("Min "), fourCC("MdsO")};
        keep(desc->addMeters(k_fieldMeters, ids, 2));
    } else if (stem == k_stemStereo) {
        const int32_t ids[] = {fourCC("MinL"), fourCC("MinR"), fourCC("MdsL"), fourCC("MdsR")};
        keep(desc->addMeters(k_fieldMeters, ids, 4));
    }
    keep(desc->addDataInPort(k_fieldBypass, 4, 1));
    char name[128];
    QV_STD::Snprintf(name, sizeof name, "%s MIDI In", record.name);
    keep(desc->addMidiNode(k_fieldMidiIn, k_midiLocalInput, name, 0xffff));
    QV_STD::Snprintf(name, sizeof name, "%s MIDI Out", record.name);
    keep(desc->addMidiNode(k_fieldMidiOut, k_midiLocalOutput, name, 0xffff));
    QV_STD::Snprintf(name, sizeof name, "%s MIDI Transport", record.name);
    keep(desc->addMidiNode(k_fieldTransport, k_midiTransport, name, 0xffff));
    QV_STD::debugPrint("outDesc.AddPrivateData");
    keep(desc->addPrivateData(k_fieldEngine, k_engineFieldSize));
    keep(desc->addPrivateData(k_fieldBypassDelays, k_delayFieldSize));
    QV_STD::debugPrint("/ outDesc.AddPrivateData");

    PropertyMap* props = desc->newPropertyMap();
    // Without a property map the stem answers k_errNullObject at once, replacing any failure
    // recorded so far.
    if (!props) return k_errNullObject;
    keep(props->addProperty(k_propManufacturerId, k_aaxManufacturerId));
    keep(props->addProperty(k_propProductId, k_aaxProductId));
    keep(props->addProperty(k_propInputStem, stem));
    keep(props->addProperty(k_propOutputStem, stem));
    keep(props->addProperty(k_propCanBypass, 1));
    if (record.sideChainKind == 2) keep(props->addProperty(k_propSideChainStem, 1));
    const int32_t nativeId =
        static_cast<int32_t>(static_cast<uint32_t>(record.editionCode) + 8u * static_cast<uint32_t>(stem));
    QV_STD::debugPrint("aax NativeID %d", nativeId);
    // A process procedure, and with it a native id, is registered only for the mono and stereo
    // stems.
    if (stem == k_stemMono || stem == k_stemStereo) {
        keep(props->addProperty(k_propNativeId, nativeId));
        keep(desc->addProcessProc(stem == k_stemMono ? &qvAaxRenderMono : &qvAaxRenderStereo, props));
    }
    return r;
}

struct MeterRow
{
    const char id[5];
    const char* name;
    int32_t type;
};
constexpr MeterRow k_meters[] = {
    {"Min ", "Input", k_meterInput},   {"MinL", "LeftIn", k_meterInput},   {"MinR", "RightIn", k_meterInput},
    {"MdsO", "Output", k_meterOutput}, {"MdsL", "LeftOut", k_meterOutput}, {"MdsR", "RightOut", k_meterOutput},
};

Result describeEffect(EffectDescriptor* effect, int32_t index, const QV_PlugDefRecord& record)
{
    ComponentDescriptor* comp = effect->newComponentDescriptor();
    if (!comp) return k_errNullObject;
    Result r = k_success;
    auto keep = [&r](Result x) {
        if (r == k_success && x != k_success) r = x;
    };
    keep(effect->addName(record.name));
    QV_STD::debugPrint("AAX processCategory %d", record.categoryType);
    keep(effect->addCategory(categoryOf(record.categoryType)));

    // One component descriptor serves both stems. It is cleared before each fill so the stereo
    // pass starts without the mono entries.
    keep(comp->clear());
    keep(describeStem(k_stemMono, comp, record));
    keep(effect->addComponent(comp));
    keep(comp->clear());
    keep(describeStem(k_stemStereo, comp, record));
    keep(effect->addComponent(comp));

    // The index selects the factory whose createParameters instantiation looks up that same table
    // record when the host creates the parameters object.
    const EffectParametersFactory factory = qvAaxParametersFactory(index);
    QV_STD::debugPrint("iProcPtr %X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(factory)));
    keep(effect->setEffectParametersFactory(factory));
    QV_STD::debugPrint("Describing QV_AAX_EffectGUI_...");
    keep(effect->setEffectGUIFactory(&createAAXEffectGUI));

    for (const MeterRow& m : k_meters) {
        PropertyMap* props = effect->newPropertyMap();
        if (!props) return k_errNullObject;
        keep(props->addProperty(k_propMeterType, m.type));
        keep(props->addProperty(k_propMeterOrientation, 0));
        keep(effect->addMeterDescription(fourCC(m.id), m.name, props));
    }
    return r;
}

// Flush-to-zero and denormals-are-zero for the whole call.
class ScopedDenormalFlush
{
public:
    ScopedDenormalFlush()
    {
#ifdef QV_AAX_HAVE_MXCSR
        saved = _mm_getcsr();
        // The mask keeps every existing control bit and adds the flush-to-zero and
        // denormals-are-zero bits. The destructor restores the saved word.
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~ScopedDenormalFlush()
    {
#ifdef QV_AAX_HAVE_MXCSR
        _mm_setcsr(saved);
#endif
    }
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

private:
    unsigned int saved = 0;
};

void applyTransport(QV_ProcessBlock* pb, const Transport* t)
{
    double tempo = 120.0;
    double position = 0.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    int32_t beats = 1;
    int64_t displayTicks = 0;
    double ticksPerQuarter = 192.0;
    if (t) {
        double bpm = 0.0;
        if (t->getCurrentTempo(&bpm) == k_success) tempo = bpm;
        // The negated comparison also catches NaN. A missing tempo, one below 10 BPM, or one that
        // is not finite all fall back to 120.
        if (!(tempo >= 10.0) || !std::isfinite(tempo)) tempo = 120.0;
        uint32_t tpq = 0;
        if (t->getTicksPerQuarter(&tpq) == k_success && tpq != 0) ticksPerQuarter = static_cast<double>(tpq);
        int64_t ticks = 0;
        if (t->getCurrentTickPosition(&ticks) == k_success) position = static_cast<double>(ticks) / ticksPerQuarter;
        int64_t sample = 0;
        t->getCurrentNativeSampleLocation(&sample);
        int32_t bars = 0;
        if (t->getBarBeatPosition(&bars, &beats, &displayTicks, sample) != k_success) {
            beats = 1;
            displayTicks = 0;
        }
        int32_t num = 4, den = 4;
        if (t->getCurrentMeter(&num, &den) == k_success) {
            numerator = num;
            denominator = den;
        }
        // A zero denominator would divide by zero in the bar arithmetic below, so it is treated as
        // 1.
        if (denominator == 0) denominator = 1;
    }
    pb->tempo = tempo;
    // Bar lengths are measured in quarter notes. For example, 6/8 gives 6 × 4 / 8 = 3 quarters.
    pb->quartersPerBar = static_cast<float>(numerator) * 4.0f / static_cast<float>(denominator);
    const float intoBar = static_cast<float>(beats - 1) * 4.0f / static_cast<float>(denominator) +
                          static_cast<float>(static_cast<double>(displayTicks) / ticksPerQuarter);
    const double barStart = position - static_cast<double>(intoBar);
    setCurrentQuarter(pb, position, barStart);
}

void renderInstances(void* const* begin, void* const* end, bool stereo)
{
    // One flush scope covers every instance of the call, and the destructor restores the control
    // word however the loop ends.
    ScopedDenormalFlush flush;
    for (void* const* it = begin; it != end; ++it) {
        auto* ctx = static_cast<QV_AAX_AlgContext*>(*it);
        if (!ctx || !ctx->engine || !ctx->bufferLength) continue;
        EQ_AudioMan* engine = static_cast<EQ_AudioMan*>(*ctx->engine);
        if (!engine) continue;
        const int32_t frames = *ctx->bufferLength;
        const int32_t bypass = ctx->bypass ? *ctx->bypass : 0;

        if (ctx->midiIn) {
            if (MidiStream* in = ctx->midiIn->getNodeBuffer(); in && in->buffer) {
                for (uint32_t i = 0; i < in->bufferSize; ++i) {
                    const MidiPacket& p = in->buffer[i];
                    if (ctx->midiOut) ctx->midiOut->postMidiPacket(p); // MIDI passes through
                    // At most 4 bytes of each packet reach the engine. The packet's timestamp
                    // becomes the engine's sample offset.
                    const int32_t n = static_cast<int32_t>(p.length < 4 ? p.length : 4);
                    engine->receiveMidiBytes(p.data, n, static_cast<int32_t>(p.timestamp));
                }
            }
        }

        QV_ProcessBlock* pb = engine->getProcessBlock();
        // All channel slots are cleared first, so pointers from an earlier block cannot survive
        // when the host gives none this time.
        for (int c = 0; c < k_maxHostChannels; ++c) pb->outputs[c] = pb->inputs[c] = pb->sideChains[c] = nullptr;
        if (ctx->inputs && ctx->outputs) {
            pb->inputs[0] = ctx->inputs[0];
            // In the mono component both engine channels point at the single host channel.
            pb->inputs[1] = stereo ? ctx->inputs[1] : ctx->inputs[0];
            pb->outputs[0] = ctx->outputs[0];
            pb->outputs[1] = stereo ? ctx->outputs[1] : ctx->outputs[0];
            if (engine->getPluginInfo()->inputsDeclared > 1 && ctx->sideChain) {
                const int32_t sc = *ctx->sideChain;
                // The side-chain index must lie in 1 to k_maxHostChannels − 1 and name a present
                // input. Both side-chain slots then share that channel.
                if (sc > 0 && sc < k_maxHostChannels && ctx->inputs[sc])
                    pb->sideChains[0] = pb->sideChains[1] = ctx->inputs[sc];
            }
        }
        // A negative host buffer length becomes 0 frames.
        pb->blockSize = frames > 0 ? frames : 0;
        applyTransport(pb, ctx->transport ? ctx->transport->getTransport() : nullptr);
        // The transport is applied before this check, so an instance without outputs still has its
        // tempo and position updated.
        if (!pb->outputs[0]) continue; // nothing to render into

        // A bypassed instance runs only its bypass delays. Otherwise the delays are fed from the
        // current block before the engine processes it.
        if (bypass != 0) {
            engine->processBypassDelays();
        } else {
            engine->feedBypassDelays();
            engine->processBlock();
        }
    }
}

} // namespace

EffectParametersFactory qvAaxParametersFactory(int32_t record)
{
    // Out-of-range numbers fall back to record 0 instead of indexing outside the factory table.
    if (record < 0 || record >= k_maxRecords) {
        QV_STD::debugPrint("AAX: Invalid indexInPlugDef %d", record);
        record = 0;
    }
    return factoryAt(record, std::make_integer_sequence<int, k_maxRecords>{});
}

void qvAaxRenderMono(void* const* b, void* const* e) { renderInstances(b, e, false); }
void qvAaxRenderStereo(void* const* b, void* const* e) { renderInstances(b, e, true); }

Result GetEffectDescriptions(DescriptionCollection* collection)
{
    QV_STD::debugPrint("GetEffectDescriptions()");
    if (!collection) return k_errNullObject;
    // The records must be installed before the table is read, because the loop ends at the first
    // nameless record or at k_maxRecords.
    qvInstallPlugDefs();
    Result first = k_success;
    const QV_PlugDefRecord* table = qvPlugDefTable();
    for (int32_t i = 0; i < k_maxRecords && table[i].name; ++i) {
        EffectDescriptor* effect = collection->newDescriptor();
        Result r = effect ? describeEffect(effect, i, table[i]) : k_errNullObject;
        if (r == k_success) {
            char id[65];
            QV_STD::Snprintf(id, sizeof id, "com.tessik.%s.aax.effect.id", table[i].name);
            QV_STD::debugPrint("%d - %s", i, static_cast<const char*>(id));
            r = collection->addEffect(id, effect);
        }
        // One edition that fails is reported; the others are still described.
        if (first == k_success && r != k_success) first = r;
    }
    // Manufacturer and package data are set even when an effect failed, and the first failure is
    // still returned.
    collection->setManufacturerName("tessik");
    collection->addPackageName("QV_PACKAGE_NAME");
    collection->setPackageVersion(1);
    QV_STD::debugPrint("GetEffectDescriptions() Done!");
    return first;
}

QV_EXPORT Result ACFRegisterPlugin(DescriptionCollection* collection) { return GetEffectDescriptions(collection); }
