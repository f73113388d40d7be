/*
 * Serves the library's single class factory. GetPluginFactory builds it under a process-wide lock,
 * registers six classes from a table built once (a processor and a controller for each of three
 * editions), and returns it with a reference for the caller. Later calls reuse the published
 * factory while it is still alive, and its destructor clears the global pointer under the same
 * lock. createObject builds each instance the host requests and returns it through the matching
 * interface.
 */
#include "host/vst3/QV_VST3_Factory.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "core/QV_STD.h"
#include "host/common/QV_PlugDef.h"
#include "host/vst3/QV_VST3_ClassIds.h"
#include "host/vst3/QV_VST3_Controller.h"
#include "host/vst3/QV_VST3_Processor.h"

using namespace qvst3;

namespace {

// Shared by GetPluginFactory, exists and the factory's destructor, so publishing, reading and
// clearing g_factory never interleave.
std::mutex& factoryLock()
{
    static std::mutex m;
    return m;
}

class QV_VST3_PluginFactory;
QV_VST3_PluginFactory* g_factory = nullptr;

// The factory clears the process-wide pointer when its last reference goes,
// so the next request builds a new one instead of answering a freed object.
class QV_VST3_PluginFactory : public PluginFactory
{
public:
    using PluginFactory::PluginFactory;
    ~QV_VST3_PluginFactory() override
    {
        // The pointer is cleared only when it still names this object: a factory built while this
        // one was being released keeps its entry.
        std::lock_guard<std::mutex> lock(factoryLock());
        if (g_factory == this) g_factory = nullptr;
    }
    bool addRefIfAlive() { return tryAddRef(); }
};

template <class T, class Interface>
FUnknown* createObject(void* /*context*/)
{
    try {
        // nothrow new yields null when memory runs out. The catch handles exceptions thrown by the
        // constructor itself, so neither case escapes to the host.
        T* object = new (std::nothrow) T();
        if (!object) return nullptr;
        // Converting through Interface first picks one base path to FUnknown. The object inherits
        // several interfaces, so the conversion needs this to be unambiguous.
        return static_cast<FUnknown*>(static_cast<Interface*>(object));
    } catch (...) {
        QV_STD::debugPrint("creating a plug-in object failed");
        return nullptr;
    }
}

const PFactoryInfo& factoryInfo()
{
    // A lambda-initialised static is built once, on first use, even when several threads call at
    // the same time.
    static const PFactoryInfo info = [] {
        PFactoryInfo i{};
        copyCString(i.vendor, sizeof i.vendor, QV_VST3_Factory::k_vendor);
        copyCString(i.url, sizeof i.url, QV_VST3_Factory::k_url);
        copyCString(i.email, sizeof i.email, QV_VST3_Factory::k_email);
        i.flags = kUnicode;
        return i;
    }();
    return info;
}

PClassInfo2 classInfo(const Uid& cid, const char* category, const char* name, uint32 flags, const char* sub)
{
    PClassInfo2 c{};
    std::memcpy(c.cid, cid.bytes, 16);
    c.cardinality = kManyInstances;
    copyCString(c.category, sizeof c.category, category);
    copyCString(c.name, sizeof c.name, name);
    c.classFlags = flags;
    copyCString(c.subCategories, sizeof c.subCategories, sub);
    copyCString(c.vendor, sizeof c.vendor, "");
    char version[64];
    // Produces "1.4.1", the same text as QV_VST3_Factory::k_version.
    std::snprintf(version, sizeof version, "%d.%d.%d", 1, 4, 1);
    copyCString(c.version, sizeof c.version, version);
    copyCString(c.sdkVersion, sizeof c.sdkVersion, QV_VST3_Factory::k_sdkVersion);
    return c;
}

struct ClassTable
{
    PClassInfo2 infos[6];
    PluginFactory::CreateFunction create[6];
};

const ClassTable& classTable()
{
    // infos[i] pairs with create[i]: even slots hold an edition's processor, and the following odd
    // slot holds its controller.
    static const ClassTable table = [] {
        ClassTable t{};
        namespace ids = QV_VST3_ClassIds;
        t.infos[0] = classInfo(ids::processor(k_plugCodeQVEQ), kAudioModuleClass, "Vellumcrest", kSimpleModeSupported,
                               "Fx|tessik");
        t.infos[1] =
            classInfo(ids::controller(k_plugCodeQVEQ), kComponentControllerClass, "VellumcrestController", 0, "");
        t.infos[2] = classInfo(ids::processor(k_plugCodeRID9), kAudioModuleClass, "VellumcrestR9", kSimpleModeSupported,
                               "Fx|tessik");
        t.infos[3] =
            classInfo(ids::controller(k_plugCodeRID9), kComponentControllerClass, "VellumcrestR9Controller", 0, "");
        t.infos[4] = classInfo(ids::processor(k_plugCodeDEZE), kAudioModuleClass, "VellumcrestKT", kSimpleModeSupported,
                               "Instrument|tessik");
        t.infos[5] =
            classInfo(ids::controller(k_plugCodeDEZE), kComponentControllerClass, "VellumcrestKTController", 0, "");
        t.create[0] = &createObject<QV_VST3_Processor_QVEQ, IAudioProcessor>;
        t.create[1] = &createObject<QV_VST3_ControllerQVEQ, IEditController>;
        t.create[2] = &createObject<QV_VST3_Processor_RID9, IAudioProcessor>;
        t.create[3] = &createObject<QV_VST3_ControllerRID9, IEditController>;
        t.create[4] = &createObject<QV_VST3_Processor_DEZE, IAudioProcessor>;
        t.create[5] = &createObject<QV_VST3_ControllerDEZE, IEditController>;
        return t;
    }();
    return table;
}

} // namespace

bool QV_VST3_Factory::exists()
{
    std::lock_guard<std::mutex> lock(factoryLock());
    return g_factory != nullptr;
}

QV_EXPORT IPluginFactory* GetPluginFactory()
{
    try {
        qvInstallPlugDefs();
        std::lock_guard<std::mutex> lock(factoryLock());
        // A factory that refuses the extra reference is already being released. A new factory is
        // built and published in its place rather than handing out the old one.
        if (g_factory && g_factory->addRefIfAlive()) return g_factory;
        auto* factory = new (std::nothrow) QV_VST3_PluginFactory(factoryInfo());
        if (!factory) return nullptr;
        const ClassTable& table = classTable();
        // All six classes are registered before the factory is published, so no caller sees a
        // partly filled factory.
        for (int i = 0; i < 6; ++i) factory->registerClass(table.infos[i], table.create[i]);
        g_factory = factory;
        return factory;
    } catch (...) {
        QV_STD::debugPrint("GetPluginFactory failed");
        return nullptr;
    }
}
