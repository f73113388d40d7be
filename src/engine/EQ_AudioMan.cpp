/*
 * Sets up one edition engine from an edition code. The constructor finds the matching identity
 * record and uses it to fill the plug-in's title, names, maker code and packed version. It then
 * registers the instance and builds the file set. createModules adds the edition's processing
 * modules before the base class finishes, and the other overrides defer to the base class. A
 * process-wide atomic counts the live engines of this kind.
 */
#include "engine/EQ_AudioMan.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "dsp/QV_EnvelopeFollower.h"
#include "dsp/QV_SixBand.h"
#include "module/QV_CircuitObject.h"

namespace {

// Raised in each constructor and lowered in each destructor; liveCount reads it.
std::atomic<int32_t> liveEditionEngines{0};

// Module flag that the six-band edition clears on its equaliser.
constexpr int32_t k_sixBandClearedFlag = 0x1000000;

struct EditionIdentity
{
    int32_t code;
    const char* titleFormat;
    const char* pluginName;
};

// A code without a record here keeps the base class's default identity.
constexpr EditionIdentity k_identities[] = {
    {EQ_AudioMan::k_codeQVEQ, "Vellumcrest  %s", "Vellumcrest"},
    {EQ_AudioMan::k_codeRID9, "Vellumcrest R9  %s", "VellumcrestR9"},
    {EQ_AudioMan::k_codeDEZE, "Vellumcrest KT  %s", "VellumcrestKT"},
};

constexpr int32_t k_versionMajor = 1, k_versionMinor = 4, k_versionPatch = 1;

} // namespace

// No object host is passed, so the base class makes and owns one; the 6 audio buffers and zero
// matrix slots feed the size formula in initialize.
EQ_AudioMan::EQ_AudioMan(int32_t code) : QV_AudioMan(nullptr, 6, 0)
{
    setEditionCode(code);
    for (const EditionIdentity& id : k_identities) {
        if (id.code != code)
            continue;
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d.%d", k_versionMajor, k_versionMinor, k_versionPatch);
        std::snprintf(pluginInfo.title, sizeof pluginInfo.title, id.titleFormat, version);
        qvCopyBounded(pluginInfo.pluginName, id.pluginName, sizeof pluginInfo.pluginName);
        qvCopyBounded(pluginInfo.componentName, "Vellumcrest", sizeof pluginInfo.componentName);
        qvCopyBounded(pluginInfo.makerCode, "tessik", sizeof pluginInfo.makerCode);
        // One byte per part: 1.4.1 gives (1 << 16) | (4 << 8) | 1 = 66561.
        pluginInfo.version = (k_versionMajor << 16) | (k_versionMinor << 8) | k_versionPatch;
        break;
    }
    liveEditionEngines.fetch_add(1);
    // loadPreferences asserts that the file set exists, so it is built in the constructor.
    createFilesystem();
}

EQ_AudioMan::~EQ_AudioMan() { liveEditionEngines.fetch_sub(1); }

int32_t EQ_AudioMan::liveCount() { return liveEditionEngines.load(); }

bool EQ_AudioMan::isEditionBuilt(int32_t code) { return code == k_codeRID9; }

void EQ_AudioMan::createModules()
{
    const int32_t code = getEditionCode();
    if (code == k_codeRID9) {
        static const char* const followers[] = {"EF1: EnvFollow1", "EF2: EnvFollow2", "EF3: EnvFollow3",
                                                "EF4: EnvFollow4"};
        for (const char* name : followers)
            addModule(new QV_EnvelopeFollower(this, name, 1));
        QV_SixBand* eq = new QV_SixBand(this, "EQ1: Equalizer1", 2, 8);
        // The flag is cleared on the equaliser only, before it joins the circuit.
        eq->messageMask &= ~k_sixBandClearedFlag;
        addModule(eq);
    } else if (code == k_codeQVEQ || code == k_codeDEZE) {
        // The filter/EQ effect and the instrument need modules this build does not have yet.
        QV_STD::debugPrint("EQ_AudioMan: edition %X has no modules in this build", code);
    }
    // Runs after the edition's modules have been added.
    QV_AudioMan::createModules();
}

void EQ_AudioMan::setupParameters()
{
    // Only the instrument adjusts records after its modules exist.
}

void EQ_AudioMan::initialize() { QV_AudioMan::initialize(); }

void EQ_AudioMan::connectModules(QV_CircuitObject* circuit, int32_t choice)
{
    // Only the filter/EQ effect has a routing selector; the six-band effect
    // keeps the order its modules were added in.
    QV_AudioMan::connectModules(circuit, choice);
}
