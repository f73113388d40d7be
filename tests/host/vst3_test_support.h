// Helpers shared by the component-format tests: the factory, class ids,
// access to the C++ objects behind interface pointers (for observing the
// engine), parameter changes and events, and a debug-log capture.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "editions/EQ_AudioMan.h"
#include "host/common/QV_PlugDef.h"
#include "host/vst3/QV_VST3_ClassIds.h"
#include "host/vst3/QV_VST3_Controller.h"
#include "host/vst3/QV_VST3_Factory.h"
#include "host/vst3/QV_VST3_Parameter.h"
#include "host/vst3/QV_VST3_Processor.h"
#include "platform/os/QV_Os.h"
#include "support/host/FakeVst3Host.h"

namespace vst3test {

inline std::string& capturedLog()
{
    static std::string text;
    return text;
}
inline std::mutex& capturedLogLock()
{
    static std::mutex m;
    return m;
}
inline void captureSink(const char* text)
{
    std::lock_guard<std::mutex> lock(capturedLogLock());
    capturedLog() += text ? text : "";
}

// Collects debug output while alive.
struct LogCapture
{
    LogCapture()
    {
        // The sink takes the capture lock under the output's own lock, so the
        // sink is installed only after the capture lock is let go: holding it
        // across setDebugOutputSink would take the two the other way round.
        {
            std::lock_guard<std::mutex> lock(capturedLogLock());
            capturedLog().clear();
        }
        QV_Os::setDebugOutputSink(&captureSink);
    }
    ~LogCapture() { QV_Os::setDebugOutputSink(nullptr); }
    bool contains(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(capturedLogLock());
        return capturedLog().find(s) != std::string::npos;
    }
};

// The factory with one reference held for the test's duration.
struct FactoryRef
{
    FactoryRef() : factory(GetPluginFactory()) {}
    ~FactoryRef()
    {
        if (factory) fakevst3::release(factory);
    }
    void* get() const { return factory; }
    void* factory;
};

inline std::string processorCid(int32_t code)
{
    const qvst3::Uid u = QV_VST3_ClassIds::processor(code);
    return std::string(reinterpret_cast<const char*>(u.bytes), 16);
}

// The C++ objects behind the interface pointers the fake host holds.
inline QV_VST3_Processor* processorOf(fakevst3::Instance& i)
{
    return static_cast<QV_VST3_Processor*>(static_cast<qvst3::IAudioProcessor*>(i.processor));
}
inline QV_VST3_Controller* controllerOf(fakevst3::Instance& i)
{
    return static_cast<QV_VST3_Controller*>(static_cast<qvst3::IEditController*>(i.controller));
}

// One point for each (id, offset, value).
inline void addPoint(qvst3::ParameterChanges& changes, uint32_t id, int32_t offset, double value)
{
    int32_t index = 0;
    qvst3::IParamValueQueue* q = changes.addParameterData(id, index);
    ASSERT_NE(q, nullptr);
    int32_t pointIndex = 0;
    q->addPoint(offset, value, pointIndex);
}

inline qvst3::Event noteOn(int16_t channel, int16_t pitch, float velocity, int32_t noteId, int32_t offset = 0,
                           float tuning = 0.0f)
{
    qvst3::Event e{};
    e.type = qvst3::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = noteId;
    e.noteOn.tuning = tuning;
    return e;
}

// The engine events of the last render call.
inline std::vector<QV_MidiEvent> lastEvents(EQ_AudioMan* engine)
{
    std::vector<QV_MidiEvent> v;
    for (const QV_MidiEvent* e = engine->getMidiEvents().begin(); e != engine->getMidiEvents().end(); ++e)
        v.push_back(*e);
    return v;
}

} // namespace vst3test
