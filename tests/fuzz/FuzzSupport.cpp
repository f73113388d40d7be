/*
 * Provides the shared machinery of the fuzz tests: settings from environment variables, a seeded
 * mutator that derives inputs from seed texts, and a Session that runs one check per input.
 * Session::run records the reader, input and start time in a process-wide record under its mutex.
 * A detached watchdog thread polls that record and aborts after saving the input once the hard
 * limit passes, and a sanitizer death callback saves it the same way. After each check, thread
 * processor time is judged against a soft bound, and failing or slow inputs are saved and
 * reported.
 */
#include "FuzzSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_FUZZ_SANITIZED 1
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz {

namespace {

// Reads a whole decimal number from the environment. Unset or empty text gives the default, and so
// does text with anything after the digits (e.g. "12x") or with no digits at all, where strtol
// leaves end at the start.
long envNumber(const char* name, long byDefault)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return byDefault;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end && *end == 0 ? v : byDefault;
}

// Uses QV_FUZZ_SAVE_DIR when it is set and non-empty, and otherwise the system temporary folder.
std::string saveFolder()
{
    if (const char* dir = std::getenv("QV_FUZZ_SAVE_DIR"); dir && *dir) return dir;
    return std::filesystem::temp_directory_path().string();
}

// What is running now, for the watchdog and the crash report. Written only
// by the test thread; read by the watchdog and, after a crash, by the report.
struct Current
{
    std::mutex mutex;
    std::string reader;
    std::string input;
    std::chrono::steady_clock::time_point started;
    double hardLimit = 0.0; // seconds; 0: nothing running
};
// The record is allocated once and never freed, so the detached watchdog thread and a crash report
// can still reach it while statics are destroyed at exit.
Current& current()
{
    static Current* c = new Current();
    return *c;
}

// Binary mode and an explicit size keep every byte, zeros included.
void writeInput(const std::string& path, const std::string& input)
{
    std::ofstream out(path, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
}

// Called on a crash or sanitizer report: save and name the input. Not
// async-signal-safe in general; good enough for a test that is dying anyway.
void reportCurrent(const char* why)
{
    Current& c = current();
    // A hard limit of 0 means no input is running, so there is nothing to save. The file name
    // holds only the reader, so a later crash of the same reader overwrites this one.
    if (c.hardLimit <= 0.0) return;
    const std::string path = saveFolder() + "/qv-fuzz-" + c.reader + "-crash.txt";
    writeInput(path, c.input);
    std::fprintf(stderr, "\nFUZZ %s while reading input of %s (%zu bytes), saved as %s\n%s\n", why, c.reader.c_str(),
                 c.input.size(), path.c_str(), excerpt(c.input).c_str());
    std::fflush(stderr);
}

#if defined(QV_FUZZ_SANITIZED)
void sanitizerDeath() { reportCurrent("sanitizer report"); }
#endif

// A watchdog thread per process: aborts when an input runs beyond its hard
// limit, so that a hang becomes a failure that names its input.
class Watchdog
{
public:
    static void start()
    {
        // Created on the first call only; later calls reuse it, so one thread serves every Session
        // in the process.
        static Watchdog* dog = new Watchdog(); // lives for the process
        (void)dog;
    }

private:
    Watchdog()
    {
        // Polls every 200 ms of wall time. The lock keeps the record steady while it is read, and
        // an idle record (limit 0) is skipped.
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                Current& c = current();
                std::unique_lock<std::mutex> lock(c.mutex);
                if (c.hardLimit <= 0.0) continue;
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
                // Past the hard limit the input is saved and the process aborted, which turns a
                // hang into a failure that names its input.
                if (seconds > c.hardLimit) {
                    reportCurrent("timeout");
                    std::abort();
                }
            }
        }).detach();
    }
};

} // namespace

// QV_FUZZ_REPLAY names a saved input: every fuzz test then runs that one
// input once (the variant of the first iteration) instead of mutations.
const std::string* replayInput()
{
    // Read once on first use and cached for every later call; null when QV_FUZZ_REPLAY is unset or
    // empty.
    static const std::string* input = []() -> const std::string* {
        const char* path = std::getenv("QV_FUZZ_REPLAY");
        if (!path || !*path) return nullptr;
        std::ifstream in(path, std::ios::binary);
        auto* text = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text;
    }();
    return input;
}

// A replay runs its single input once. Otherwise QV_FUZZ_ITERATIONS overrides the default, and a
// negative value becomes 0.
int iterations(int byDefault)
{
    if (replayInput()) return 1;
    const long v = envNumber("QV_FUZZ_ITERATIONS", byDefault);
    return v < 0 ? 0 : static_cast<int>(v);
}

// QV_FUZZ_SEED, or 1 when it is unset or not a whole number.
uint64_t baseSeed() { return static_cast<uint64_t>(envNumber("QV_FUZZ_SEED", 1)); }

// A positive QV_FUZZ_TIME_SCALE wins. Zero, a negative value or non-numeric text (atof gives 0)
// falls back to 12 under the address sanitizer, whose checks slow the code, and to 1 otherwise.
double timeScale()
{
    if (const char* text = std::getenv("QV_FUZZ_TIME_SCALE"); text && *text) {
        const double v = std::atof(text);
        if (v > 0.0) return v;
    }
#if defined(QV_FUZZ_SANITIZED)
    return 12.0;
#else
    return 1.0;
#endif
}

// Adds a fixed step to the state and scrambles the sum with xor-shift and multiply rounds, so each
// seed yields the same sequence on every run.
uint64_t Rng::next()
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The reader's own words come first; a shared set of separators, comment marks and boundary
// numbers is appended after them.
Mutator::Mutator(uint64_t seed, std::vector<std::string> words, size_t limit)
    : random(seed), dictionary(std::move(words)), maxSize(limit)
{
    // Marks and numbers every reader here trips over sooner or later.
    for (const char* w :
         {"\n",    "\r\n",       "=",           ":",          ",",        "'",    "\"",    "//",  "/*",  "*/",  "$$$$",
          "<?",    "?>",         "\\",          " ",          "\t",       "0",    "-1",    "127", "128", "255", "256",
          "65535", "2147483647", "-2147483648", "4294967295", "99999999", "1e38", "-1e38", "nan", "inf", "1.5"})
        dictionary.push_back(w);
}

void Mutator::mutateOnce(std::string& text, const std::vector<std::string>& seeds)
{
    const size_t n = text.size();
    // Picks a position from 0 to n inclusive, so an insert can also land at the end. Here n is the
    // size on entry to this call.
    auto at = [&] { return static_cast<size_t>(random.below(static_cast<uint32_t>(n + 1))); };
    switch (random.below(10)) {
    case 0: // flip a bit
        if (n) text[random.below(static_cast<uint32_t>(n))] ^= static_cast<char>(1u << random.below(8));
        break;
    case 1: { // one byte, often a mark
        static const char marks[] = "\0\xff\n\r=:$<?>/*'\"\\-0123456789 .,[]{}();#!@";
        // The count sizeof - 1 leaves out the literal's terminating zero, while the leading \0
        // stays a real choice.
        const char c = random.chance(2) ? marks[random.below(sizeof(marks) - 1)] : static_cast<char>(random.below(256));
        if (n && random.chance(2))
            text[random.below(static_cast<uint32_t>(n))] = c;
        else
            text.insert(at(), 1, c);
        break;
    }
    case 2:
    case 3: // a word of the reader
        // Inserts one whole dictionary word at a random position, the end included.
        if (!dictionary.empty()) text.insert(at(), dictionary[random.below(static_cast<uint32_t>(dictionary.size()))]);
        break;
    case 4: { // delete a range
        if (!n) break;
        const size_t from = random.below(static_cast<uint32_t>(n));
        // Usually a short range of 1 to 16 bytes, sometimes one that reaches up to the end. erase
        // clamps a count that runs past the end.
        const size_t len = 1 + random.below(random.chance(4) ? static_cast<uint32_t>(n - from) : 16u);
        text.erase(from, len);
        break;
    }
    case 5: { // copy a range elsewhere
        if (!n) break;
        const size_t from = random.below(static_cast<uint32_t>(n));
        // The copied range holds at most 256 bytes and never runs past the end of the text.
        const size_t len = 1 + random.below(static_cast<uint32_t>(std::min<size_t>(n - from, 256)));
        const std::string piece = text.substr(from, len);
        text.insert(at(), piece);
        break;
    }
    case 6: { // repeat a short range or a word many times: long runs and nesting
        std::string piece;
        if (n && random.chance(2)) {
            const size_t from = random.below(static_cast<uint32_t>(n));
            piece = text.substr(from, 1 + random.below(static_cast<uint32_t>(std::min<size_t>(n - from, 8))));
        } else if (!dictionary.empty()) {
            piece = dictionary[random.below(static_cast<uint32_t>(dictionary.size()))];
        }
        // The count is 2 plus a draw below 64 or, sometimes, below 2000. Building stops once the
        // run reaches maxSize, so a large count cannot grow it without end.
        const uint32_t times = 2 + random.below(random.chance(4) ? 2000u : 64u);
        std::string run;
        for (uint32_t k = 0; k < times && run.size() < maxSize; ++k) run += piece;
        text.insert(at(), run);
        break;
    }
    case 7: { // replace a number with another one
        // Scans forward from a random start to the next run of digits, and leaves the text
        // unchanged when none follows. E.g. "gain=12" scanned from 'g' replaces "12"; a sign
        // before the digits stays in place.
        size_t from = n ? random.below(static_cast<uint32_t>(n)) : 0;
        while (from < n && !(text[from] >= '0' && text[from] <= '9')) ++from;
        if (from >= n) break;
        size_t end = from;
        while (end < n && text[end] >= '0' && text[end] <= '9') ++end;
        static const char* numbers[] = {"0",
                                        "1",
                                        "-1",
                                        "7",
                                        "127",
                                        "128",
                                        "255",
                                        "256",
                                        "511",
                                        "512",
                                        "513",
                                        "1023",
                                        "65536",
                                        "1000001",
                                        "2147483647",
                                        "2147483648",
                                        "-2147483648",
                                        "4294967295",
                                        "99999999999999999999"};
        text.replace(from, end - from, numbers[random.below(sizeof(numbers) / sizeof(numbers[0]))]);
        break;
    }
    case 8: // splice with another seed
        if (!seeds.empty()) {
            const std::string& other = seeds[random.below(static_cast<uint32_t>(seeds.size()))];
            const size_t cut = at();
            const size_t from = random.below(static_cast<uint32_t>(other.size() + 1));
            // Keeps this text up to the cut and continues with the other seed from a random point
            // in it.
            text = text.substr(0, cut) + other.substr(from);
        }
        break;
    default: // truncate
        // Keeps a random prefix shorter than the text.
        if (n) text.resize(random.below(static_cast<uint32_t>(n)));
        break;
    }
    // Every result is capped at maxSize here, whatever the chosen case added.
    if (text.size() > maxSize) text.resize(maxSize);
}

std::string Mutator::next(const std::vector<std::string>& seeds)
{
    // In replay mode the saved input is returned unmutated on every call.
    if (const std::string* replay = replayInput()) return *replay;
    // Sometimes builds on the last result, so mutations stack across inputs. With no seeds it
    // always does, starting from an empty text.
    std::string text = (!previous.empty() && random.chance(4)) || seeds.empty()
                           ? previous
                           : seeds[random.below(static_cast<uint32_t>(seeds.size()))];
    const uint32_t rounds = 1 + random.below(4);
    for (uint32_t k = 0; k < rounds; ++k) mutateOnce(text, seeds);
    previous = text;
    return text;
}

// Starts the process-wide watchdog (created only once) and, under the sanitizer, routes its death
// report to save the current input.
Session::Session(std::string readerName, double baseSeconds, double secondsPerByte)
    : name(std::move(readerName)), base(baseSeconds), perByte(secondsPerByte)
{
    Watchdog::start();
#if defined(QV_FUZZ_SANITIZED)
    __sanitizer_set_death_callback(&sanitizerDeath);
#endif
}

Session::~Session()
{
    // Marks the record idle, so the watchdog stops timing once the session ends.
    std::lock_guard<std::mutex> lock(current().mutex);
    current().hardLimit = 0.0;
}

std::string Session::save(const std::string& input, const char* what)
{
    // Produces names such as "qv-fuzz-<reader>-fail-3.txt" for the third input of the session.
    const std::string path = saveFolder() + "/qv-fuzz-" + name + "-" + what + "-" + std::to_string(count) + ".txt";
    writeInput(path, input);
    return path;
}

namespace {
// Measures processor time of the calling thread only.
double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
} // namespace

bool Session::run(const std::string& input, const std::function<bool(std::string& why)>& check)
{
    // Example: a base of 0.5 s, 1e-5 s per byte and a 10000-byte input give 0.6 s at scale 1. The
    // hard limit is then max(60, 12) = 60 s.
    const double bound = (base + perByte * static_cast<double>(input.size())) * timeScale();
    {
        Current& c = current();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.reader = name;
        c.input = input;
        c.started = std::chrono::steady_clock::now();
        // The watchdog only catches hangs; the soft bound below judges time.
        c.hardLimit = std::max(60.0, 20.0 * bound);
    }
    // Counted before the check, so saved names and reports use a 1-based input number.
    ++count;
    // The bound judges the work the input made: this thread's processor
    // time, which other work on a busy machine does not stretch.
    const double t0 = threadCpuSeconds();
    std::string why;
    const bool ok = check(why);
    const double seconds = threadCpuSeconds() - t0;
    {
        std::lock_guard<std::mutex> lock(current().mutex);
        current().hardLimit = 0.0;
    }
    if (std::getenv("QV_FUZZ_VERBOSE"))
        std::fprintf(stderr, "%s %d: %zu bytes %.3f s\n", name.c_str(), count, input.size(), seconds);
    // An input passes only when the check succeeded and its processor time stayed within the
    // bound.
    if (ok && seconds <= bound) return true;
    if (!ok && why.empty()) why = "check failed";
    if (ok) why = "took " + std::to_string(seconds) + " s of processor time, bound " + std::to_string(bound) + " s";
    ++failures;
    // Only the first five failures of a session are saved and reported; later ones still return
    // false.
    if (failures <= 5) {
        const std::string path = save(input, ok ? "slow" : "fail");
        ADD_FAILURE() << name << " input " << count << " (" << input.size() << " bytes): " << why << "\nsaved as "
                      << path << "\n"
                      << excerpt(input);
    }
    return false;
}

// Builds a printable excerpt. A newline shows as \n followed by a real line break, and printable
// ASCII stays as it is. Everything else, the backslash included, becomes \xNN, so every backslash
// in the output starts an escape; e.g. "a", a backslash and byte 1 give "a\x5c\x01".
std::string excerpt(const std::string& input, size_t maxChars)
{
    std::string out;
    for (size_t k = 0; k < input.size() && out.size() < maxChars; ++k) {
        const unsigned char c = static_cast<unsigned char>(input[k]);
        if (c == '\n')
            out += "\\n\n";
        else if (c >= 32 && c < 127 && c != '\\')
            out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    if (out.size() >= maxChars) out += "...";
    return out;
}

QuietRoot::QuietRoot()
{
    // mkdtemp replaces the X's with a unique name and creates the folder.
    char pattern[] = "/tmp/qv_fuzz_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    root = made ? made : "/tmp";
    // The previous QV_FOLDER_ROOT is kept so the destructor can restore it, or remove the variable
    // if there was none.
    if (const char* old = std::getenv("QV_FOLDER_ROOT")) {
        saved = old;
        hadSaved = true;
    }
    ::setenv("QV_FOLDER_ROOT", root.c_str(), 1);
    // Debug output is dropped and the debug log cleared, so each use starts from an empty log.
    QV_Os::setDebugOutputSink([](const char*) {});
    QV_STD::debugLogReset();
}

QuietRoot::~QuietRoot()
{
    // Reverses the constructor: clears the log, unsets the sink, restores the variable and removes
    // the folder. A failed removal is reported through the error code and otherwise ignored.
    QV_STD::debugLogReset();
    QV_Os::setDebugOutputSink(nullptr);
    if (hadSaved)
        ::setenv("QV_FOLDER_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("QV_FOLDER_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace fuzz
