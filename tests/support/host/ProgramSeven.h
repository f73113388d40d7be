// Puts one MIDI program, "0:7 Program Seven" (program 7, the engine's own
// state as its chunk), in place of an instance's program list, so that a
// program change 7 has something to apply; the list comes back with
// restore(), or when this goes.
#pragma once

#include <mutex>
#include <vector>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "engine/QV_InstanceRecs.h"
#include "params/QV_ParameterInterface.h"

namespace qvst2test {

class ProgramSeven
{
public:
    explicit ProgramSeven(QV_AudioMan* engine) : rec(engine ? engine->getInstanceRec() : nullptr)
    {
        int32_t size = 0;
        void* chunk = rec ? engine->getParameterInterface()->getParameterChunk(&size) : nullptr;
        if (!chunk || size <= 0) {
            rec = nullptr;
            return;
        }
        QV_STD::copyText(program.name, sizeof(program.name), "0:7 Program Seven");
        program.program = 7;
        program.chunk = chunk;
        program.chunkSize = size;
        std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
        kept.swap(rec->midiPrograms);
        rec->midiPrograms.push_back(&program);
    }
    ~ProgramSeven() { restore(); }
    ProgramSeven(const ProgramSeven&) = delete;
    ProgramSeven& operator=(const ProgramSeven&) = delete;

    // False when the instance had no record or no state to use.
    bool placed() const { return rec != nullptr; }
    void restore()
    {
        if (!rec) return;
        std::lock_guard<std::recursive_mutex> lock(QV_InstanceRecs::processLock());
        rec->midiPrograms.swap(kept);
        rec = nullptr;
    }

private:
    QV_InstanceRec* rec;
    QV_MidiProgram program{};
    std::vector<QV_MidiProgram*> kept;
};

} // namespace qvst2test
