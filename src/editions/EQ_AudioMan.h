// The engine class of all three editions. The edition code decides the titles
// and names the host sees and which audio modules the engine builds.
#pragma once

#include <cstdint>

#include "engine/QV_AudioMan.h"

struct QV_WaveSet;

class EQ_AudioMan : public QV_AudioMan
{
public:
    static constexpr int32_t k_codeQVEQ = qvFourCC('Q', 'V', 'E', 'Q');
    static constexpr int32_t k_codeRID9 = qvFourCC('R', 'I', 'D', '9');
    static constexpr int32_t k_codeDEZE = qvFourCC('D', 'E', 'Z', 'E');

    explicit EQ_AudioMan(int32_t editionCode);
    ~EQ_AudioMan() override;

    void createModules() override;
    void setupParameters() override;
    void initialize() override;
    void connectModules(QV_CircuitObject* circuit, int32_t choice) override;
    // The voice filter's response plot is computed when it is read (by the
    // editor or the host, never on the audio thread), on the reader's thread.
    void* getModuleParameterData(int32_t index) override;
    // The plug-in names of the other two editions.
    bool isOtherEdition(const char* productName) const override;

    // True for an edition whose modules this build creates.
    static bool isEditionBuilt(int32_t editionCode);
    // Live EQ_AudioMan objects in the process.
    static int32_t liveCount();

private:
    // The process-wide oscillator wave sets, held from construction to destruction.
    QV_WaveSet* waveSets = nullptr;
};
