// The AAX effect-parameters object through the fake host: published
// parameters, automation, the engine's reports, field data, the state chunk,
// custom data and the editor link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "aax_test_support.h"
#include "engine/sampleDelay.h"
#include "host/aax/QV_AAX_EditorLinks.h"
#include "support/LogCapture.h"

using namespace aaxtest;

namespace {

// The time the parameters object reads through fakeClock. Tests advance it by one to leave the
// second in which a restored chunk counts as in song.
int64_t g_fakeNow = 1000;
int64_t fakeClock() { return g_fakeNow; }

// Installs the fake clock before each test and sets it back to null afterwards, so no later test
// sees the frozen time.
class AaxParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_fakeNow = 1000;
        QV_AAX_Parameters::setClock(&fakeClock);
    }
    void TearDown() override { QV_AAX_Parameters::setClock(nullptr); }
};

} // namespace

TEST_F(AaxParameters, BypassFirstThenPublishedParametersWithHexIdsAndSteps)
{
    // All three plug-in codes must publish the master bypass first. It is a two-step discrete
    // boolean that starts off and shows "bypass".
    for (int32_t code : {k_plugCodeQVEQ, k_plugCodeRID9, k_plugCodeDEZE}) {
        auto inst = makeInstance(code);
        qaax::EffectParameters* p = inst->effect();
        EQ_AudioMan* engine = engineOf(*inst);
        const qaax::Parameter* bypass = p->parameters().at(0);
        ASSERT_NE(bypass, nullptr);
        EXPECT_EQ(bypass->id(), "MasterBypassID");
        EXPECT_EQ(bypass->name(), "Master Bypass");
        EXPECT_EQ(bypass->numberOfSteps(), 2);
        EXPECT_EQ(bypass->stepKind(), qaax::StepKind::Discrete);
        EXPECT_FALSE(bypass->valueAsBool());
        EXPECT_EQ(bypass->valueText(), "bypass");

        // Published parameters follow from index 1 in engine order, skipping null records and
        // meters. Each id is the engine index in lowercase hex, so index 26 gives "1a".
        int32_t position = 1;
        for (int32_t i = 0; i < engine->getNumParameters(true); ++i) {
            const params_Info* r = engine->getParameterInfo(i, true);
            if (!r || paramKind(r->type) == k_meter) continue;
            const qaax::Parameter* hp = p->parameters().at(position++);
            ASSERT_NE(hp, nullptr);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(i));
            EXPECT_EQ(hp->id(), hex);
            EXPECT_EQ(readAaxParameterId(hp->id().c_str()), i);
            EXPECT_TRUE(hp->automatable());
            // Integers and parameter references get one step per whole unit of range. Floats get
            // 100 per unit, so a float on 0..2 has 200 steps.
            const bool integer = paramKind(r->type) == k_int || paramKind(r->type) == k_paramRef;
            const int32_t steps = integer ? static_cast<int32_t>(r->maxValue - r->minValue)
                                          : static_cast<int32_t>((r->maxValue - r->minValue) * 100.0f);
            EXPECT_EQ(hp->numberOfSteps(), steps) << hp->name();
            // Integer values are compared within one whole unit; floats are compared within 1e-4.
            EXPECT_NEAR(hp->realValue(), engine->getParameterValue(i, true), integer ? 1.0 : 1e-4) << hp->name();
        }
        // position now counts the bypass plus every published entry, and that must be the whole
        // list.
        EXPECT_EQ(position, p->GetNumberOfParameters());
    }
}

// Ids are lowercase hex of publishedIndex. Reading back accepts upper case and stops at the first
// non-hex character. A text with no leading hex digit, or a null pointer, reads as 0, so
// "MasterBypassID" reads the same as "0".
TEST(AaxParameterIds, HexTextsAndReadingBack)
{
    params_Info r{};
    struct Case
    {
        int32_t published;
        const char* text;
    } cases[] = {{0, "0"}, {26, "1a"}, {255, "ff"}, {4096, "1000"}};
    for (const Case& c : cases) {
        r.publishedIndex = c.published;
        EXPECT_STREQ(aaxParameterId(&r).c_str(), c.text);
        EXPECT_EQ(readAaxParameterId(c.text), c.published);
    }
    EXPECT_EQ(readAaxParameterId("1A"), 26);
    EXPECT_EQ(readAaxParameterId("1ax"), 26);
    EXPECT_EQ(readAaxParameterId("MasterBypassID"), 0);
    EXPECT_EQ(readAaxParameterId("xyz"), 0);
    EXPECT_EQ(readAaxParameterId(nullptr), 0);

    // Returned by value: threads building ids at once never see each other's.
    std::vector<std::thread> threads;
    // Four threads each build and read back 2000 ids from their own range; thread 2, for example,
    // covers 200000..201999. Any id that reads back wrong adds to the count.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                const int32_t n = t * 100000 + i;
                const QV_AAX_IdText id = aaxParameterIdOf(n);
                if (readAaxParameterId(id.c_str()) != n) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(AaxParameters, HostAutomationReachesTheEngineAndCountsAgainstTheChunk)
{
    auto inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    const params_Info* r = engine->getParameterInfo(0, true);
    ASSERT_NE(r, nullptr);
    ASSERT_GT(r->maxValue, r->minValue);
    const QV_AAX_IdText id = aaxParameterId(r);

    // Automating at 0.75 must set the engine to min + 0.75 * (max - min). It counts one change and
    // raises the change counter by one.
    const int32_t counter = p->changeCounter();
    ASSERT_EQ(inst->automate(id.c_str(), 0.75), qaax::k_success);
    const float want = r->minValue + (r->maxValue - r->minValue) * 0.75f;
    // The tolerance is relative plus a small absolute part, so a target near zero still compares.
    EXPECT_NEAR(engine->getParameterValue(0, true), want, std::fabs(want) * 1e-5f + 1e-5f);
    EXPECT_EQ(p->getChangeCount(), 1);
    EXPECT_EQ(p->changeCounter(), counter + 1);

    // An unknown id returns the invalid-id error and leaves the change count at 1.
    EXPECT_EQ(inst->automate("nothing", 0.5), qaax::k_errInvalidParameterId);
    EXPECT_EQ(p->getChangeCount(), 1);
}

TEST_F(AaxParameters, EngineChangesReachTheHostParameters)
{
    auto inst = makeInstance(k_plugCodeQVEQ);
    EQ_AudioMan* engine = engineOf(*inst);
    QV_AAX_Parameters* p = paramsOf(*inst);
    const params_Info* fl = nullptr;
    const params_Info* in = nullptr;
    for (int32_t i = 0; i < engine->getNumParameters(true); ++i) {
        const params_Info* r = engine->getParameterInfo(i, true);
        // Only records with a real range qualify. The integer needs a span of at least 2, so min +
        // 1 lies strictly inside it.
        if (!r || !(r->maxValue > r->minValue)) continue;
        if (!fl && paramKind(r->type) == k_float) fl = r;
        if (!in && paramKind(r->type) == k_int && r->maxValue - r->minValue >= 2) in = r;
    }
    ASSERT_NE(fl, nullptr);
    ASSERT_NE(in, nullptr);
    // A state text that changes them reports through the engine callback
    // (kind 1); the host parameters follow.
    engine->setParameter(fl->ParamID, fl->minValue + (fl->maxValue - fl->minValue) * 0.25f, false);
    engine->setParameter(in->ParamID, in->minValue + 1.0f, false);
    // Pulls the engine-side changes into the host parameters. The fake host records each shown id,
    // and the integer must appear exactly once.
    p->UpdateParametersInHost();
    const qaax::Parameter* hf = p->parameters().find(aaxParameterId(fl).c_str());
    const qaax::Parameter* hi = p->parameters().find(aaxParameterId(in).c_str());
    EXPECT_NEAR(hf->realValue(), engine->getParameterValue(fl->ParamID, false), 1e-4);
    EXPECT_EQ(hi->valueAsInt32(), static_cast<int32_t>(in->minValue) + 1);
    EXPECT_EQ(inst->shown.count(hi->id()), 1u);
}

TEST_F(AaxParameters, LatencyIsReportedAndDelayLinesHaveGuards)
{
    auto inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    // The host receives the engine's reported latency.
    EXPECT_EQ(inst->latency.load(), engineOf(*inst)->getPluginInfo()->reportedLatency);
    for (int32_t i = 0; i < k_numDelayLines; ++i) {
        sampleDelay* d = p->getDelayLine(i);
        // Only the first two delay lines exist. Each has 4096 samples with mask 4095, one below
        // that power of two, and a length equal to the latency.
        if (i >= 2) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->guardsIntact());
        EXPECT_EQ(d->size, 4096);
        EXPECT_EQ(d->mask, 4095);
        EXPECT_EQ(d->getLength(), inst->latency.load());
    }
}

TEST_F(AaxParameters, FieldDataEngineAddressRateAndTheDelayLineOddity)
{
    qv_test::LogCapture log;
    auto inst = makeInstance(k_plugCodeQVEQ);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    // The host reset both private fields when it built the context.
    void** slots = inst->contextSlots();
    EXPECT_EQ(*static_cast<QV_AudioMan**>(slots[k_fieldEngine]), engine);
    EXPECT_EQ(engine->getProcessBlock()->sampleRateD, 48000.0);

    uint64_t words[3] = {};
    // 20 bytes hold two whole 8-byte words, so both receive the engine address and the partial
    // third word stays zero.
    EXPECT_EQ(p->ResetFieldData(k_fieldEngine, words, 20), qaax::k_success); // two whole words
    EXPECT_EQ(words[0], reinterpret_cast<uint64_t>(static_cast<QV_AudioMan*>(engine)));
    EXPECT_EQ(words[1], words[0]);
    EXPECT_EQ(words[2], 0u);

    // Without a rate from the host the engine keeps its own.
    inst->giveSampleRate = false;
    EXPECT_EQ(p->ResetFieldData(k_fieldEngine, words, 8), qaax::k_success);
    EXPECT_EQ(engine->getProcessBlock()->sampleRateD, 48000.0);

    // Field 10 is filled with the 16 delay-line pointers and still answers
    // the invalid-field error.
    sampleDelay* lines[16];
    // Filling with 0xab would expose any slot left unwritten. The call writes the first two delay
    // lines and nulls for the other fourteen, yet still returns the invalid-field error and logs
    // the field-index check.
    std::memset(lines, 0xab, sizeof lines);
    EXPECT_EQ(p->ResetFieldData(k_fieldBypassDelays, lines, sizeof lines), qaax::k_errInvalidFieldIndex);
    EXPECT_EQ(lines[0], p->getDelayLine(0));
    EXPECT_EQ(lines[1], p->getDelayLine(1));
    EXPECT_NE(lines[0], nullptr);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(lines[i], nullptr);
    EXPECT_TRUE(log.has("inFieldIndex == eAlgFieldID_BypassDelays"));
    // Any other field index is refused.
    EXPECT_EQ(p->ResetFieldData(3, words, 8), qaax::k_errInvalidFieldIndex);
}

TEST_F(AaxParameters, ChunkRoundTripHeaderAndInSong)
{
    auto inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    // There is one chunk, at index 0, so index 1 is an invalid chunk index.
    EXPECT_EQ(p->GetNumberOfChunks(), 1);
    int32_t id = 0;
    EXPECT_EQ(p->GetChunkIDFromIndex(1, &id), qaax::k_errInvalidChunkIndex);

    const params_Info* r = engine->getParameterInfo(0, true);
    inst->automate(aaxParameterId(r).c_str(), 0.8);
    const float saved = engine->getParameterValue(0, true);

    qaax::Chunk header{};
    std::vector<char> data;
    // saveChunk runs the size query and then GetChunk. The header size must match what
    // GetChunkSize announced, with version 1, the product and plug-in codes and the chunk id. The
    // data holds the state text with its "#QV=" marker. Right after a save the chunk is expected
    // not to count as current.
    ASSERT_EQ(inst->saveChunk(header, data), qaax::k_success);
    uint32_t announced = 0;
    p->GetChunkSize(k_aaxChunkId, &announced);
    EXPECT_EQ(static_cast<uint32_t>(header.size), announced);
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.manufacturerId, qaax::fourCC("Tksw"));
    EXPECT_EQ(header.productId, qaax::fourCC("QVEQ"));
    EXPECT_EQ(header.pluginId, k_plugCodeRID9);
    EXPECT_EQ(header.chunkId, k_aaxChunkId);
    EXPECT_NE(std::string(data.begin(), data.end()).find("#QV="), std::string::npos);
    EXPECT_FALSE(inst->chunkIsCurrent());

    // Restored within the creation second: in song.
    inst->automate(aaxParameterId(r).c_str(), 0.1);
    ASSERT_EQ(inst->restoreChunk(data), qaax::k_success);
    EXPECT_TRUE(engine->getPluginInfo()->inSong);
    EXPECT_FLOAT_EQ(engine->getParameterValue(0, true), saved);
    EXPECT_NEAR(p->parameters().find(aaxParameterId(r).c_str())->normalizedValue(), 0.8, 1e-3);
    EXPECT_TRUE(inst->chunkIsCurrent());

    // The master bypass does not make the chunk stale; other automation does.
    inst->automate(p->getMasterBypassId(), 1.0);
    EXPECT_TRUE(inst->chunkIsCurrent());
    inst->automate(aaxParameterId(r).c_str(), 0.3);
    EXPECT_FALSE(inst->chunkIsCurrent());

    // A second later: not in song.
    engine->getPluginInfo()->inSong = false;
    g_fakeNow += 1;
    ASSERT_EQ(inst->restoreChunk(data), qaax::k_success);
    EXPECT_FALSE(engine->getPluginInfo()->inSong);
    EXPECT_TRUE(inst->chunkIsCurrent());

    // Other chunk ids: nothing done, nothing written.
    qaax::Chunk other{};
    other.chunkId = qaax::fourCC("abcd");
    bool equal = false;
    EXPECT_EQ(p->CompareActiveChunk(&other, &equal), qaax::k_success);
    EXPECT_FALSE(equal);
    uint32_t size = 99;
    EXPECT_EQ(p->GetChunkSize(qaax::fourCC("abcd"), &size), qaax::k_success);
    EXPECT_EQ(size, 0u);
}

TEST_F(AaxParameters, ShortOversizedOrUnpreparedChunksKeepTheState)
{
    qv_test::LogCapture log;
    auto inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    const params_Info* r = engine->getParameterInfo(0, true);
    inst->automate(aaxParameterId(r).c_str(), 0.2);
    qaax::Chunk header{};
    std::vector<char> data;
    ASSERT_EQ(inst->saveChunk(header, data), qaax::k_success);
    inst->automate(aaxParameterId(r).c_str(), 0.9);
    const float current = engine->getParameterValue(0, true);

    // Size field beyond the held bytes, zero, negative: refused.
    for (int32_t sizeField : {static_cast<int32_t>(data.size()) + 1, 0, -5, k_aaxMaxStateSize + 1}) {
        EXPECT_EQ(inst->restoreChunk(data, sizeField), qaax::k_errIncorrectSize);
        EXPECT_EQ(engine->getParameterValue(0, true), current);
    }
    // A text without terminator is read safely: only the size counts.
    std::vector<char> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    EXPECT_EQ(inst->restoreChunk(cut), qaax::k_success);

    // GetChunk into less room than announced: refused, nothing overrun.
    uint32_t size = 0;
    p->GetChunkSize(k_aaxChunkId, &size);
    std::vector<char> small(size + 8, 'x');
    qaax::Chunk c{};
    // Room one byte short of the announced size is refused, and byte size - 1 keeps its 'x' fill.
    c.capacity = size - 1;
    c.data = small.data();
    EXPECT_EQ(p->GetChunk(k_aaxChunkId, &c), qaax::k_errIncorrectSize);
    EXPECT_EQ(small[size - 1], 'x');

    // GetChunk without GetChunkSize: an empty chunk.
    auto fresh = makeInstance(k_plugCodeRID9);
    std::vector<char> room(64, 'x');
    qaax::Chunk e{};
    e.capacity = 64;
    e.data = room.data();
    EXPECT_EQ(fresh->effect()->GetChunk(k_aaxChunkId, &e), qaax::k_success);
    EXPECT_EQ(e.size, 0);
}

TEST_F(AaxParameters, FlagRefreshMakesEveryHostParameterReReadTheEngine)
{
    auto inst = makeInstance(k_plugCodeQVEQ);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    params_Info* r = engine->getParameterInfo(0, true);
    params_Info* other = engine->getParameterInfo(1, true);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(other, nullptr);
    // Change another parameter behind the host's back.
    engine->setParameter(other->ParamID, other->minValue + (other->maxValue - other->minValue) * 0.5f, false);
    const qaax::Parameter* ho = p->parameters().find(aaxParameterId(other).c_str());
    const double before = ho->normalizedValue();
    // The refresh hint is set on r only for this one automation. It makes the host re-read every
    // parameter from the engine, so other's changed value shows up. The flags are put back
    // afterwards so the record is left as found.
    const uint32_t flags = r->flags;
    r->flags |= k_editorRefreshHint;
    inst->automate(aaxParameterId(r).c_str(), 0.5);
    r->flags = flags;
    EXPECT_NE(ho->normalizedValue(), before);
    EXPECT_NEAR(ho->realValue(), engine->getParameterValue(other->ParamID, false), 1e-3);
}

// ---------------------------------------------------------------------------
// Custom data

TEST_F(AaxParameters, CustomDataBlocksAndTheirSizes)
{
    qv_test::LogCapture log;
    auto inst = makeInstance(k_plugCodeDEZE);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    const int32_t numParams = engine->getNumParameters(false);

    // The size query takes the requested id in the word and overwrites it with the size, always
    // writing 4 bytes.
    auto sizeOf = [&](int32_t id) {
        int32_t word = id;
        uint32_t written = 0;
        EXPECT_EQ(p->GetCustomData(k_PropertySize, 4, &word, &written), qaax::k_success);
        EXPECT_EQ(written, 4u);
        return word;
    };
    // The parameter-info list grows per engine parameter and the module list per module. The
    // value-text block and process description have fixed sizes, and the editor link reports 0.
    EXPECT_EQ(sizeOf(k_ParamInfoList), numParams * 116);
    EXPECT_EQ(sizeOf(k_ModuleList), engine->getNumModules() * 40);
    EXPECT_EQ(sizeOf(k_ValueText), 40);
    EXPECT_EQ(sizeOf(k_ProcessDescription), 836);
    EXPECT_EQ(sizeOf(k_EditorLink), 0);

    std::vector<params_Info> infos(static_cast<size_t>(numParams));
    uint32_t written = 0;
    // The list copies the engine's records byte for byte, which record 3 checks.
    ASSERT_EQ(p->GetCustomData(k_ParamInfoList, numParams * 116, infos.data(), &written), qaax::k_success);
    EXPECT_EQ(written, static_cast<uint32_t>(numParams * 116));
    EXPECT_EQ(std::memcmp(&infos[3], engine->getParameterInfo(3, false), sizeof(params_Info)), 0);

    QV_PluginInfo info{};
    ASSERT_EQ(p->GetCustomData(k_ProcessDescription, sizeof info, &info, &written), qaax::k_success);
    EXPECT_STREQ(info.pluginName, engine->getPluginInfo()->pluginName);

    // State: only after its size query.
    std::vector<char> text(1 << 20);
    // Before any size query, k_State succeeds but writes nothing and logs why.
    ASSERT_EQ(p->GetCustomData(k_State, static_cast<uint32_t>(text.size()), text.data(), &written), qaax::k_success);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(log.has("can not get k_State prior to size query"));
    const int32_t stateSize = sizeOf(k_State);
    ASSERT_GT(stateSize, 0);
    // A chunk size query in between reuses the engine's buffer; the text stays.
    uint32_t chunkSize = 0;
    p->GetChunkSize(k_aaxChunkId, &chunkSize);
    // After the size query, the full state text is written even though GetChunkSize ran in
    // between; written equals the size reported by that query.
    ASSERT_EQ(p->GetCustomData(k_State, static_cast<uint32_t>(text.size()), text.data(), &written), qaax::k_success);
    EXPECT_EQ(written, static_cast<uint32_t>(stateSize));
    EXPECT_EQ(std::string(text.data(), 4), "#QV=");

    // A parameter value, and setting one as the editor does.
    const params_Info* plain = findRecord(engine, [](const params_Info& r) {
        return paramKind(r.type) == k_float && !(r.flags & k_automatable) && r.maxValue > r.minValue;
    });
    ASSERT_NE(plain, nullptr);
    const float v = plain->minValue + (plain->maxValue - plain->minValue) * 0.5f;
    ASSERT_EQ(p->SetCustomData(plain->ParamID, 4, &v), qaax::k_success);
    float back = 0.0f;
    ASSERT_EQ(p->GetCustomData(plain->ParamID, 4, &back, &written), qaax::k_success);
    EXPECT_EQ(written, 4u);
    EXPECT_FLOAT_EQ(back, engine->getParameterValue(plain->ParamID, false));

    // Unknown ids: nothing written.
    char junk[8] = {};
    // An unknown id still returns success but writes 0 bytes.
    EXPECT_EQ(p->GetCustomData(1000077, 8, junk, &written), qaax::k_success);
    EXPECT_EQ(written, 0u);
}

TEST_F(AaxParameters, UndersizedBuffersAreRefusedNeverOverrun)
{
    auto inst = makeInstance(k_plugCodeQVEQ);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    const int32_t numParams = engine->getNumParameters(false);
    // A complex record whose maxValue, at least 8, is its block size in bytes.
    const params_Info* complex =
        findRecord(engine, [](const params_Info& r) { return paramKind(r.type) == k_complex && r.maxValue >= 8.0f; });
    ASSERT_NE(complex, nullptr);
    // The size query gives the state size and also prepares the state text that the k_State case
    // then fetches.
    int32_t probe = k_State;
    uint32_t w = 0;
    p->GetCustomData(k_PropertySize, 4, &probe, &w);
    const int32_t stateSize = probe;
    const int32_t complexSize = static_cast<int32_t>(complex->maxValue);

    // need is each request's exact size. One byte less must return incorrect-size, reset written
    // from 123 to 0 and change no byte from need - 1 on. Exactly need must succeed and report need
    // written.
    struct Case
    {
        int32_t id;
        int32_t need;
    } cases[] = {{k_PropertySize, 4},
                 {k_ParamInfoList, numParams * 116},
                 {k_ModuleList, engine->getNumModules() * 40},
                 {k_ValueText, 40},
                 {k_ProcessDescription, 836},
                 {k_State, stateSize},
                 {complex->ParamID, complexSize},
                 {0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<uint8_t> buffer(static_cast<size_t>(c.need) + 16, 0xee);
        size_t untouchedFrom = static_cast<size_t>(c.need - 1);
        // For the size query the first word is the request. It is zeroed to ask about parameter 0
        // and must stay zero when refused, so the check starts at byte 0.
        if (c.id == k_PropertySize) {
            std::memset(buffer.data(), 0, 4); // asks for the size of parameter 0
            untouchedFrom = 0;
        }
        uint32_t written = 123;
        EXPECT_EQ(p->GetCustomData(c.id, static_cast<uint32_t>(c.need - 1), buffer.data(), &written),
                  qaax::k_errIncorrectSize);
        EXPECT_EQ(written, 0u);
        for (size_t i = untouchedFrom; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < 4 && c.id == k_PropertySize ? 0 : 0xee) << i;
        EXPECT_EQ(p->GetCustomData(c.id, static_cast<uint32_t>(c.need), buffer.data(), &written), qaax::k_success);
        EXPECT_EQ(written, static_cast<uint32_t>(c.need));
    }
    // Sets: a float needs 4 bytes, a complex block its whole size, the link 8.
    const float v = 0.5f;
    std::vector<char> block(static_cast<size_t>(complexSize), 0);
    const uint64_t token = 5;
    EXPECT_EQ(p->SetCustomData(0, 3, &v), qaax::k_errIncorrectSize);
    EXPECT_EQ(p->SetCustomData(complex->ParamID, static_cast<uint32_t>(complexSize - 1), block.data()),
              qaax::k_errIncorrectSize);
    EXPECT_EQ(p->SetCustomData(k_EditorLink, 4, &token), qaax::k_errIncorrectSize);
    EXPECT_EQ(p->SetCustomData(k_State, 0, "x"), qaax::k_errIncorrectSize);
    EXPECT_EQ(p->GetCustomData(0, 4, nullptr, &w), qaax::k_errNullObject);
}

TEST_F(AaxParameters, ValueTextsOfIntegerParameters)
{
    auto inst = makeInstance(k_plugCodeDEZE);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    const char* names = nullptr;
    // named is an integer with more than one value name. plain is an integer with no names and a
    // maximum of at least 4. fl is any float.
    const params_Info* named = findRecord(engine, [&](const params_Info& r) {
        return paramKind(r.type) == k_int && engine->getParameterValueNames(r.ParamID, &names, false) > 1;
    });
    const params_Info* plain = findRecord(engine, [&](const params_Info& r) {
        const char* n = nullptr;
        return paramKind(r.type) == k_int && engine->getParameterValueNames(r.ParamID, &n, false) == 0 &&
               r.maxValue >= 4.0f;
    });
    const params_Info* fl = findRecord(engine, [](const params_Info& r) { return paramKind(r.type) == k_float; });
    ASSERT_NE(named, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(fl, nullptr);
    engine->getParameterValueNames(named->ParamID, &names, false);

    // text asks for the text of a value and returns what came back. Every call reports 40 bytes
    // written, even when the text is left as it was.
    auto text = [&](const params_Info* r, float value) {
        QV_AAX_ValueTextBlock b{};
        b.paramID = r->ParamID;
        b.value = value;
        std::strcpy(b.text, "untouched");
        uint32_t written = 0;
        EXPECT_EQ(p->GetCustomData(k_ValueText, sizeof b, &b, &written), qaax::k_success);
        EXPECT_EQ(written, 40u);
        return std::string(b.text);
    };
    // min + 1 is expected to pick the second name, read from 32 bytes into the names block for at
    // most 31 characters.
    EXPECT_EQ(text(named, named->minValue + 1.0f), std::string(names + 32, strnlen(names + 32, 31)));
    // An unnamed integer truncates 3.7 to "3". A float gets no text, so "untouched" survives.
    EXPECT_EQ(text(plain, 3.7f), "3");
    EXPECT_EQ(text(fl, 0.5f), "untouched");
}

TEST_F(AaxParameters, ComplexParameterDataRoundTrip)
{
    auto inst = makeInstance(k_plugCodeQVEQ);
    QV_AAX_Parameters* p = paramsOf(*inst);
    EQ_AudioMan* engine = engineOf(*inst);
    const params_Info* file = engine->findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    // The complex block's size is its maxValue. The whole block is set, then read back into a
    // buffer filled with 'x'.
    const uint32_t size = static_cast<uint32_t>(file->maxValue);
    std::vector<char> block(size, 0);
    std::strcpy(block.data(), "Warm Pad.h2p");
    ASSERT_EQ(p->SetCustomData(file->ParamID, size, block.data()), qaax::k_success);
    std::vector<char> back(size, 'x');
    uint32_t written = 0;
    ASSERT_EQ(p->GetCustomData(file->ParamID, size, back.data(), &written), qaax::k_success);
    EXPECT_EQ(written, size);
    EXPECT_STREQ(back.data(), "Warm Pad.h2p");
}

// ---------------------------------------------------------------------------
// The editor link

namespace {

// Records each parameter change as an id and value pair and counts program changes.
struct RecordingSink : QV_AAX_EditorSink
{
    std::vector<std::pair<int32_t, float>> values;
    int32_t programs = 0;
    void engineParameterChanged(int32_t id, float v) override { values.emplace_back(id, v); }
    void engineProgramChanged() override { ++programs; }
};

} // namespace

TEST_F(AaxParameters, EditorLinkGoesThroughTheRegistryOfItsOwnInstance)
{
    auto a = makeInstance(k_plugCodeQVEQ);
    auto b = makeInstance(k_plugCodeQVEQ);
    QV_AAX_Parameters* pa = paramsOf(*a);
    RecordingSink sink;
    // add registers the sink for pa and returns a token. SetCustomData accepts the link only when
    // the token is registered for that same effect.
    const uint64_t token = QV_AAX_EditorLinks::add(pa, &sink);
    // Another instance refuses a token that is not its own; an unknown one too.
    EXPECT_EQ(paramsOf(*b)->SetCustomData(k_EditorLink, 8, &token), qaax::k_errNullObject);
    const uint64_t bogus = token + 1000;
    EXPECT_EQ(pa->SetCustomData(k_EditorLink, 8, &bogus), qaax::k_errNullObject);
    ASSERT_EQ(pa->SetCustomData(k_EditorLink, 8, &token), qaax::k_success);
    EXPECT_EQ(pa->getEditorLink(), token);

    // A change of a parameter without published index reaches the editor.
    EQ_AudioMan* engine = engineOf(*a);
    const params_Info* hidden = findRecord(engine, [](const params_Info& r) {
        return r.publishedIndex < 0 && paramKind(r.type) == k_float && r.maxValue > r.minValue;
    });
    ASSERT_NE(hidden, nullptr);
    engine->getParaMan();
    // A change to a parameter with no published index is delivered to the linked sink once; a
    // program change adds one to programs.
    engine->callHost(k_hostParameterChanged, hidden->ParamID);
    ASSERT_EQ(sink.values.size(), 1u);
    EXPECT_EQ(sink.values[0].first, hidden->ParamID);
    engine->callHost(k_hostProgramChanged, 0);
    EXPECT_EQ(sink.programs, 1);

    // Removed from the registry (the editor is going): nothing more arrives,
    // even though the effect still holds the token.
    QV_AAX_EditorLinks::remove(token);
    engine->callHost(k_hostParameterChanged, hidden->ParamID);
    EXPECT_EQ(sink.values.size(), 1u);
    // Unlinking with null.
    EXPECT_EQ(pa->SetCustomData(k_EditorLink, 0, nullptr), qaax::k_success);
    EXPECT_EQ(pa->getEditorLink(), 0u);
}

TEST(AaxEditorLinksConcurrency, RemovalWaitsForARunningDelivery)
{
    int effect = 0;
    struct SlowSink : QV_AAX_EditorSink
    {
        std::atomic<bool> inside{false}, alive{true};
        std::atomic<int> afterDeath{0};
        void engineParameterChanged(int32_t, float) override
        {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (!alive) ++afterDeath;
        }
        void engineProgramChanged() override {}
    } sink;
    const uint64_t token = QV_AAX_EditorLinks::add(&effect, &sink);
    // The thread enters a delivery through with() and sleeps inside it. remove must block until
    // that delivery returns, so alive turns false only afterwards and afterDeath stays 0. After
    // removal, with() returns false without calling.
    std::thread t([&] {
        QV_AAX_EditorLinks::with(token, &effect, [](QV_AAX_EditorSink* s) { s->engineParameterChanged(0, 0); });
    });
    while (!sink.inside) std::this_thread::yield();
    QV_AAX_EditorLinks::remove(token);
    sink.alive = false;
    t.join();
    EXPECT_EQ(sink.afterDeath.load(), 0);
    EXPECT_FALSE(QV_AAX_EditorLinks::with(token, &effect, [](QV_AAX_EditorSink*) {}));
}

TEST_F(AaxParameters, UninitializeFreesEngineAndDelayLines)
{
    qv_test::LogCapture log;
    auto inst = makeInstance(k_plugCodeRID9);
    QV_AAX_Parameters* p = paramsOf(*inst);
    // Uninitialize releases the engine, the delay lines and the parameter list, and logs the call.
    EXPECT_EQ(p->Uninitialize(), qaax::k_success);
    EXPECT_EQ(p->getAudioMan(), nullptr);
    EXPECT_EQ(p->getDelayLine(0), nullptr);
    EXPECT_EQ(p->GetNumberOfParameters(), 0);
    EXPECT_TRUE(log.has("QV_AAX_Parameters::Uninitialize  3 "));
    // Requests after the end change nothing and do not crash.
    uint32_t written = 1;
    int32_t word = k_State;
    // After uninitialize, the size query for the state answers 0, and fetching the state writes
    // nothing.
    EXPECT_EQ(p->GetCustomData(k_PropertySize, 4, &word, &written), qaax::k_success);
    EXPECT_EQ(word, 0); // nothing to fetch
    char text[16];
    EXPECT_EQ(p->GetCustomData(k_State, sizeof text, text, &written), qaax::k_success);
    EXPECT_EQ(written, 0u);
}
