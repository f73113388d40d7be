/*
 * Helpers for the render-command tests. They provide a scoped temporary folder, a sine writer, and
 * a reader that splits audio into left and right. They also give RMS and peak over sample ranges,
 * whole-file byte read and write, and Cmd, which parses arguments as the command line would and
 * collects the tool's messages. TempDir deletes its folder and contents when it goes out of scope.
 */
#pragma once
// Small helpers the render-command tests share: a temporary folder, audio files
// written and read through libsndfile, levels, and the command's options as a
// user would type them.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RenderJob.h"

namespace render_test {

namespace fs = std::filesystem;

struct TempDir
{
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces XXXXXX in place with a unique suffix, so the template must be a
        // writable array.
        char tmpl[] = "/tmp/qv_render_test_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    // Removes the folder and everything in it.
    ~TempDir() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
    // Names of the entries in the folder (to see that no temporary file stays).
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
        return names;
    }
};

struct Audio
{
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> left, right;
    // The count is taken from left; readAudio sizes left and right alike.
    size_t frames() const { return left.size(); }
};

// A sine of `seconds`, then `silence` seconds of nothing.
inline void writeSine(const std::string& file, int rate, double seconds, double hz, double amp, int channels = 2,
                      int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, double silence = 0.0)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Lengths are rounded to whole frames: 0.5 s at 48000 Hz gives 24000 frames.
    const int frames = int(std::lround(seconds * rate)), quiet = int(std::lround(silence * rate));
    // The buffer is zero-filled, so the frames after the sine are silence.
    std::vector<float> buf(size_t(frames + quiet) * channels, 0.0f);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buf[size_t(i) * channels + c] = float(amp * std::sin(2.0 * M_PI * hz * i / rate));
    sf_writef_float(f, buf.data(), frames + quiet);
    sf_close(f);
}

inline Audio readAudio(const std::string& file)
{
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    // gtest's ASSERT cannot be used in a function that returns a value, so a failure is reported
    // with EXPECT and an empty Audio comes back.
    EXPECT_NE(f, nullptr) << file << ": " << sf_strerror(nullptr);
    if (!f) return a;
    std::vector<float> all(size_t(info.frames) * info.channels);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.format = info.format;
    a.left.resize(size_t(info.frames));
    a.right.resize(size_t(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i) {
        a.left[size_t(i)] = all[size_t(i) * info.channels];
        // A mono file fills right with the same samples as left, so tests can measure both
        // channels whatever the channel count.
        a.right[size_t(i)] = all[size_t(i) * info.channels + (info.channels > 1 ? 1 : 0)];
    }
    return a;
}

// Root mean square of x[from .. to) (to = 0: the end).
inline double rms(const std::vector<float>& x, size_t from, size_t to = 0)
{
    // If to is 0 or past the end, the range runs to the end; an empty or reversed range gives 0.
    // For example, four samples of 0.5 give an RMS of 0.5.
    if (to == 0 || to > x.size()) to = x.size();
    if (from >= to) return 0.0;
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

inline double peak(const std::vector<float>& x, size_t from, size_t to = 0)
{
    if (to == 0 || to > x.size()) to = x.size();
    // An empty range leaves the peak at 0.
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}

inline std::string readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    // The file is read as raw bytes; a missing file gives an empty string.
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& file, const std::string& content)
{
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(file, std::ios::binary) << content;
}

// Options as the command line gives them; the tool's messages are collected.
struct Cmd
{
    qv_render::Options options;
    std::vector<std::string> messages;
    std::string error;

    explicit Cmd(std::vector<const char*> args)
    {
        // The program name goes first, in the argv[0] slot, as a real command line has.
        args.insert(args.begin(), "qv_render");
        std::string parseError;
        EXPECT_TRUE(qv_render::parseArguments(int(args.size()), args.data(), options, parseError)) << parseError;
        // The callback captures this, so messages land in this Cmd's vector.
        options.message = [this](const std::string& m) { messages.push_back(m); };
    }
    int render()
    {
        // Messages are cleared per render, so they hold only the last run's output.
        messages.clear();
        return qv_render::render(options, error);
    }
    std::string allMessages() const
    {
        std::string all;
        // Each message is followed by a newline, the last one included.
        for (const std::string& m : messages) all += m + "\n";
        return all;
    }
};

} // namespace render_test
