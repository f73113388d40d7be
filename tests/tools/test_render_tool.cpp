// The render command end to end: argument handling, refusals with clear
// messages, and a real render through the six-band edition.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderJob.h"
#include "editions/EQ_AudioMan.h"
#include "module/params_Info.h"

namespace fs = std::filesystem;

namespace {

struct TempDir
{
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/qv_render_test_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};

void writeSine(const std::string& file, int rate, int frames, double hz, double amp, int channels = 2)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> buf(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buf[size_t(i) * channels + c] = float(amp * std::sin(2.0 * M_PI * hz * i / rate));
    sf_writef_float(f, buf.data(), frames);
    sf_close(f);
}

std::vector<float> readLeft(const std::string& file, int* rate = nullptr)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    std::vector<float> all(size_t(info.frames) * info.channels);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> left(size_t(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i)
        left[size_t(i)] = all[size_t(i) * info.channels];
    if (rate)
        *rate = info.samplerate;
    return left;
}

double rms(const std::vector<float>& x, size_t from)
{
    double s = 0;
    for (size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

qv_render::Options parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "qv_render");
    qv_render::Options o;
    std::string error;
    EXPECT_TRUE(qv_render::parseArguments(int(args.size()), args.data(), o, error)) << error;
    o.quiet = true;
    return o;
}

} // namespace

TEST(RenderToolArguments, RefusesBadCommandLines)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* expect;
    } cases[] = {
        {{"in.wav"}, "expected INPUT and OUTPUT"},
        {{"--edition", "XXXX", "a", "b"}, "unknown edition"},
        {{"--set", "EQ1B1G=3", "a", "b"}, "bad --set"},
        {{"--set", "EQ1:B1G=abc", "a", "b"}, "bad --set"},
        {{"--block", "0", "a", "b"}, "bad --block"},
        {{"--rate", "12", "a", "b"}, "bad --rate"},
        {{"--frobnicate", "a", "b"}, "unknown option"},
        {{"--note", "60,100,0", "a", "b"}, "bad --note"},
        {{"--note", "128,100,0,1", "a", "b"}, "bad --note"},
        {{"--note", "60,0,0,1", "a", "b"}, "bad --note"},
        {{"--note", "60,100,-1,1", "a", "b"}, "bad --note"},
        {{"--note", "60,100,0,0", "a", "b"}, "bad --note"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "qv_render");
        qv_render::Options o;
        std::string error;
        EXPECT_FALSE(qv_render::parseArguments(int(args.size()), args.data(), o, error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    qv_render::Options o = parse({"--edition", "RID9", "--set", "EQ1:B3G#0=-6.5", "--block", "100", "x.wav", "y.wav"});
    ASSERT_EQ(o.settings.size(), 1u);
    EXPECT_EQ(o.settings[0].module, "EQ1");
    EXPECT_EQ(o.settings[0].parameter, "B3G#0");
    EXPECT_FLOAT_EQ(o.settings[0].value, -6.5f);
    EXPECT_EQ(o.blockSize, 100);
}

TEST(RenderToolFiles, RefusesMissingNonAudioAndSelfOverwrite)
{
    TempDir dir;
    std::string error;
    qv_render::Options o = parse({"missing.wav", "out.wav"});
    o.input = dir.file("missing.wav");
    o.output = dir.file("out.wav");
    EXPECT_EQ(qv_render::render(o, error), 1);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(o.output));

    std::ofstream(dir.file("text.wav")) << "this is not audio at all\n";
    o.input = dir.file("text.wav");
    EXPECT_EQ(qv_render::render(o, error), 1);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;

    writeSine(dir.file("in.wav"), 48000, 4800, 1000.0, 0.25);
    auto before = fs::file_size(dir.file("in.wav"));
    o.input = dir.file("in.wav");
    o.output = dir.file("in.wav");
    EXPECT_EQ(qv_render::render(o, error), 2);
    EXPECT_NE(error.find("refusing to overwrite"), std::string::npos) << error;
    fs::create_symlink(dir.file("in.wav"), dir.file("alias.wav"));
    o.output = dir.file("alias.wav");
    EXPECT_EQ(qv_render::render(o, error), 2);
    EXPECT_EQ(fs::file_size(dir.file("in.wav")), before);
}

TEST(RenderToolFiles, UnknownParameterIsAnErrorAndLeavesNoOutput)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 4800, 1000.0, 0.25);
    qv_render::Options o = parse({"--set", "EQ1:Nope=1", "in", "out"});
    o.input = dir.file("in.wav");
    o.output = dir.file("out.wav");
    std::string error;
    EXPECT_EQ(qv_render::render(o, error), 1);
    EXPECT_NE(error.find("no parameter 'Nope'"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(o.output));
}

TEST(RenderToolRender, SixBandEditionIsTransparentAtZeroGainAndBoostsWhenAsked)
{
    TempDir dir;
    const int rate = 48000, frames = 24000;
    writeSine(dir.file("in.wav"), rate, frames, 554.0, 0.25, 1);
    std::vector<float> in = readLeft(dir.file("in.wav"));

    // Flat: latency-compensated output equals the input (mono input feeds both channels).
    qv_render::Options flat = parse({"--block", "100", "in", "out"});
    flat.input = dir.file("in.wav");
    flat.output = dir.file("flat.wav");
    std::string error;
    ASSERT_EQ(qv_render::render(flat, error), 0) << error;
    int outRate = 0;
    std::vector<float> out = readLeft(flat.output, &outRate);
    EXPECT_EQ(outRate, rate);
    ASSERT_EQ(out.size(), in.size());
    double maxDiff = 0;
    for (size_t i = 2048; i < out.size(); ++i)
        maxDiff = std::max(maxDiff, std::fabs(double(out[i]) - in[i]));
    EXPECT_LT(maxDiff, 1e-3);

    // Band 3 of snapshot 0 sits near 554 Hz at its default frequency: +12 dB there.
    qv_render::Options boost = parse({"--set", "EQ1:B3G#0=12", "--block", "512", "in", "out"});
    boost.input = dir.file("in.wav");
    boost.output = dir.file("boost.wav");
    ASSERT_EQ(qv_render::render(boost, error), 0) << error;
    std::vector<float> boosted = readLeft(boost.output);
    double gainDb = 20.0 * std::log10(rms(boosted, 4096) / rms(in, 4096));
    EXPECT_GT(gainDb, 9.0);
    EXPECT_LT(gainDb, 13.0);
}

TEST(RenderToolRender, InstrumentEditionPlaysTheNotesGiven)
{
    TempDir dir;
    const int rate = 48000;
    writeSine(dir.file("in.wav"), rate, rate, 1000.0, 0.0); // one second of silence sets the length
    qv_render::Options o = parse({"--edition", "DEZE", "--note", "57,100,0.25,0.25", "in", "out"});
    o.input = dir.file("in.wav");
    o.output = dir.file("out.wav");
    std::string error;
    ASSERT_EQ(qv_render::render(o, error), 0) << error;
    std::vector<float> out = readLeft(o.output);
    ASSERT_EQ(out.size(), size_t(rate));
    auto windowRms = [&](double from, double to) {
        std::vector<float> part(out.begin() + long(from * rate), out.begin() + long(to * rate));
        return rms(part, 0);
    };
    EXPECT_LT(windowRms(0.0, 0.2), 1e-6);  // nothing before the note
    EXPECT_GT(windowRms(0.3, 0.5), 1e-3);  // the note sounds
}

TEST(RenderToolRender, PresetFromASavedStateIsApplied)
{
    TempDir dir;
    const int rate = 48000;
    writeSine(dir.file("in.wav"), rate, rate / 2, 554.0, 0.25, 1);
    {
        // Save the state of an engine with band 3 boosted, as a host would.
        EQ_AudioMan engine(EQ_AudioMan::k_codeRID9);
        engine.setHostName("test");
        engine.setApiName("VST3");
        engine.initialize();
        const params_Info* gain = engine.findParameter("EQ1", "B3G#0");
        ASSERT_NE(gain, nullptr);
        engine.setParameter(gain->ParamID, 12.0f, false);
        int32_t size = 0;
        char* text = engine.getStateInfo(&size, 0, nullptr);
        ASSERT_NE(text, nullptr);
        ASSERT_GT(size, 0);
        std::ofstream(dir.file("boost.h2p"), std::ios::binary).write(text, size);
    }
    qv_render::Options o = parse({"--preset", "p", "in", "out"});
    o.preset = dir.file("boost.h2p");
    o.input = dir.file("in.wav");
    o.output = dir.file("out.wav");
    std::string error;
    ASSERT_EQ(qv_render::render(o, error), 0) << error;
    double gainDb = 20.0 * std::log10(rms(readLeft(o.output), 8192) / rms(readLeft(o.input), 8192));
    EXPECT_NEAR(gainDb, 12.0, 1.5);

    o.preset = dir.file("missing.h2p");
    EXPECT_EQ(qv_render::render(o, error), 1);
    EXPECT_NE(error.find("preset"), std::string::npos) << error;
}
