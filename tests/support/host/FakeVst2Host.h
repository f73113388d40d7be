// A small VST2 host for tests: it loads an effect through an entry function,
// answers the effect's host callback from fields the test sets, records what
// the effect asked or told, and drives the effect only through the binary
// record (dispatcher opcodes, process and parameter entries), as a real
// host would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vst2/QV_Vst2Abi.h"

class FakeVst2Host
{
public:
    using Entry = qvst2::Effect* (*)(qvst2::HostCallback);

    FakeVst2Host();
    ~FakeVst2Host(); // closes the effect when still open
    FakeVst2Host(const FakeVst2Host&) = delete;
    FakeVst2Host& operator=(const FakeVst2Host&) = delete;

    // ---- what the host answers ----
    int32_t version = 2400;
    std::string productString = "FakeVst2Host"; // empty: the host does not answer
    int32_t processLevel = 2;
    bool provideTime = false;
    qvst2::TimeInfo time{};
    // Host capabilities answered 1 to "canDo" (others: 0).
    std::vector<std::string> canDo{"sizeWindow"};
    bool acceptSizeWindow = true;
    // Called at the start of every host call of the effect, on the calling
    // thread (the engine's timer reports too), before the call is recorded.
    std::function<void(int32_t opcode)> onCall;

    // ---- what the effect did ----
    struct Automation
    {
        int32_t index;
        float value;
    };
    std::vector<Automation> automations;
    std::vector<int32_t> timeRequests; // the masks of every time request
    int32_t updateDisplayCalls = 0;
    int32_t ioChangedCalls = 0;
    std::vector<int32_t> opcodes; // every host opcode, in order
    // Editor gestures and automation in order: 'b' begin edit, 'a' automate,
    // 'e' end edit, with the index (and value for 'a').
    struct Edit
    {
        char kind;
        int32_t index;
        float value;
    };
    std::vector<Edit> edits;
    std::vector<std::pair<int32_t, int32_t>> sizeRequests;

    // ---- driving the effect ----
    // Calls the entry with this host's callback and opens the effect;
    // null when the entry refuses.
    qvst2::Effect* load(Entry entry);
    qvst2::Effect* effect() const { return effect_; }
    qvst2::IntPtr dispatch(int32_t opcode, int32_t index = 0, qvst2::IntPtr value = 0, void* ptr = nullptr,
                           float opt = 0.0f);
    // Sample rate, block size and resume, as hosts do before processing.
    void start(float rate = 48000.0f, int32_t blockSize = 256);
    void close();

    void setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
    float getParameter(int32_t index) { return effect_->getParameter(effect_, index); }
    // A text opcode (name, display, label, program name, vendor ...) into a
    // buffer of the given size; the text up to its terminator.
    std::string text(int32_t opcode, int32_t index = 0, size_t capacity = 256);

    // Renders channels x frames; inputs and outputs have as many channel
    // arrays as the record declares.
    void process(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs);
    // Sends three-byte MIDI messages with their frame offsets.
    struct Midi
    {
        uint8_t status, data1, data2;
        int32_t offset;
    };
    qvst2::IntPtr sendMidi(const std::vector<Midi>& messages);

    // Saves the bank (or program) chunk: a copy of the bytes the effect handed out.
    std::vector<char> getChunk(bool program = false);
    qvst2::IntPtr setChunk(const std::vector<char>& bytes, bool program = false);

private:
    static qvst2::IntPtr callback(qvst2::Effect* effect, int32_t opcode, int32_t index, qvst2::IntPtr value, void* ptr,
                                  float opt);
    qvst2::IntPtr answer(int32_t opcode, int32_t index, qvst2::IntPtr value, void* ptr, float opt);

    qvst2::Effect* effect_ = nullptr;
    FakeVst2Host* previous = nullptr;
};
