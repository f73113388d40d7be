#include "RenderJob.h"

#include "OutputFile.h"
#include "SoundFileReason.h"
#include "StateScan.h"

#include "editions/EQ_AudioMan.h"
#include "engine/QV_SongPosition.h"
#include "module/QV_AudioObject.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"
#include "params/QV_PresetOrigin.h"

#include <samplerate.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qv_render {

namespace {

// Preset and state files larger than this are refused (a state text of a few
// hundred parameters is some tens of kilobytes).
constexpr size_t k_maxStateFileBytes = size_t(64) << 20;
// Output below this level (-90 dBFS) counts as quiet for the automatic tail.
const double k_quietLevel = std::pow(10.0, -90.0 / 20.0);
constexpr double k_quietSeconds = 0.5;
constexpr double k_maxAutoTailSeconds = 30.0;
constexpr double k_maxSeconds = 3600.0;
constexpr int k_defaultRate = 48000;
const std::string k_seeHelp = " (qv_render --help lists the options)";

} // namespace

std::string usage()
{
    return "usage: qv_render [OPTIONS] INPUT OUTPUT\n"
           "       qv_render [OPTIONS] --length SECONDS OUTPUT   (instrument edition DEZE, no input)\n"
           "       qv_render [OPTIONS] --save-preset FILE        (no render)\n"
           "       qv_render [--edition CODE] --list\n"
           "Renders INPUT through an edition's engine into OUTPUT, as a host would.\n"
           "\n"
           "  --edition QVEQ|RID9|DEZE   the edition (default RID9)\n"
           "  --preset FILE              apply a preset text (.h2p) before the --set values\n"
           "  --state FILE               apply a full state text, as a host restores one\n"
           "  --set MODULE:PARAM=VALUE   set a parameter by short names, e.g. --set EQ1:B3G#0=12, in the\n"
           "                             unit --list gives (an output gain in the dB it applies)\n"
           "  --note KEY,VEL,START,LEN   play a MIDI note (START and LEN in seconds), e.g. 60,100,0,1.5\n"
           "  --length SECONDS           render without an input file (the instrument edition)\n"
           "  --tail SECONDS             render this long past the end (default: until the output\n"
           "                             stays below -90 dBFS for half a second, at most 30 s)\n"
           "  --rate HZ                  run the engine at this rate; the input is resampled\n"
           "  --block FRAMES             frames per render call, 1 to 8192 (default 512)\n"
           "  --tempo BPM                the host tempo (default 120)\n"
           "  --host NAME, --api NAME    the host and plug-in format the engine is told\n"
           "  --no-latency-compensation  keep the engine's latency at the start of the output\n"
           "  --save-state FILE          write the full state text (as hosts store it) after the render\n"
           "  --save-preset FILE         write the preset text (.h2p) after the render\n"
           "  --list                     print the edition's modules and parameters (what --set takes)\n"
           "  --quiet                    only the tool's own warnings and errors (the default)\n"
           "  --verbose                  also the engine's log, the values set and the progress\n"
           "  --help                     print this text\n"
           "\n"
           "OUTPUT's extension chooses the file format (wav, flac, aiff, ogg, ...); without one\n"
           "the input's format is kept. An existing OUTPUT is replaced only when it is an audio file\n"
           "(or empty), and only after a complete render; an existing --save-state or --save-preset\n"
           "FILE only when it is a preset or state text.\n"
           "A preset or state that another edition saved is refused.";
}

int editionCodeFromText(const std::string& text)
{
    if (text.size() != 4) return 0;
    return (int(uint8_t(text[0])) << 24) | (int(uint8_t(text[1])) << 16) | (int(uint8_t(text[2])) << 8) |
           int(uint8_t(text[3]));
}

namespace {

// ---------------------------------------------------------------------------
// Command-line values
// ---------------------------------------------------------------------------

bool parseInt(const char* s, int lo, int hi, int& out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

// A finite number (no "nan" or "inf", nothing trailing).
bool parseDouble(const char* s, double& out)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    if (errno || end == s || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseSeconds(const char* s, double lo, double hi, bool loIncluded, double& out)
{
    double v;
    if (!parseDouble(s, v) || v > hi || v < lo || (!loIncluded && v == lo)) return false;
    out = v;
    return true;
}

bool parseSetting(const std::string& text, ParameterSetting& out, std::string& why)
{
    size_t colon = text.find(':');
    size_t eq = text.find('=');
    if (colon == std::string::npos || eq == std::string::npos || colon == 0 || eq < colon + 2 ||
        eq + 1 >= text.size()) {
        why = "expected MODULE:PARAM=VALUE";
        return false;
    }
    out.module = text.substr(0, colon);
    out.parameter = text.substr(colon + 1, eq - colon - 1);
    double v;
    if (!parseDouble(text.c_str() + eq + 1, v) || std::fabs(v) > double(FLT_MAX)) {
        why = "the value must be a finite number";
        return false;
    }
    out.value = float(v);
    return true;
}

bool parseNote(const std::string& text, NoteEvent& out)
{
    double v[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', pos);
        if ((i < 3) != (comma != std::string::npos)) return false;
        std::string part = text.substr(pos, i < 3 ? comma - pos : std::string::npos);
        if (!parseDouble(part.c_str(), v[i])) return false;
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

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

struct SndFileCloser
{
    void operator()(SNDFILE* f) const
    {
        if (f) sf_close(f);
    }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// The lower-case extension of the file name, "" when it has none (".wav" alone
// is a hidden file without extension).
std::string extensionOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Reads a preset or state file whole. Only regular files are read (a folder or
// a device such as /dev/zero is refused) and reading stops at the size cap.
bool readStateFile(const std::string& path, const char* what, std::string& text, std::string& error)
{
    const std::string name = std::string(what) + " '" + path + "'";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = name + " is not a regular file";
        return false;
    }
    if (size_t(st.st_size) > k_maxStateFileBytes) {
        ::close(fd);
        error = name + " is too large (more than 64 MiB)";
        return false;
    }
    // The size may change while the file is read: the cap holds for what is read.
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        if (text.size() + size_t(got) > k_maxStateFileBytes) {
            ::close(fd);
            error = name + " is too large (more than 64 MiB)";
            return false;
        }
        text.append(buffer, size_t(got));
    }
    ::close(fd);
    if (text.empty()) {
        error = name + " is empty";
        return false;
    }
    return true;
}

// Whether a --save-preset or --save-state target may be replaced: a missing
// or empty file, or a preset or state text (its head names the product that
// saved it on a "#QV=" line, as the preset browser tells preset files apart).
// Anything else, a recording given by mistake among them, stays as it is.
bool mayReplaceWithStateText(const qv_tools::OutputTarget& target)
{
    if (!target.exists) return true;
    std::vector<char> head;
    if (!QV_PresetOrigin::readHead(target.file, head)) return false;
    char product[QV_PresetOrigin::k_nameCapacity];
    return head.empty() || QV_PresetOrigin::findProduct(head.data(), head.size(), product);
}

// ---------------------------------------------------------------------------
// Output format
// ---------------------------------------------------------------------------

// The container libsndfile writes for an extension; 0 when it knows none.
int majorFormatForExtension(std::string ext, std::string& known)
{
    if (ext == "aif")
        ext = "aiff";
    else if (ext == "ogg")
        ext = "oga";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    int found = 0;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension) continue;
        const std::string e = info.extension;
        if (std::find(names.begin(), names.end(), e) == names.end()) {
            names.push_back(e);
            known += (known.empty() ? " " : ", ") + e;
        }
        if (!found && e == ext) found = info.format & SF_FORMAT_TYPEMASK;
    }
    return found;
}

// Whether libsndfile writes files in this container.
bool writesContainer(int major)
{
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 &&
            (info.format & SF_FORMAT_TYPEMASK) == major)
            return true;
    }
    return false;
}

// Whether an existing OUTPUT may be replaced: an empty file, or an audio file
// in a container the command writes, as its content tells (not its name).
// Anything else, a document or a picture given by mistake, stays as it is.
bool mayReplaceWithAudio(const qv_tools::OutputTarget& target)
{
    if (!target.exists) return true;
    const int fd = ::open(target.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool audio = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
            audio = true;
        } else {
            // Opened by its descriptor, libsndfile has no file name to guess
            // a headerless format from, so only a header it knows counts.
            SF_INFO info{};
            if (SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE)) {
                audio = writesContainer(info.format & SF_FORMAT_TYPEMASK);
                sf_close(file);
            }
        }
    }
    ::close(fd);
    return audio;
}

// Chooses the output's format: the container from the extension (the input's
// when there is none), the sample encoding of the input when the container
// takes it, else the first of a list that it takes.
bool chooseOutputFormat(const std::string& output, int inputFormat, int rate, int& format, std::string& error)
{
    const std::string ext = extensionOf(output);
    int major = 0;
    if (ext.empty()) {
        major = inputFormat ? (inputFormat & SF_FORMAT_TYPEMASK) : SF_FORMAT_WAV;
    } else {
        std::string known;
        major = majorFormatForExtension(ext, known);
        if (!major) {
            error = "unknown output file type '." + ext + "' (libsndfile writes:" + known + "; also aif, ogg)";
            return false;
        }
    }
    SF_INFO probe{};
    probe.channels = 2;
    probe.samplerate = rate;
    if (inputFormat) {
        probe.format = major | (inputFormat & SF_FORMAT_SUBMASK);
        if (sf_format_check(&probe)) {
            format = probe.format;
            return true;
        }
    }
    static const int k_encodings[] = {SF_FORMAT_FLOAT,  SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                                      SF_FORMAT_VORBIS, SF_FORMAT_OPUS,   SF_FORMAT_MPEG_LAYER_III};
    for (int encoding : k_encodings) {
        probe.format = major | encoding;
        if (sf_format_check(&probe)) {
            format = probe.format;
            return true;
        }
    }
    error = "libsndfile cannot write stereo at " + std::to_string(rate) + " Hz into '" + output + "'";
    return false;
}

// Whether the encoding stores whole numbers, so that samples beyond full scale
// are cut off (the float encodings and the lossy codecs keep them).
bool encodingClips(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return false;
    default: return true;
    }
}

// Why libsndfile could not open, read or write a sound file, in the
// command's words.
std::string soundFileReason(SNDFILE* file)
{
    switch (sf_error(file)) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "not an audio file of a format the command reads";
    case SF_ERR_MALFORMED_FILE: return "the audio file is damaged";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its sample encoding is not supported";
    default: break;
    }
    return soundFileSystemReason(file);
}

// ---------------------------------------------------------------------------
// Input: a file, resampled to the engine's rate when that differs, or silence
// ---------------------------------------------------------------------------

class AudioInput
{
public:
    AudioInput() = default;
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;
    ~AudioInput()
    {
        if (resampler) src_delete(resampler);
    }

    bool openFile(const std::string& path, std::string& error)
    {
        SF_INFO info{};
        file.reset(sf_open(path.c_str(), SFM_READ, &info));
        if (!file) {
            error = "cannot read '" + path + "': " + soundFileReason(nullptr);
            return false;
        }
        if (info.channels < 1 || info.samplerate <= 0) {
            error = "'" + path + "' has no audio channels";
            return false;
        }
        name = path;
        fileInfo = info;
        fileFrames = info.frames;
        raw.resize(size_t(k_chunk) * size_t(info.channels));
        stereo.resize(size_t(k_chunk) * 2);
        return true;
    }

    // Sets the rate the engine runs at; a rate other than the file's starts
    // the resampler.
    bool setEngineRate(int rate, std::string& error)
    {
        if (!file || rate == fileInfo.samplerate) {
            total = file ? fileFrames : total;
            return true;
        }
        ratio = double(rate) / double(fileInfo.samplerate);
        int err = 0;
        resampler = src_callback_new(&AudioInput::feed, SRC_SINC_BEST_QUALITY, 2, &err, this);
        if (!resampler) {
            error = std::string("cannot resample: ") + src_strerror(err);
            return false;
        }
        total = sf_count_t(std::llround(double(fileFrames) * ratio));
        return true;
    }

    void setSilence(sf_count_t frames) { total = frames; }

    const SF_INFO& info() const { return fileInfo; }
    // The input's length in frames at the engine's rate.
    sf_count_t frames() const { return total; }

    // The next n frames into L and R; zeros past the end.
    bool read(float* L, float* R, int n, std::string& error)
    {
        int have = int(std::min<sf_count_t>(n, std::max<sf_count_t>(total - delivered, 0)));
        if (have > 0 && file) {
            if (resampler) {
                out.resize(size_t(have) * 2);
                long got = src_callback_read(resampler, ratio, have, out.data());
                if (failed) {
                    error = failure;
                    return false;
                }
                if (got < 0 || src_error(resampler)) {
                    error = std::string("cannot resample '") + name + "': " + src_strerror(src_error(resampler));
                    return false;
                }
                for (long i = 0; i < got; ++i) {
                    L[i] = out[2 * size_t(i)];
                    R[i] = out[2 * size_t(i) + 1];
                }
                std::fill(L + got, L + have, 0.0f);
                std::fill(R + got, R + have, 0.0f);
            } else {
                if (!readFile(have, error)) return false;
                for (int i = 0; i < have; ++i) {
                    L[i] = stereo[2 * size_t(i)];
                    R[i] = stereo[2 * size_t(i) + 1];
                }
            }
        } else if (have > 0) {
            std::fill(L, L + have, 0.0f);
            std::fill(R, R + have, 0.0f);
        }
        delivered += have;
        std::fill(L + have, L + n, 0.0f);
        std::fill(R + have, R + n, 0.0f);
        return true;
    }

private:
    static constexpr int k_chunk = 4096;

    // Reads n (<= k_chunk) file frames into `stereo` (the first two channels;
    // a mono file feeds both).
    bool readFile(int n, std::string& error)
    {
        const sf_count_t got = sf_readf_float(file.get(), raw.data(), n);
        if (got != n) {
            error = "read error in '" + name + "': " + soundFileReason(file.get());
            return false;
        }
        const int ch = fileInfo.channels;
        for (int i = 0; i < n; ++i) {
            const float* fr = &raw[size_t(i) * size_t(ch)];
            stereo[2 * size_t(i)] = fr[0];
            stereo[2 * size_t(i) + 1] = ch > 1 ? fr[1] : fr[0];
        }
        return true;
    }

    static long feed(void* self, float** data)
    {
        AudioInput& in = *static_cast<AudioInput*>(self);
        const int n = int(std::min<sf_count_t>(k_chunk, in.fileFrames - in.fileRead));
        *data = in.stereo.data();
        if (n <= 0 || in.failed) return 0;
        if (!in.readFile(n, in.failure)) {
            in.failed = true;
            return 0;
        }
        in.fileRead += n;
        return n;
    }

    SndFilePtr file;
    SF_INFO fileInfo{};
    std::string name;
    sf_count_t fileFrames = 0, fileRead = 0;
    sf_count_t total = 0, delivered = 0;
    SRC_STATE* resampler = nullptr;
    double ratio = 1.0;
    std::vector<float> raw, stereo, out;
    bool failed = false;
    std::string failure;
};

// ---------------------------------------------------------------------------
// Engine set-up
// ---------------------------------------------------------------------------

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::unique_ptr<EQ_AudioMan> createEngine(const Options& o, int code)
{
    auto engine = std::make_unique<EQ_AudioMan>(code);
    engine->setHostName(o.hostName.c_str());
    engine->setApiName(o.apiName.c_str());
    engine->initialize();
    return engine;
}

void say(const Options& o, const std::string& text)
{
    if (o.message)
        o.message(text);
    else
        std::fprintf(stderr, "qv_render: %s\n", text.c_str());
}

// Reads a preset or state file, checks it against the engine and applies it.
bool applyStateFile(const Options& o, EQ_AudioMan& engine, const std::string& path, const std::string& text,
                    int32_t mode, std::string& error)
{
    const char* what = mode == 1 ? "state" : "preset";
    // Another edition's settings do not fit this one: refused as the editor
    // refuses such a preset (a product with an adapter is translated instead).
    char product[QV_PresetOrigin::k_nameCapacity];
    if (engine.isOtherEditionsPreset(text.data(), int64_t(text.size()), product)) {
        const QV_PluginInfo* plugin = engine.getPluginInfo();
        error = std::string(what) + " '" + path + "' was saved by " + product + " and is not applied to " +
                fieldText(plugin->pluginName, sizeof plugin->pluginName) + " (" + o.edition +
                "): the settings of one edition do not fit another; nothing was written";
        return false;
    }
    const StateScanSummary summary = scanStateText(engine, text.data(), text.size());
    if (!summary.isStateText()) {
        error = std::string(what) + " '" + path + "' holds no state text for edition " + o.edition +
                " (no section names one of its modules; --list shows them)";
        if (summary.linesRead > 0) error += ": " + summary.describe();
        return false;
    }
    if (o.verbose || summary.hasProblems()) say(o, std::string(what) + " '" + path + "': " + summary.describe());
    engine.setStateInfo(text.data(), int32_t(text.size()), mode);
    return true;
}

bool applySettings(const Options& o, EQ_AudioMan& engine, std::string& error)
{
    for (const ParameterSetting& s : o.settings) {
        if (engine.findModuleIndex(s.module.c_str()) < 0) {
            error = "no module '" + s.module + "' in edition " + o.edition + " (--list shows its modules)";
            return false;
        }
        const params_Info* info = engine.findParameter(s.module.c_str(), s.parameter.c_str());
        if (!info) {
            error = "no parameter '" + s.parameter + "' in module '" + s.module + "' of edition " + o.edition +
                    " (--list shows its parameters)";
            return false;
        }
        const int kind = paramKind(info->type);
        if (kind == k_meter || kind == k_complex || (info->flags & k_displayOnly)) {
            error = "parameter " + s.module + ":" + s.parameter + " cannot be set (it shows a value or holds data)";
            return false;
        }
        // The value is taken in the unit the editor shows (for an output gain
        // the level applied in dB), and so are the range and the value told.
        const double stored = qvStoredValue(info, s.value);
        engine.setParameter(info->ParamID, float(std::clamp(stored, -double(FLT_MAX), double(FLT_MAX))), false);
        const double now = qvShownValue(info, engine.getParameterValue(info->ParamID, false));
        const double lo = qvShownValue(info, info->minValue), hi = qvShownValue(info, info->maxValue);
        if (info->maxValue > info->minValue && (s.value < lo || s.value > hi))
            say(o, s.module + ":" + s.parameter + "=" + num(s.value) + " is outside " + num(lo) + " .. " + num(hi) +
                       "; it is " + num(now));
        else if (o.verbose)
            say(o, s.module + ":" + s.parameter + " = " + num(now));
    }
    return true;
}

} // namespace

void removeUnfinishedFilesOnInterrupt() { qv_tools::removeUnfinishedFilesOnInterrupt(); }

bool parseArguments(int argc, const char* const* argv, Options& out, std::string& error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto needValue = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value" + k_seeHelp;
                return nullptr;
            }
            return argv[++i];
        };
        auto bad = [&](const char* option, const char* value, const std::string& why) {
            error = std::string("bad ") + option + " '" + value + "': " + why;
            return false;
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
            std::string why;
            if (!parseSetting(v, s, why)) return bad("--set", v, why);
            out.settings.push_back(s);
        } else if (a == "--preset" || a == "--state" || a == "--save-state" || a == "--save-preset") {
            const char* v = needValue(a.c_str());
            if (!v) return false;
            if (!*v) return bad(a.c_str(), v, "expected a file name");
            (a == "--preset"       ? out.preset
             : a == "--state"      ? out.state
             : a == "--save-state" ? out.saveState
                                   : out.savePreset) = v;
        } else if (a == "--note") {
            const char* v = needValue("--note");
            if (!v) return false;
            NoteEvent n;
            if (!parseNote(v, n))
                return bad("--note", v, "expected KEY,VELOCITY,START,LENGTH (key 0-127, velocity 1-127, seconds)");
            out.notes.push_back(n);
        } else if (a == "--block") {
            const char* v = needValue("--block");
            if (!v) return false;
            if (!parseInt(v, 1, 8192, out.blockSize)) return bad("--block", v, "1 to 8192 frames");
        } else if (a == "--rate") {
            const char* v = needValue("--rate");
            if (!v) return false;
            if (!parseInt(v, 8000, 384000, out.sampleRate)) return bad("--rate", v, "8000 to 384000 Hz");
        } else if (a == "--tempo") {
            const char* v = needValue("--tempo");
            if (!v) return false;
            if (!parseDouble(v, out.tempo) || !(out.tempo > 0.0 && out.tempo < 1000.0))
                return bad("--tempo", v, "above 0 and below 1000 beats per minute");
        } else if (a == "--tail") {
            const char* v = needValue("--tail");
            if (!v) return false;
            if (!parseSeconds(v, 0.0, k_maxSeconds, true, out.tail)) return bad("--tail", v, "0 to 3600 seconds");
        } else if (a == "--length") {
            const char* v = needValue("--length");
            if (!v) return false;
            if (!parseSeconds(v, 0.0, k_maxSeconds, false, out.length))
                return bad("--length", v, "above 0 and up to 3600 seconds");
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
            out.verbose = false;
        } else if (a == "--list") {
            out.list = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
            return true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'" + k_seeHelp;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (out.list) {
        if (!positional.empty()) {
            error = "--list takes no files";
            return false;
        }
        return true;
    }
    if (!out.preset.empty() && !out.state.empty()) {
        error = "give either --preset or --state, not both";
        return false;
    }
    const bool saves = !out.saveState.empty() || !out.savePreset.empty();
    if (positional.empty() && saves) return true; // only the state or preset is written
    if (out.length > 0.0) {
        if (positional.size() != 1) {
            error = "with --length give only OUTPUT" + k_seeHelp;
            return false;
        }
        out.output = positional[0];
        return true;
    }
    if (positional.size() != 2) {
        error = "expected INPUT and OUTPUT" + k_seeHelp;
        return false;
    }
    out.input = positional[0];
    out.output = positional[1];
    return true;
}

int listParameters(const Options& o, std::FILE* out, std::string& error)
{
    const int code = editionCodeFromText(o.edition);
    if (!code || !EQ_AudioMan::isEditionBuilt(code)) {
        error = "edition " + o.edition + " is not built";
        return k_exitFailed;
    }
    std::unique_ptr<EQ_AudioMan> engine = createEngine(o, code);
    const QV_PluginInfo* plugin = engine->getPluginInfo();
    const int numParams = engine->getNumAllParameters();
    std::fprintf(out, "%s (%s): %d modules, %d parameters\n", fieldText(plugin->title, sizeof plugin->title).c_str(),
                 o.edition.c_str(), int(engine->getNumModules()), numParams);
    std::fprintf(out, "Set one with --set MODULE:PARAM=VALUE, in the range and unit listed (a value in dB is the\n"
                      "level applied, as the editor shows it); values outside the range are clamped.\n");
    for (int m = 0; m < engine->getNumModules(); ++m) {
        const QV_ModuleEntry* e = engine->getModuleEntry(m);
        if (!e) continue;
        std::fprintf(out, "\n%s  %s\n", fieldText(e->shortName, sizeof e->shortName).c_str(),
                     fieldText(e->longName, sizeof e->longName).c_str());
        for (int p = 0; p < numParams; ++p) {
            const params_Info* info = engine->getParameterInfo(p, false);
            if (!info || info->moduleID != e->moduleIndex) continue;
            const std::string shortName = fieldText(info->shortName, sizeof info->shortName);
            const std::string longName = fieldText(info->name, sizeof info->name);
            char line[256];
            const int kind = paramKind(info->type);
            // Levels taken over 40 are listed as the level applied, in dB, which
            // is what --set takes and what the editor shows.
            const bool level = (info->flags & k_doubledDecibels) != 0;
            if (kind == k_meter || (info->flags & k_displayOnly)) {
                std::snprintf(line, sizeof line, "%s (shows a value%s)", kind == k_meter ? "meter" : "display",
                              level ? ", in dB" : "");
            } else if (kind == k_complex) {
                std::snprintf(line, sizeof line,
                              info->type == k_complexText ? "text (not set by --set)" : "data (not set by --set)");
            } else if (kind == k_paramRef) {
                std::snprintf(line, sizeof line, "parameter reference");
            } else {
                std::snprintf(line, sizeof line, "%s %g .. %g%s, default %g%s", kind == k_int ? "int" : "float",
                              qvShownValue(info, info->minValue), qvShownValue(info, info->maxValue),
                              level ? " dB" : "", qvShownValue(info, info->defaultValue), level ? " dB" : "");
            }
            std::string text = line;
            if (kind == k_int) {
                const char* names = nullptr;
                const int32_t count = engine->getParameterValueNames(p, &names, false);
                if (names && count > 0) {
                    const int first = (info->flags & k_modSource) ? 0 : int(info->minValue);
                    text += (info->flags & k_modSource) ? "; sources: " : "; values: ";
                    for (int32_t k = 0; k < count && k < 256; ++k) {
                        const std::string n = fieldText(names + 32 * k, 32);
                        text += (k ? ", " : "") + std::to_string(first + k) + " " + (n.empty() ? "-" : n);
                    }
                }
            }
            std::fprintf(out, "  %-8s %-24s %s\n", shortName.c_str(), longName.c_str(), text.c_str());
        }
    }
    return k_exitOk;
}

namespace {

// Whether the file at a path the command writes (OUTPUT, or a --save-state
// or --save-preset FILE) may be replaced, as ExitCode: k_exitUsage for what
// is not a file of the kind written, k_exitFailed for a file the user keeps
// from being written or read. Looked at before the work and again just
// before the new file is put in place (lastLook), so that a document moved
// there meanwhile is refused too, and said to have come while the command ran.
int checkWrittenFile(const Options& o, const std::string& path, const char* what, qv_tools::OutputTarget& target,
                     std::string& error, bool lastLook = false)
{
    std::string reason;
    if (const int check = qv_tools::checkOutputTarget(path, target, reason); check != qv_tools::k_targetOk) {
        // Not a file (usage), or a file the user keeps from being written.
        error = check == qv_tools::k_targetRefused ? std::string(what) + " " + reason : reason;
        return check == qv_tools::k_targetRefused ? k_exitUsage : k_exitFailed;
    }
    if (!qv_tools::mayReadTarget(target, error)) return k_exitFailed;
    if (&path == &o.output) {
        if (mayReplaceWithAudio(target)) return k_exitOk;
        error = "the output " + qv_tools::foundThere(o.output, lastLook) + "an audio file; refusing to overwrite it";
        return k_exitUsage;
    }
    // The preset or state just applied was read as one (the run stops
    // before writing anything when it was not), so saving over it is fine.
    if (!qv_tools::sameFile(path, o.preset) && !qv_tools::sameFile(path, o.state) && !mayReplaceWithStateText(target)) {
        error = std::string(what) + " " + qv_tools::foundThere(path, lastLook) +
                "a preset or state text; refusing to overwrite it";
        return k_exitUsage;
    }
    return k_exitOk;
}

} // namespace

int render(const Options& o, std::string& error)
{
    const int code = editionCodeFromText(o.edition);
    if (!code) {
        error = "bad edition '" + o.edition + "'";
        return k_exitUsage;
    }
    if (!EQ_AudioMan::isEditionBuilt(code)) {
        error = "edition " + o.edition + " cannot render yet: its audio modules are not built";
        return k_exitFailed;
    }
    const bool rendering = !o.output.empty();
    const bool hasInput = !o.input.empty();
    if (rendering && !hasInput && !(o.length > 0.0)) {
        error = "expected INPUT and OUTPUT, or --length and OUTPUT";
        return k_exitUsage;
    }
    // Files that must not overwrite each other.
    struct Named
    {
        const std::string& path;
        const char* what;
    } files[] = {{o.input, "the input"}, {o.output, "the output"},      {o.preset, "the preset"},
                 {o.state, "the state"}, {o.saveState, "--save-state"}, {o.savePreset, "--save-preset"}};
    // Where each written file goes: a link is followed to the file it leads to.
    qv_tools::OutputTarget outputTarget, stateTarget, presetTarget;
    for (const Named& written : {files[1], files[4], files[5]}) {
        if (written.path.empty()) continue;
        for (const Named& other : files) {
            if (&other.path == &written.path || other.path.empty()) continue;
            // Saving a preset over the preset just applied is a normal edit.
            if ((&written.path == &o.savePreset && &other.path == &o.preset) ||
                (&written.path == &o.saveState && &other.path == &o.state))
                continue;
            if (qv_tools::sameFile(written.path, other.path)) {
                error = std::string(written.what) + " '" + written.path + "' is " + other.what +
                        " file; refusing to overwrite it";
                return k_exitUsage;
            }
        }
        qv_tools::OutputTarget& target = &written.path == &o.output      ? outputTarget
                                         : &written.path == &o.saveState ? stateTarget
                                                                         : presetTarget;
        if (const int check = checkWrittenFile(o, written.path, written.what, target, error); check != k_exitOk)
            return check;
    }

    std::string stateText;
    if (!o.preset.empty() && !readStateFile(o.preset, "preset", stateText, error)) return k_exitFailed;
    if (!o.state.empty() && !readStateFile(o.state, "state", stateText, error)) return k_exitFailed;

    AudioInput input;
    int rate = o.sampleRate;
    int outputFormat = 0;
    if (rendering) {
        if (hasInput && o.length > 0.0) {
            error = "--length renders without an input: give only OUTPUT";
            return k_exitUsage;
        }
        if (hasInput) {
            if (!input.openFile(o.input, error)) return k_exitFailed;
            if (input.info().channels > 2)
                say(o, "'" + o.input + "' has " + std::to_string(input.info().channels) +
                           " channels; rendering the first two");
            if (rate == 0) rate = input.info().samplerate;
            if (rate != input.info().samplerate && o.verbose)
                say(o, "resampling '" + o.input + "' from " + std::to_string(input.info().samplerate) + " to " +
                           std::to_string(rate) + " Hz");
            if (!input.setEngineRate(rate, error)) return k_exitFailed;
        } else {
            if (rate == 0) rate = k_defaultRate;
            input.setSilence(sf_count_t(std::llround(o.length * rate)));
        }
        if (!chooseOutputFormat(o.output, hasInput ? input.info().format : 0, rate, outputFormat, error))
            return k_exitUsage;
        for (const NoteEvent& n : o.notes) {
            if (sf_count_t(n.start * rate) >= input.frames()) {
                char text[160];
                std::snprintf(text, sizeof text, "--note %d starts at %g s, after the end (%g s)", n.key, n.start,
                              double(input.frames()) / rate);
                error = text;
                return k_exitUsage;
            }
        }
    }
    if (rate == 0) rate = k_defaultRate;

    // The engine, created and set up in the order a host wrapper uses.
    std::unique_ptr<EQ_AudioMan> engine = createEngine(o, code);
    // The host integration marks the instrument from its plug-in table; without
    // one, the edition code tells.
    const bool instrument = code == EQ_AudioMan::k_codeDEZE || engine->getPluginInfo()->isInstrument;
    if (rendering && o.length > 0.0 && !instrument) {
        error = "edition " + o.edition + " is an effect: it renders an INPUT file (--length is for DEZE)";
        return k_exitUsage;
    }
    // The instrument sounds only while notes play: without one the output is silent.
    if (rendering && instrument && o.notes.empty())
        say(o, "no --note was given: edition " + o.edition + " is an instrument and plays nothing, so '" + o.output +
                   "' is silent");
    QV_ProcessBlock* pb = engine->getProcessBlock();
    qvSetSampleRate(pb, double(rate));
    engine->reset();

    if (!o.preset.empty() && !applyStateFile(o, *engine, o.preset, stateText, 0, error)) return k_exitFailed;
    if (!o.state.empty() && !applyStateFile(o, *engine, o.state, stateText, 1, error)) return k_exitFailed;
    if (!applySettings(o, *engine, error)) return k_exitUsage; // a --set the edition does not take

    qv_tools::ReplacingFile audio;
    if (rendering) {
        if (!audio.create(outputTarget, error)) return k_exitFailed;
        SF_INFO outInfo{};
        outInfo.samplerate = rate;
        outInfo.channels = 2;
        outInfo.format = outputFormat;
        SndFilePtr out(sf_open_fd(audio.descriptor(), SFM_WRITE, &outInfo, SF_FALSE));
        if (!out) {
            error = "cannot write '" + o.output + "': " + soundFileReason(nullptr);
            return k_exitFailed;
        }
        sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

        const int latency = o.compensateLatency ? std::max(0, engine->getPluginInfo()->reportedLatency) : 0;
        const int block = o.blockSize;
        std::vector<float> inL(block), inR(block), outL(block), outR(block);
        std::vector<float> interleavedOut(size_t(block) * 2);

        // Note on and off messages at their frames, in time order (offs first at equal frames).
        struct MidiAt
        {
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

        // The output runs past the input's end: a fixed tail, or until it has
        // stayed quiet for half a second (at most 30 s past the end).
        const sf_count_t inputFrames = input.frames();
        const bool autoTail = o.tail < 0.0;
        const sf_count_t lastFrame =
            inputFrames + sf_count_t(std::llround((autoTail ? k_maxAutoTailSeconds : o.tail) * rate));
        const sf_count_t quietNeeded = sf_count_t(k_quietSeconds * rate);
        sf_count_t quietRun = 0;
        const float quiet = float(k_quietLevel);

        // Clipping is never silent: an integer output counts what it cuts off.
        const bool countClips = encodingClips(outputFormat);
        sf_count_t clipped = 0;
        sf_count_t written = 0, toSkip = latency;
        double quarter = 0.0;
        int lastTenth = -1;
        const bool progress = o.verbose && inputFrames > sf_count_t(rate) * 10;
        bool done = written >= lastFrame;
        while (!done) {
            if (!input.read(inL.data(), inR.data(), block, error)) return k_exitFailed;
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
                engine->receiveMidiBytes(midi[nextMidi].bytes, 3, int32_t(midi[nextMidi].frame - blockStart));
                ++nextMidi;
            }
            engine->processBlock();
            blockStart += block;
            quarter += double(block) / double(rate) * o.tempo / 60.0;

            int start = 0;
            if (toSkip > 0) {
                start = int(std::min<sf_count_t>(toSkip, block));
                toSkip -= start;
            }
            int n = 0;
            for (int i = start; i < block && !done; ++i, ++n) {
                const float l = outL[i], r = outR[i];
                interleavedOut[2 * size_t(n)] = l;
                interleavedOut[2 * size_t(n) + 1] = r;
                if (countClips) clipped += sf_count_t(std::fabs(l) > 1.0f) + sf_count_t(std::fabs(r) > 1.0f);
                const sf_count_t frame = written + n + 1; // frames written with this one
                quietRun = (std::fabs(l) < quiet && std::fabs(r) < quiet) ? quietRun + 1 : 0;
                done = frame >= lastFrame || (autoTail && frame >= inputFrames && quietRun >= quietNeeded);
            }
            if (n > 0 && sf_writef_float(out.get(), interleavedOut.data(), n) != n) {
                error = "write error in '" + o.output + "': " + soundFileReason(out.get());
                return k_exitFailed;
            }
            written += n;
            if (progress) {
                const int tenth =
                    int(std::min<sf_count_t>(written, inputFrames) * 10 / std::max<sf_count_t>(inputFrames, 1));
                if (tenth != lastTenth) say(o, "rendered " + std::to_string(tenth * 10) + "%");
                lastTenth = tenth;
            }
        }
        if (sf_close(out.release()) != 0) {
            error = "cannot write '" + o.output + "'";
            return k_exitFailed;
        }
        if (!audio.finish(error)) return k_exitFailed;
        if (countClips && (clipped > 0 || o.verbose)) {
            char text[512];
            std::snprintf(text, sizeof text, "clipped %lld of %lld samples beyond full scale in '%s'%s",
                          (long long)clipped, (long long)(written * 2), o.output.c_str(),
                          clipped > 0 ? " (its integer format cannot hold them: lower the level)" : "");
            say(o, text);
        }
        if (o.verbose) {
            char text[512];
            std::snprintf(text, sizeof text, "rendered %lld frames (%.3f s, %.3f s past the end) at %d Hz through %s",
                          (long long)written, double(written) / rate, double(written - inputFrames) / rate, rate,
                          o.edition.c_str());
            say(o, text);
        }
    }

    // The state and preset texts, written beside their targets like the audio.
    qv_tools::ReplacingFile stateFile, presetFile;
    for (int which = 0; which < 2; ++which) {
        const std::string& path = which == 0 ? o.saveState : o.savePreset;
        if (path.empty()) continue;
        qv_tools::reachWriteStep(qv_tools::WriteStep::beforeContent, path);
        int32_t size = 0;
        const char* text = engine->getStateInfo(&size, which == 0 ? 1 : 0, nullptr);
        if (!text || size <= 0) {
            error = "the engine gave no state text for '" + path + "'";
            return k_exitFailed;
        }
        size_t bytes = size_t(size);
        // The state is stored as the engine hands it to a host (with its zero
        // padding); a preset is a plain text file.
        if (which == 1) bytes = strnlen(text, bytes);
        qv_tools::ReplacingFile& file = which == 0 ? stateFile : presetFile;
        if (!file.create(which == 0 ? stateTarget : presetTarget, error) || !file.write(text, bytes, error) ||
            !file.finish(error))
            return k_exitFailed;
    }
    // A file moved onto a path during the render (a document saved over
    // OUTPUT) is refused as it would have been at the start, and so is any
    // other file that came there after the start (a preset saved over the
    // one applied): only what was found then is replaced. The new file is
    // then kept beside it under a name the message gives, and every file
    // that may be replaced still is. What is refused now passed the look at
    // the start, so it came or changed during the run: that is a failed run
    // (1), whether the look finds it or the rename does, never a usage error.
    struct Written
    {
        const std::string& path;
        const char* what;
        const char* content;
        qv_tools::ReplacingFile& file;
    } const written[] = {{o.output, "the output", "the render", audio},
                         {o.saveState, "--save-state", "the state text", stateFile},
                         {o.savePreset, "--save-preset", "the preset text", presetFile}};
    int rc = k_exitOk;
    for (const Written& w : written) {
        if (w.path.empty()) continue;
        qv_tools::OutputTarget now;
        std::string refusal;
        int check = checkWrittenFile(o, w.path, w.what, now, refusal, true) == k_exitOk ? k_exitOk : k_exitFailed;
        if (check == k_exitOk && !w.file.commit(refusal)) {
            check = k_exitFailed;
            if (w.file.changed()) refusal = std::string(w.what) + " " + refusal;
        }
        if (check == k_exitOk) continue;
        std::string kept, keepError;
        refusal += w.file.keepBeside(kept, keepError) ? "; " + std::string(w.content) + " is kept as '" + kept + "'"
                                                      : "; " + keepError;
        if (rc == k_exitOk) {
            error = refusal;
            rc = check;
        } else {
            say(o, refusal);
        }
    }
    return rc;
}

} // namespace qv_render
