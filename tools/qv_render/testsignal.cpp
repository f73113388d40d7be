// Writes the short stereo test signal that ships beside the render command:
// a slow logarithmic sine sweep on the left, pink-ish noise on the right,
// both at -12 dBFS, so an equaliser boost is easy to hear and to measure.
#include "OneArgument.h"
#include "OutputFile.h"
#include "SoundFileReason.h"

#include <sndfile.h>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const k_usage = "usage: qv_testsignal OUTPUT.wav\n"
                            "Writes the render command's 1.5 s stereo test signal (44.1 kHz, 16-bit WAV):\n"
                            "a sine sweep on the left, pink noise on the right. An existing OUTPUT is\n"
                            "replaced only when it is a WAV file or empty.\n";

// A WAV file begins with its RIFF (or RF64) header naming the WAVE form.
bool isWav(const std::string& head)
{
    return head.size() >= 12 && (head.compare(0, 4, "RIFF") == 0 || head.compare(0, 4, "RF64") == 0) &&
           head.compare(8, 4, "WAVE") == 0;
}

// 0 when the file a checked target names may be replaced by the signal (a
// WAV file, an empty one, or none), else the exit code with reason set: 1
// for a file that cannot be read, 2 for one of another kind.
int mayReplace(const qv_tools::OutputTarget& target, std::string& reason, bool lastLook = false)
{
    if (!qv_tools::mayReadTarget(target, reason)) return 1;
    std::string head;
    if (!target.exists || (qv_tools::readFileHead(target.file, 12, head) && (head.empty() || isWav(head)))) return 0;
    reason = qv_tools::foundThere(target.path, lastLook) + "a WAV file; refusing to overwrite it";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = qv_tools::checkOneArgument(argc, argv, "qv_testsignal", k_usage); rc >= 0) return rc;
    qv_tools::OutputTarget target;
    std::string error;
    if (const int rc = qv_tools::checkOutputTarget(argv[1], target, error); rc != qv_tools::k_targetOk) {
        std::fprintf(stderr, "qv_testsignal: %s\n", error.c_str());
        return rc;
    }
    if (const int rc = mayReplace(target, error); rc != 0) {
        std::fprintf(stderr, "qv_testsignal: %s\n", error.c_str());
        return rc;
    }
    qv_tools::removeUnfinishedFilesOnInterrupt();
    const int rate = 44100;
    const int frames = rate * 3 / 2;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    qv_tools::ReplacingFile file;
    if (!file.create(target, error)) {
        std::fprintf(stderr, "qv_testsignal: %s\n", error.c_str());
        return 1;
    }
    SNDFILE* f = sf_open_fd(file.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        std::fprintf(stderr, "qv_testsignal: cannot write '%s': %s\n", argv[1], soundFileSystemReason(nullptr).c_str());
        return 1;
    }
    std::vector<float> buf(static_cast<size_t>(frames) * 2);
    const double amp = std::pow(10.0, -12.0 / 20.0);
    const double f0 = 40.0, f1 = 16000.0, T = double(frames) / rate;
    const double k = std::log(f1 / f0);
    uint32_t seed = 22222u;
    double b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        double phase = 2.0 * M_PI * f0 * T / k * (std::exp(t / T * k) - 1.0);
        buf[2 * i] = float(amp * std::sin(phase));
        seed = seed * 1664525u + 1013904223u;
        double white = (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        buf[2 * i + 1] = float(amp * 0.25 * (b0 + b1 + b2 + white * 0.1848));
    }
    // The reason is taken before the close, which forgets it.
    const bool written = sf_writef_float(f, buf.data(), frames) == frames;
    std::string reason = written ? "" : soundFileSystemReason(f);
    if (const int closed = sf_close(f); closed != 0 && written) reason = sf_error_number(closed);
    if (!reason.empty()) {
        std::fprintf(stderr, "qv_testsignal: cannot write '%s': %s\n", argv[1], reason.c_str());
        return 1;
    }
    if (!file.finish(error)) {
        std::fprintf(stderr, "qv_testsignal: %s\n", error.c_str());
        return 1;
    }
    // Looked at again right before the new file is put in place: a document
    // moved there meanwhile stays, and the signal is kept beside it. It came
    // during the run (the look at the start passed), so the run failed (1),
    // as when the rename finds it.
    qv_tools::OutputTarget now;
    if (qv_tools::checkOutputTarget(argv[1], now, error) == qv_tools::k_targetOk && mayReplace(now, error, true) == 0 &&
        file.commit(error))
        return 0;
    std::string kept, keepError;
    error += file.keepBeside(kept, keepError) ? "; the signal is kept as '" + kept + "'" : "; " + keepError;
    std::fprintf(stderr, "qv_testsignal: %s\n", error.c_str());
    return 1;
}
