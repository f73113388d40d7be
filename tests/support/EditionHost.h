// One edition's engine driven as a host drives it: created for an edition
// code, named, initialised and reset at a sample rate; rendered in host blocks
// of any size; its state text saved and loaded. Header-only: needs
// qv_editions. The parameter-manager tests that need no engine use FakeOwner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/HostBlock.h"
#include "editions/EQ_AudioMan.h"
#include "module/QV_ProcessBlock.h"
#include "module/params_Info.h"

namespace qv_test {

class EditionHost
{
public:
    explicit EditionHost(int32_t editionCode, double sampleRate = 48000.0, const char* hostName = "TestHost",
                         const char* apiName = "VST3")
        : engine(editionCode), silence(8192, 0.0f) // blocks up to this size render without allocating here
    {
        engine.setHostName(hostName);
        engine.setApiName(apiName);
        engine.initialize();
        startHostEngine(engine, sampleRate);
    }

    EQ_AudioMan engine;
    double tempo = 120.0;

    QV_ProcessBlock* processBlock() { return engine.getProcessBlock(); }

    // One host call of `frames` frames, stereo; null inputs read silence.
    void renderBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
    {
        if (silence.size() < static_cast<size_t>(frames)) silence.assign(static_cast<size_t>(frames), 0.0f);
        renderHostBlock(engine, inL ? inL : silence.data(), inR ? inR : silence.data(), outL, outR, frames, tempo);
    }

    // Renders `left` and `right` (right empty: the left signal on both
    // inputs) in host blocks of the given sizes, cycling through them;
    // answers the left output, the right one in *rightOut when given.
    std::vector<float> render(const std::vector<float>& left, std::vector<float> right, std::vector<int> blocks,
                              std::vector<float>* rightOut = nullptr)
    {
        if (right.empty()) right = left;
        std::vector<float> outL(left.size()), outR(left.size());
        size_t pos = 0, b = 0;
        while (pos < left.size()) {
            const int n =
                static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b++ % blocks.size()]), left.size() - pos));
            renderBlock(left.data() + pos, right.data() + pos, outL.data() + pos, outR.data() + pos, n);
            pos += static_cast<size_t>(n);
        }
        if (rightOut) *rightOut = std::move(outR);
        return outL;
    }

    // The state text as a host saves it.
    std::string saveState(int32_t flag = 0, const char* mark = nullptr)
    {
        int32_t size = 0;
        const char* text = engine.getStateInfo(&size, flag, mark);
        return text && size > 0 ? std::string(text, static_cast<size_t>(size)) : std::string();
    }

    // Applies a state text as a host restores it.
    void loadState(const std::string& text, int32_t mode = 0)
    {
        engine.setStateInfo(text.c_str(), static_cast<int32_t>(text.size()), mode);
    }

    // Sets a parameter by module and parameter short names; false when not found.
    bool set(const char* module, const char* parameter, float value)
    {
        const params_Info* p = engine.findParameter(module, parameter);
        if (!p) return false;
        engine.setParameter(p->ParamID, value, false);
        return true;
    }

private:
    std::vector<float> silence;
};

} // namespace qv_test
