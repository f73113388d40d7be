// Fixed-seed mutation fuzzing of the readers of outside input. Each reader's
// test builds its own seed inputs with the library (state texts the engine
// writes, maps and order files made from its parameters, scripts from a
// table), then feeds a fixed number of mutations of them to the reader and
// checks what matters after each one: no sanitizer report (the sanitizer
// build aborts at the first one), finite output, and no input taking more
// than a small multiple of its size in time.
//
// Budget: QV_FUZZ_ITERATIONS inputs per reader and variant (small by default
// so that CI stays quick), QV_FUZZ_SEED to start another sequence,
// QV_FUZZ_SAVE_DIR for the inputs that fail (else the temporary folder), and
// QV_FUZZ_TIME_SCALE to stretch the time bounds on a slow machine, and
// QV_FUZZ_REPLAY to run one saved input through the tests instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

// Iterations per reader and variant: QV_FUZZ_ITERATIONS, else the default.
int iterations(int byDefault);
// QV_FUZZ_SEED (decimal), else 1.
uint64_t baseSeed();
// Factor on every time bound: QV_FUZZ_TIME_SCALE, else 1 (12 in the
// sanitizer build, whose code runs several times slower).
double timeScale();

// A small, fully determined generator (splitmix64).
class Rng
{
public:
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next();
    // Uniform in [0, n); 0 when n is 0.
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(next() % n) : 0u; }
    bool chance(uint32_t oneIn) { return below(oneIn) == 0; }

private:
    uint64_t state;
};

// Byte- and token-level mutations. The dictionary holds the reader's own
// words and marks, so mutations reach past its first checks.
class Mutator
{
public:
    Mutator(uint64_t seed, std::vector<std::string> dictionary, size_t maxSize = 64 * 1024);

    // One to four mutations of one of the seeds, or (one time in four) of the
    // previous result, so that changes accumulate.
    std::string next(const std::vector<std::string>& seeds);
    Rng& rng() { return random; }

private:
    void mutateOnce(std::string& text, const std::vector<std::string>& seeds);

    Rng random;
    std::vector<std::string> dictionary;
    size_t maxSize;
    std::string previous;
};

// Runs inputs of one reader. While an input runs, a watchdog aborts the
// process when it takes far too long, and a sanitizer report or crash prints
// the input: both save it to a file first. Each input's processor time (of
// the thread that runs it) is checked against base + perByte * size (both
// scaled by timeScale()).
class Session
{
public:
    explicit Session(std::string readerName, double baseSeconds = 1.0, double secondsPerByte = 50e-6);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs check(input) with the input registered. Returns false (and adds a
    // test failure naming the saved input) when the check returns false with
    // a reason, or when the input took longer than its bound.
    bool run(const std::string& input, const std::function<bool(std::string& why)>& check);

    // Saves an input under the reader's name; returns the path.
    std::string save(const std::string& input, const char* what);

    int inputsRun() const { return count; }

private:
    std::string name;
    double base;
    double perByte;
    int count = 0;
    int failures = 0;
};

// A printable excerpt of an input for failure messages.
std::string excerpt(const std::string& input, size_t maxChars = 300);

// A fresh temporary folder as QV_FOLDER_ROOT for the life of the object, and
// the debug log sent nowhere (the readers log a great deal).
class QuietRoot
{
public:
    QuietRoot();
    ~QuietRoot();
    QuietRoot(const QuietRoot&) = delete;
    QuietRoot& operator=(const QuietRoot&) = delete;
    const std::string& path() const { return root; }

private:
    std::string root;
    std::string saved;
    bool hadSaved = false;
};

} // namespace fuzz
