#include "RenderJob.h"

#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace qv_render {

std::string usage()
{
    return "usage: qv_render [--edition QVEQ|RID9|DEZE] [--preset FILE] [--set MODULE:PARAM=VALUE ...]\n"
           "                 [--note KEY,VELOCITY,START,LENGTH ...] [--block FRAMES] [--rate HZ]\n"
           "                 [--tempo BPM] [--host NAME] [--api NAME]\n"
           "                 [--no-latency-compensation] [--quiet] [--verbose] INPUT OUTPUT\n"
           "Renders INPUT through the edition's engine into OUTPUT (same file format).\n"
           "MODULE and PARAM are short names, e.g. --set EQ1:B6G#0=12; --note plays a MIDI note\n"
           "(START and LENGTH in seconds), e.g. --note 60,100,0,1.5 for the instrument edition DEZE";
}

int editionCodeFromText(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    return (int(uint8_t(text[0])) << 24) | (int(uint8_t(text[1])) << 16) | (int(uint8_t(text[2])) << 8) |
           int(uint8_t(text[3]));
}

namespace {

bool parseInt(const char* s, int lo, int hi, int& out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

bool parseDouble(const char* s, double& out)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    if (errno || end == s || *end)
        return false;
    out = v;
    return true;
}

bool parseSetting(const std::string& text, ParameterSetting& out)
{
    size_t colon = text.find(':');
    size_t eq = text.find('=');
    if (colon == std::string::npos || eq == std::string::npos || colon == 0 || eq < colon + 2 || eq + 1 >= text.size())
        return false;
    out.module = text.substr(0, colon);
    out.parameter = text.substr(colon + 1, eq - colon - 1);
    double v;
    if (!parseDouble(text.c_str() + eq + 1, v))
        return false;
    out.value = float(v);
    return true;
}

bool parseNote(const std::string& text, NoteEvent& out)
{
    double v[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', pos);
        if ((i < 3) != (comma != std::string::npos))
            return false;
        std::string part = text.substr(pos, i < 3 ? comma - pos : std::string::npos);
        if (!parseDouble(part.c_str(), v[i]))
            return false;
        pos = comma + 1;
    }
    if (v[0] < 0 || v[0] > 127 || v[0] != std::floor(v[0]) || v[1] < 1 || v[1] > 127 || v[1] != std::floor(v[1]) ||
        !(v[2] >= 0 && v[2] < 86400) || !(v[3] > 0 && v[3] < 86400))
        return false;
    out.key = int(v[0]);
    out.velocity = int(v[1]);
    out.start = v[2];
    out.length = v[3];
    return true;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { if (f) sf_close(f); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

bool parseArguments(int argc, const char* const* argv, Options& out, std::string& error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto needValue = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value\n" + usage();
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--edition") {
            const char* v = needValue("--edition");
            if (!v) return false;
            out.edition = v;
            if (out.edition != "QVEQ" && out.edition != "RID9" && out.edition != "DEZE") {
                error = "unknown edition '" + out.edition + "' (QVEQ, RID9 or DEZE)";
                return false;
            }
        } else if (a == "--set") {
            const char* v = needValue("--set");
            if (!v) return false;
            ParameterSetting s;
            if (!parseSetting(v, s)) {
                error = std::string("bad --set '") + v + "': expected MODULE:PARAM=VALUE";
                return false;
            }
            out.settings.push_back(s);
        } else if (a == "--preset") {
            const char* v = needValue("--preset");
            if (!v) return false;
            out.preset = v;
        } else if (a == "--note") {
            const char* v = needValue("--note");
            if (!v) return false;
            NoteEvent n;
            if (!parseNote(v, n)) {
                error = std::string("bad --note '") + v + "': expected KEY,VELOCITY,START,LENGTH (key 0-127, velocity 1-127, seconds)";
                return false;
            }
            out.notes.push_back(n);
        } else if (a == "--block") {
            const char* v = needValue("--block");
            if (!v) return false;
            if (!parseInt(v, 1, 8192, out.blockSize)) {
                error = std::string("bad --block '") + v + "': 1 to 8192 frames";
                return false;
            }
        } else if (a == "--rate") {
            const char* v = needValue("--rate");
            if (!v) return false;
            if (!parseInt(v, 8000, 384000, out.sampleRate)) {
                error = std::string("bad --rate '") + v + "': 8000 to 384000 Hz";
                return false;
            }
        } else if (a == "--tempo") {
            const char* v = needValue("--tempo");
            if (!v) return false;
            if (!parseDouble(v, out.tempo) || !(out.tempo > 0.0 && out.tempo < 1000.0)) {
                error = std::string("bad --tempo '") + v + "'";
                return false;
            }
        } else if (a == "--host") {
            const char* v = needValue("--host");
            if (!v) return false;
            out.hostName = v;
        } else if (a == "--api") {
            const char* v = needValue("--api");
            if (!v) return false;
            out.apiName = v;
        } else if (a == "--no-latency-compensation") {
            out.compensateLatency = false;
        } else if (a == "--verbose") {
            out.verbose = true;
        } else if (a == "--quiet") {
            out.quiet = true;
        } else if (a == "--help" || a == "-h") {
            error = usage();
            return false;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'\n" + usage();
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        error = "expected INPUT and OUTPUT\n" + usage();
        return false;
    }
    out.input = positional[0];
    out.output = positional[1];
    return true;
}

int render(const Options& o, std::string& error)
{
    const int code = editionCodeFromText(o.edition);
    if (!code) {
        error = "bad edition '" + o.edition + "'";
        return 2;
    }
    if (!EQ_AudioMan::isEditionBuilt(code)) {
        error = "edition " + o.edition + " cannot render yet: its audio modules are not built";
        return 1;
    }
    if (o.input == o.output || sameFile(o.input, o.output)) {
        error = "output '" + o.output + "' is the input file; refusing to overwrite it";
        return 2;
    }

    SF_INFO inInfo{};
    SndFilePtr in(sf_open(o.input.c_str(), SFM_READ, &inInfo));
    if (!in) {
        error = "cannot read '" + o.input + "': " + sf_strerror(nullptr);
        return 1;
    }
    if (inInfo.channels < 1 || inInfo.samplerate <= 0) {
        error = "'" + o.input + "' has no audio channels";
        return 1;
    }
    if (inInfo.channels > 2 && !o.quiet)
        std::fprintf(stderr, "qv_render: '%s' has %d channels; rendering the first two\n", o.input.c_str(),
                     inInfo.channels);

    const int rate = o.sampleRate > 0 ? o.sampleRate : inInfo.samplerate;
    SF_INFO outInfo{};
    outInfo.samplerate = rate;
    outInfo.channels = 2;
    outInfo.format = inInfo.format;
    if (!sf_format_check(&outInfo))
        outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndFilePtr out(sf_open(o.output.c_str(), SFM_WRITE, &outInfo));
    if (!out) {
        error = "cannot write '" + o.output + "': " + sf_strerror(nullptr);
        return 1;
    }
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // The engine, created and set up in the order a host wrapper uses.
    EQ_AudioMan engine(code);
    engine.setHostName(o.hostName.c_str());
    engine.setApiName(o.apiName.c_str());
    engine.initialize();

    QV_ProcessBlock* pb = engine.getProcessBlock();
    qvSetSampleRate(pb, double(rate));
    engine.reset();

    if (!o.preset.empty()) {
        std::ifstream file(o.preset, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            error = "cannot read preset '" + o.preset + "'";
            out.reset();
            std::remove(o.output.c_str());
            return 1;
        }
        if (text.empty() || text.size() > (64u << 20)) {
            error = "preset '" + o.preset + "' is empty, missing or too large";
            out.reset();
            std::remove(o.output.c_str());
            return 1;
        }
        // The engine reports what it cannot read in its log and keeps going.
        engine.setStateInfo(text.c_str(), int32_t(text.size()), 0);
    }

    for (const ParameterSetting& s : o.settings) {
        const params_Info* info = engine.findParameter(s.module.c_str(), s.parameter.c_str());
        if (!info) {
            error = "no parameter '" + s.parameter + "' in module '" + s.module + "' of edition " + o.edition;
            out.reset();
            std::remove(o.output.c_str());
            return 1;
        }
        engine.setParameter(info->ParamID, s.value, false);
        if (!o.quiet)
            std::fprintf(stderr, "qv_render: %s:%s = %g\n", s.module.c_str(), s.parameter.c_str(),
                         double(engine.getParameterValue(info->ParamID, false)));
    }

    const int latency = o.compensateLatency ? std::max(0, engine.getPluginInfo()->reportedLatency) : 0;
    const int block = o.blockSize;
    std::vector<float> interleavedIn(size_t(block) * size_t(inInfo.channels));
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    std::vector<float> interleavedOut(size_t(block) * 2);

    // Note on and off messages at their frames, in time order (offs first at equal frames).
    struct MidiAt {
        sf_count_t frame;
        uint8_t bytes[3];
    };
    std::vector<MidiAt> midi;
    for (const NoteEvent& n : o.notes) {
        const sf_count_t on = sf_count_t(n.start * rate), off = sf_count_t((n.start + n.length) * rate);
        midi.push_back({on, {0x90, uint8_t(n.key), uint8_t(n.velocity)}});
        midi.push_back({off, {0x80, uint8_t(n.key), 0}});
    }
    std::stable_sort(midi.begin(), midi.end(), [](const MidiAt& a, const MidiAt& b) {
        return a.frame != b.frame ? a.frame < b.frame : (a.bytes[0] == 0x80 && b.bytes[0] == 0x90);
    });
    size_t nextMidi = 0;
    sf_count_t blockStart = 0;

    const sf_count_t total = inInfo.frames;
    sf_count_t readFrames = 0, written = 0, toSkip = latency;
    const sf_count_t wanted = total; // output length equals input length
    double quarter = 0.0;
    int lastPercent = -1;
    const bool progress = !o.quiet && total > sf_count_t(rate) * 10;

    while (written < wanted) {
        sf_count_t got = 0;
        if (readFrames < total) {
            got = sf_readf_float(in.get(), interleavedIn.data(), block);
            if (got < 0) got = 0;
            readFrames += got;
            if (got == 0 && readFrames < total) {
                error = "read error in '" + o.input + "': " + sf_strerror(in.get());
                return 1;
            }
        }
        for (int i = 0; i < block; ++i) {
            if (i < got) {
                const float* fr = &interleavedIn[size_t(i) * size_t(inInfo.channels)];
                inL[i] = fr[0];
                inR[i] = inInfo.channels > 1 ? fr[1] : fr[0];
            } else {
                inL[i] = inR[i] = 0.0f;
            }
        }
        pb->blockSize = block;
        pb->tempo = o.tempo;
        pb->quartersPerBar = 4.0f;
        setCurrentQuarter(pb, quarter, std::floor(quarter / 4.0) * 4.0);
        for (int c = 0; c < 16; ++c) {
            pb->outputs[c] = nullptr;
            pb->inputs[c] = nullptr;
            pb->sideChains[c] = nullptr;
        }
        pb->inputs[0] = inL.data();
        pb->inputs[1] = inR.data();
        pb->outputs[0] = outL.data();
        pb->outputs[1] = outR.data();
        while (nextMidi < midi.size() && midi[nextMidi].frame < blockStart + block) {
            engine.receiveMidiBytes(midi[nextMidi].bytes, 3, int32_t(midi[nextMidi].frame - blockStart));
            ++nextMidi;
        }
        engine.processBlock();
        blockStart += block;
        quarter += double(block) / double(rate) * o.tempo / 60.0;

        int start = 0;
        if (toSkip > 0) {
            start = int(std::min<sf_count_t>(toSkip, block));
            toSkip -= start;
        }
        int n = int(std::min<sf_count_t>(block - start, wanted - written));
        for (int i = 0; i < n; ++i) {
            interleavedOut[2 * size_t(i)] = outL[start + i];
            interleavedOut[2 * size_t(i) + 1] = outR[start + i];
        }
        if (n > 0 && sf_writef_float(out.get(), interleavedOut.data(), n) != n) {
            error = "write error in '" + o.output + "': " + sf_strerror(out.get());
            return 1;
        }
        written += n;
        if (progress) {
            int percent = int(written * 100 / std::max<sf_count_t>(wanted, 1));
            if (percent / 10 != lastPercent / 10) {
                std::fprintf(stderr, "\rqv_render: %3d%%", percent);
                lastPercent = percent;
            }
        }
    }
    if (progress)
        std::fprintf(stderr, "\n");
    if (!o.quiet)
        std::fprintf(stderr, "qv_render: %s rendered %lld frames at %d Hz through %s into %s\n", o.input.c_str(),
                     (long long)written, rate, o.edition.c_str(), o.output.c_str());
    return 0;
}

} // namespace qv_render
