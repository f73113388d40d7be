// The editor's patch-cable texts, kept with the plug-in state: which target
// socket is chained to which ("WireSequence") and the colour of every cable
// ("WireColorMap"). The engine only stores them (they are saved, loaded and
// reset with presets); the cable sockets of the editor read and write them.
//
// The module is added after every other module of an edition, so the
// parameters of earlier modules keep their numbers (and the hosts the ids
// they saved automation under). Neither text is automatable.
#pragma once

#include <cstdint>

#include "module/QV_AudioObject.h"
#include "module/params_Info.h"

class QV_ModuleOwner;

class EQ_WireTexts : public QV_AudioObject
{
public:
    enum : int32_t { k_paramSequence = 0, k_paramColours = 1 };

    // Sized for this many target sockets: 8 characters per chained socket,
    // up to 7 per colour entry (the colour map holds at most 128 entries).
    EQ_WireTexts(QV_ModuleOwner* owner, int32_t sockets);
    ~EQ_WireTexts() override;
    EQ_WireTexts(const EQ_WireTexts&) = delete;
    EQ_WireTexts& operator=(const EQ_WireTexts&) = delete;

    int32_t getVoiceDataSize() override { return 0; }
    int32_t getParameterDataSize() override { return 0; }
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;

    const char* text(int32_t local) const;

private:
    params_Info records[2];
    char* texts[2] = {nullptr, nullptr};
};
