// What stored presets and host states of the three editions rely on: the
// default state text of each edition, pinned byte for byte (its saved names
// and values), and a save -> load -> save round trip over random settings
// that must give the same text, the same values and the same sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"
#include "params/QV_ParaMan.h"
#include "script/QVM_Machine.h"

namespace {

struct EditionCase
{
    int32_t code;
    const char* name;
};

const EditionCase k_editions[] = {
    {EQ_AudioMan::k_codeQVEQ, "QVEQ"},
    {EQ_AudioMan::k_codeRID9, "RID9"},
    {EQ_AudioMan::k_codeDEZE, "DEZE"},
};

constexpr int32_t k_block = 256;
constexpr double k_rate = 48000.0;

struct Engine
{
    explicit Engine(int32_t code) : engine(code)
    {
        engine.setHostName("TestHost");
        engine.setApiName("VST3");
        engine.initialize();
        qvSetSampleRate(engine.getProcessBlock(), k_rate);
        engine.reset();
    }
    QV_ParaMan* pm() { return engine.getParaMan(); }
    std::string state()
    {
        int32_t size = 0;
        const char* s = engine.getStateInfo(&size, 1, nullptr);
        return s ? std::string(s, static_cast<size_t>(size)) : std::string();
    }
    void load(const std::string& text) { engine.setStateInfo(text.data(), static_cast<int32_t>(text.size()), 1); }

    // Renders a few blocks of a fixed test signal, with two notes for the
    // instrument; returns both channels.
    std::vector<float> render(int32_t blocks)
    {
        QV_ProcessBlock* pb = engine.getProcessBlock();
        QVM_RandomSetState(0x12345678u, 0x9abcdef0u); // the voices' process-wide random draws
        std::vector<float> inL(k_block), inR(k_block), outL(k_block), outR(k_block), all;
        double quarter = 0.0;
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < k_block; ++i) {
                const double t = (b * k_block + i) / k_rate;
                inL[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220 * t));
                inR[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1375 * t));
            }
            pb->blockSize = k_block;
            pb->tempo = 120.0;
            pb->quartersPerBar = 4.0f;
            setCurrentQuarter(pb, quarter, std::floor(quarter / 4.0) * 4.0);
            for (int c = 0; c < 16; ++c) pb->inputs[c] = pb->outputs[c] = pb->sideChains[c] = nullptr;
            pb->inputs[0] = inL.data();
            pb->inputs[1] = inR.data();
            pb->outputs[0] = outL.data();
            pb->outputs[1] = outR.data();
            if (b == 0) {
                const uint8_t on1[3] = {0x90, 60, 100}, on2[3] = {0x90, 67, 80};
                engine.receiveMidiBytes(on1, 3, 0);
                engine.receiveMidiBytes(on2, 3, 100);
            }
            engine.processBlock();
            quarter += k_block / k_rate * 2.0;
            all.insert(all.end(), outL.begin(), outL.end());
            all.insert(all.end(), outR.begin(), outR.end());
        }
        return all;
    }

    EQ_AudioMan engine;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parameters a round trip may set: what the text saves as a number, apart
// from the manager's own (patch format, selection and the like change what
// the text holds) and references.
bool randomised(const QV_ParaMan& pm, const params_Info& p, int32_t coreModule)
{
    const int32_t kind = paramKind(p.type);
    if (kind != k_int && kind != k_float && kind != k_floatTable) return false;
    if (p.flags & (k_control | k_displayOnly | k_locked)) return false;
    (void)pm;
    return p.moduleID != coreModule;
}

} // namespace

// A fresh engine's state text, as stored presets expect the names and
// default values; a missing fixture is written for review.
TEST(EditionState, DefaultStateTextIsPinned)
{
    for (const EditionCase& e : k_editions) {
        Engine engine(e.code);
        const std::string text = engine.state();
        ASSERT_FALSE(text.empty()) << e.name;
        const std::string path = std::string(QV_FIXTURES_DIR) + "/state/default_" + e.name + ".h2p";
        if (!std::filesystem::exists(path)) {
            std::ofstream(path, std::ios::binary) << text;
            ADD_FAILURE() << "wrote " << path << ": check it by eye and run again";
            continue;
        }
        EXPECT_EQ(text, readFile(path)) << e.name << ": the default state differs from " << path;
    }
}

// The cable texts: kept through a save and load, and cleared by a preset or
// a host state saved before they existed (no text: no chains).
TEST(EditionState, CableTextsRoundTripAndOlderStatesClearThem)
{
    for (const EditionCase& e : k_editions) {
        SCOPED_TRACE(e.name);
        const std::string older = readFile(std::string(QV_FIXTURES_DIR) + "/state/older/default_" + e.name + ".h2p");
        ASSERT_FALSE(older.empty());
        for (const int32_t mode : {0, 1}) {
            Engine engine(e.code);
            params_Info* sequence = engine.engine.findParameter("Wire", "WSeq");
            params_Info* colours = engine.engine.findParameter("Wire", "WCol");
            ASSERT_NE(sequence, nullptr);
            ASSERT_NE(colours, nullptr);
            // The last two parameters, hidden from automation: no earlier
            // parameter moved, and no published index.
            EXPECT_EQ(sequence->ParamID, engine.engine.getNumParameters(false) - 2);
            EXPECT_EQ(colours->ParamID, engine.engine.getNumParameters(false) - 1);
            for (const params_Info* p : {sequence, colours}) {
                EXPECT_FALSE(p->flags & k_automatable);
                EXPECT_EQ(p->publishedIndex, -1);
            }
            const auto text = [&](const params_Info* p) {
                return std::string(static_cast<const char*>(engine.engine.getModuleParameterData(p->ParamID)));
            };
            const char chain[] = "ab1>Xy9:", map[] = "Xy9>0:ab1>3";
            engine.engine.setParameterValueComplex(sequence->ParamID, chain, int32_t(sizeof chain));
            engine.engine.setParameterValueComplex(colours->ParamID, map, int32_t(sizeof map));
            Engine copy(e.code);
            copy.load(engine.state());
            EXPECT_EQ(copy.state(), engine.state());
            engine.engine.setStateInfo(older.data(), int32_t(older.size()), mode);
            EXPECT_EQ(text(sequence), "") << "mode " << mode;
            EXPECT_EQ(text(colours), "") << "mode " << mode;
        }
    }
}

TEST(EditionState, RandomSettingsSurviveSaveLoadSave)
{
    for (const EditionCase& e : k_editions) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(e.name) + " seed " + std::to_string(seed));
            Engine original(e.code);
            QV_ParaMan* pm = original.pm();
            const int32_t coreModule = pm->getModuleIndex();
            std::mt19937 random(seed * 7919u + static_cast<uint32_t>(e.code));
            for (int32_t id = 0; id < pm->getNumParams(); ++id) {
                const params_Info& p = *pm->getParamInfo(id);
                if (!randomised(*pm, p, coreModule) || random() % 3 == 0) continue;
                std::uniform_real_distribution<float> range(p.minValue, p.maxValue);
                float v = range(random);
                if (paramKind(p.type) == k_int) {
                    v = std::round(v);
                } else {
                    // The text keeps two decimals: take the value it reads back.
                    char digits[64];
                    QV_STD::Snprintf(digits, sizeof digits, "%.2f", static_cast<double>(v));
                    QV_STD::parseFloat(digits, &v);
                }
                pm->setParameter(id, v, static_cast<float>(k_rate), true);
            }
            const std::string first = original.state();
            original.load(first); // the same start for rendering: no ramps, modules reset

            Engine reloaded(e.code);
            reloaded.load(first);
            EXPECT_EQ(reloaded.state(), first);
            for (int32_t id = 0; id < pm->getNumParams(); ++id) {
                const params_Info& p = *pm->getParamInfo(id);
                const int32_t kind = paramKind(p.type);
                if (kind == k_meter || kind == k_complex || (p.flags & (k_control | k_displayOnly))) continue;
                EXPECT_EQ(reloaded.pm()->getParameterValue(id, false), pm->getParameterValue(id, false))
                    << p.name << " of module " << p.moduleID;
            }
            const std::vector<float> a = original.render(40), b = reloaded.render(40);
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
            float peak = 0.0f;
            for (float x : b) peak = std::max(peak, std::fabs(x));
            EXPECT_GT(peak, 0.0f) << "the rendered output is silent";
        }
    }
}
