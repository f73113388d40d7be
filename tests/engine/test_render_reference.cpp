// Guards the sound of the three editions against silent change: each edition
// renders two seconds of a fixed input (the effects: the sweep-and-noise test
// signal; the instrument: a fixed note pattern) and the result is compared with
// a render stored from a known-good build. The effects must stay bit-identical
// (a hash of the output bits); the instrument within 1e-6 (a decimated float
// copy of its output).
//
// QV_WRITE_REFERENCE=1 rewrites the stored files instead of comparing; do that
// only for a change of sound that is meant and explained.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "editions/EQ_AudioMan.h"
#include "engine/QV_VoiceCircuitMin.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

namespace {

constexpr int k_rate = 48000;
constexpr int k_frames = 2 * k_rate;
// Every n-th frame of the instrument's output is kept in its reference.
constexpr int k_decimate = 16;

bool writing() { return std::getenv("QV_WRITE_REFERENCE") != nullptr; }

std::string fixturePath(const char* name) { return std::string(QV_FIXTURES_DIR) + "/render/" + name; }

// The same signal the render command ships as its test file: a logarithmic sine
// sweep on the left, pink-ish noise on the right, both at -12 dBFS.
void testSignal(std::vector<float>& left, std::vector<float>& right)
{
    left.assign(k_frames, 0.0f);
    right.assign(k_frames, 0.0f);
    const double amp = std::pow(10.0, -12.0 / 20.0);
    const double f0 = 40.0, f1 = 16000.0, T = double(k_frames) / k_rate;
    const double k = std::log(f1 / f0);
    uint32_t seed = 22222u;
    double b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < k_frames; ++i) {
        const double t = double(i) / k_rate;
        left[size_t(i)] = float(amp * std::sin(2.0 * M_PI * f0 * T / k * (std::exp(t / T * k) - 1.0)));
        seed = seed * 1664525u + 1013904223u;
        const double white = (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        right[size_t(i)] = float(amp * 0.25 * (b0 + b1 + b2 + white * 0.1848));
    }
}

// Two seconds through an edition in host blocks of uneven sizes (so chunk
// carry-over is covered), equaliser bands set away from flat. For the
// instrument, `notes` sends a fixed pattern of note-ons and note-offs.
std::vector<float> renderEdition(int32_t code, const std::function<void(EQ_AudioMan&)>& setup = {})
{
    EQ_AudioMan engine(code);
    engine.setHostName("TestHost");
    engine.setApiName("VST3");
    engine.initialize();
    QV_ProcessBlock* pb = engine.getProcessBlock();
    qvSetSampleRate(pb, k_rate);
    engine.reset();

    const char* gains[] = {"B1G#0", "B2G#0", "B3G#0", "B4G#0", "B5G#0", "B6G#0"};
    float g = 6.0f;
    for (const char* name : gains) {
        if (const params_Info* p = engine.findParameter("EQ1", name)) engine.setParameter(p->ParamID, g, false);
        g = -g;
    }
    if (setup) setup(engine);

    const bool instrument = code == EQ_AudioMan::k_codeDEZE;
    std::vector<float> inL, inR;
    if (instrument) {
        inL.assign(k_frames, 0.0f);
        inR.assign(k_frames, 0.0f);
    } else {
        testSignal(inL, inR);
    }
    std::vector<float> outL(k_frames), outR(k_frames);

    // Note pattern: a chord of eight keys, a second chord overlapping it, then releases.
    struct NoteEvent
    {
        int frame;
        uint8_t status, key, velocity;
    };
    const uint8_t first[8] = {48, 52, 55, 59, 60, 64, 67, 71};
    const uint8_t second[4] = {50, 57, 62, 69};
    std::vector<NoteEvent> events;
    for (int i = 0; i < 8; ++i) events.push_back({100 + 37 * i, 0x90, first[i], uint8_t(60 + 5 * i)});
    for (int i = 0; i < 4; ++i) events.push_back({30000 + 11 * i, 0x90, second[i], 90});
    for (int i = 0; i < 8; ++i) events.push_back({60000 + 53 * i, 0x80, first[i], 0});
    for (int i = 0; i < 4; ++i) events.push_back({80000 + 7 * i, 0x80, second[i], 0});

    const int blocks[] = {256, 256, 100, 512, 33, 256};
    size_t next = 0;
    int pos = 0, b = 0;
    while (pos < k_frames) {
        const int n = std::min(blocks[b++ % 6], k_frames - pos);
        if (instrument) {
            for (; next < events.size() && events[next].frame < pos + n; ++next) {
                const uint8_t msg[3] = {events[next].status, events[next].key, events[next].velocity};
                engine.receiveMidiBytes(msg, 3, events[next].frame - pos);
            }
        }
        pb->blockSize = n;
        pb->tempo = 120.0;
        pb->quartersPerBar = 4.0f;
        setCurrentQuarter(pb, 0.0, 0.0);
        for (int c = 0; c < k_maxHostChannels; ++c) pb->inputs[c] = pb->outputs[c] = pb->sideChains[c] = nullptr;
        pb->inputs[0] = inL.data() + pos;
        pb->inputs[1] = inR.data() + pos;
        pb->outputs[0] = outL.data() + pos;
        pb->outputs[1] = outR.data() + pos;
        engine.processBlock();
        pos += n;
    }
    std::vector<float> out;
    out.reserve(size_t(2 * k_frames));
    for (int i = 0; i < k_frames; ++i) {
        out.push_back(outL[size_t(i)]);
        out.push_back(outR[size_t(i)]);
    }
    return out;
}

// FNV-1a over the bit patterns of the output.
uint64_t hashBits(const std::vector<float>& x)
{
    uint64_t h = 1469598103934665603ull;
    for (float v : x) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

double peak(const std::vector<float>& x)
{
    double p = 0;
    for (float v : x) p = std::max(p, double(std::fabs(v)));
    return p;
}

} // namespace

TEST(RenderReference, EffectsStayBitIdentical)
{
    const struct
    {
        int32_t code;
        const char* file;
    } cases[] = {{EQ_AudioMan::k_codeRID9, "rid9.hash"}, {EQ_AudioMan::k_codeQVEQ, "qveq.hash"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<float> out = renderEdition(c.code);
        ASSERT_GT(peak(out), 0.01) << "the edition passes no sound";
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        const uint64_t h = hashBits(out);
        if (writing()) {
            std::ofstream(fixturePath(c.file)) << std::hex << h << "\n";
            continue;
        }
        std::ifstream in(fixturePath(c.file));
        ASSERT_TRUE(in) << "missing reference " << fixturePath(c.file);
        uint64_t stored = 0;
        in >> std::hex >> stored;
        EXPECT_EQ(stored, h) << "the render is no longer bit-identical to the stored reference";
    }
}

TEST(RenderReference, InstrumentWithinTolerance)
{
    const std::vector<float> out = renderEdition(EQ_AudioMan::k_codeDEZE);
    ASSERT_GT(peak(out), 0.01) << "the instrument is silent";
    std::vector<float> kept;
    for (size_t i = 0; i < out.size(); i += 2 * k_decimate) {
        kept.push_back(out[i]);
        kept.push_back(out[i + 1]);
    }
    const std::string path = fixturePath("deze.f32");
    if (writing()) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(kept.data()), std::streamsize(kept.size() * sizeof(float)));
        return;
    }
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f) << "missing reference " << path;
    std::vector<float> stored(kept.size());
    f.read(reinterpret_cast<char*>(stored.data()), std::streamsize(stored.size() * sizeof(float)));
    ASSERT_EQ(size_t(f.gcount()), stored.size() * sizeof(float)) << "reference has the wrong length";
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(std::isfinite(kept[i]));
        const double d = std::fabs(double(kept[i]) - double(stored[i]));
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, 1e-6) << "largest difference at frame " << (at / 2) * k_decimate << " channel " << at % 2;
}

// Voices rendered side by side in lanes must sound exactly as voices rendered
// one after the other, for each kind of block function a lane module has.
TEST(RenderReference, InstrumentLanesMatchVoiceByVoice)
{
    const struct
    {
        const char* name;
        const char* module;
        const char* parameter;
        float value;
    } cases[] = {
        {"defaults", nullptr, nullptr, 0.0f},         {"filter drive", "VCF1", "Drv", 40.0f},
        {"filter resonance", "VCF1", "Res", 70.0f},   {"filter 24 dB", "VCF1", "Typ", 1.0f},
        {"filter 36 dB", "VCF1", "Typ", 2.0f},        {"filter LP II", "VCF1", "Typ", 3.0f},
        {"second oscillator", "OSCs", "Vol2", 80.0f}, {"hard sync", "OSCs", "Hsnc", 1.0f},
        {"equaliser peaks", "EQ1", "EQMd", 1.0f},     {"equaliser band passes", "EQ1", "EQMd", 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configure = [&](bool lanes) {
            return [&c, lanes](EQ_AudioMan& engine) {
                if (c.module) {
                    const params_Info* p = engine.findParameter(c.module, c.parameter);
                    ASSERT_NE(p, nullptr);
                    engine.setParameter(p->ParamID, c.value, false);
                }
                auto* vcc = dynamic_cast<QV_VoiceCircuitMin*>(engine.findModule("VCC"));
                ASSERT_NE(vcc, nullptr);
                vcc->enableLanes(lanes);
            };
        };
        const std::vector<float> alone = renderEdition(EQ_AudioMan::k_codeDEZE, configure(false));
        const std::vector<float> lanes = renderEdition(EQ_AudioMan::k_codeDEZE, configure(true));
        ASSERT_GT(peak(alone), 0.01);
        EXPECT_EQ(hashBits(alone), hashBits(lanes));
    }
}
