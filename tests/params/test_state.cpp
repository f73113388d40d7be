// The state text writer and the binary parameter chunks of the parameter
// manager, over a small engine of fixture modules: whole texts pinned byte
// for byte, the rules for which parameters and lines appear, the binary
// section and its chunks, and chunk records written and applied.
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/QV_Filesystem.h"
#include "files/QV_PluginInfo.h"
#include "module/QV_CircuitObject.h"
#include "params/QV_BinaryCodec.h"
#include "params/QV_ParaMan.h"
#include "params/test_state_support.h"
#include "support/FakeOwner.h"
#include "support/TestModules.h"
#include "support/ParaManOwner.h"

using statetest::LogCapture;

namespace {

// The fake engine plus what the manager asks of its engine.
class StateOwner : public qv_test::ParaManOwner
{
public:
    // Zeroes the plug-in info and packs version 1.4.1 into three byte fields; the state header and
    // dump file name show these as "10401".
    StateOwner()
    {
        std::memset(&info, 0, sizeof info);
        std::strcpy(info.pluginName, "VellumcrestTest");
        info.version = (1 << 16) | (4 << 8) | 1;
    }
    QV_PluginInfo* getPluginInfo() override { return &info; }
    boost::shared_ptr<QV_Filesystem> getFilesystem() const override { return files; }
    // Only preference 3 is answered with printState; the dump test sets it to 1.
    int32_t getAudioPreference(int32_t index) override { return index == 3 ? printState : 0; }

    QV_PluginInfo info;
    // Empty unless a test mounts a filesystem; the dump test uses one and then removes it.
    QV_FilesystemPtr files;
    int32_t printState = 0;
};

// A module built from records given by the test, 64 bytes of storage per
// parameter; parameters listed in noData have neither storage nor data.
class RecordModule : public QV_AudioObject
{
public:
    // Value names are copied into one table per record, in 32-byte slots, each name cut to 31
    // characters. The zero fill ends every name. names is resized first so records given no names
    // get an empty table.
    RecordModule(QV_ModuleOwner* o, const char* name, std::vector<params_Info> recs,
                 std::vector<std::vector<std::string>> valueNames = {}, std::vector<int32_t> noData = {})
        : QV_AudioObject(o, name), records(std::move(recs)), names(std::move(valueNames)), missing(std::move(noData))
    {
        setupCounts(0, static_cast<int32_t>(records.size()), 1, 0, 0);
        std::memset(storage, 0, sizeof storage);
        names.resize(records.size());
        for (size_t i = 0; i < names.size(); ++i) {
            tables.emplace_back(names[i].size() * 32, '\0');
            for (size_t k = 0; k < names[i].size(); ++k) std::strncpy(&tables.back()[k * 32], names[i][k].c_str(), 31);
        }
    }
    int32_t getVoiceDataSize() override { return 16; }
    int32_t getParameterDataSize() override { return 16; }
    const params_Info* getParameterInfo(int32_t l) override
    {
        return l >= 0 && l < static_cast<int32_t>(records.size()) ? &records[static_cast<size_t>(l)] : nullptr;
    }
    // Positions listed in missing have no storage, which is how a test gets a parameter without
    // data.
    void* getParameterPointer(int32_t l) override
    {
        if (l < 0 || l >= static_cast<int32_t>(records.size())) return nullptr;
        for (int32_t m : missing)
            if (m == l) return nullptr;
        return storage[l];
    }
    // Returns how many value names a parameter has and, when out is not null, the start of its
    // 32-byte-stride table. A parameter without names gives 0.
    int32_t getValueNames(int32_t l, const char** out) override
    {
        if (l < 0 || l >= static_cast<int32_t>(names.size()) || names[static_cast<size_t>(l)].empty()) return 0;
        if (out) *out = tables[static_cast<size_t>(l)].data();
        return static_cast<int32_t>(names[static_cast<size_t>(l)].size());
    }

    std::vector<params_Info> records;
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> tables;
    std::vector<int32_t> missing;
    // Eight slots of 64 bytes, aligned to 16, one per local parameter.
    alignas(16) char storage[8][64];
};

// Fills a record from the short name, name, type, range and default, then has withFlags write the
// flagged copy into a second record, which is returned.
params_Info rec(const char* sn, const char* name, int32_t type, float mn, float mx, float def, uint32_t flags = 0)
{
    params_Info r{};
    params_Info out{};
    initParamInfo(&r, sn, name, type, mn, mx, def)->withFlags(flags, &out);
    return out;
}

// Records every message and its value in order of arrival, then passes the message on to the base
// class.
struct MsgListener : QV_Object
{
    std::vector<std::pair<int32_t, int32_t>> got; // message, value
    void receiveMessage(QV_Object* from, int32_t message, int32_t value, void* data) override
    {
        got.emplace_back(message, value);
        QV_Object::receiveMessage(from, message, value, data);
    }
    std::vector<int32_t> values(int32_t message) const
    {
        std::vector<int32_t> v;
        for (auto& m : got)
            if (m.first == message) v.push_back(m.second);
        return v;
    }
};

// The manager, the parameter test module, a sub-circuit holding a gain
// module, a modulation source and a module with a value-named parameter
// whose range does not start at 0.
struct Rig
{
    // The optional callback adds test-specific modules after the fixed ones and before the build,
    // so they enter the parameter table. The gain module is placed inside the sub-circuit instead
    // of being added to the owner directly.
    explicit Rig(std::vector<QV_AudioObject*> (*more)(StateOwner&) = nullptr)
    {
        pm = new QV_ParaMan(&owner, 0, 0, 0);
        owner.addModule(pm);
        tp = static_cast<TestParamModule*>(owner.addModule(new TestParamModule(&owner)));
        sub = static_cast<QV_CircuitObject*>(owner.addModule(new QV_CircuitObject(&owner, "Sub1: Sub Circuit", 2, 0)));
        gain = new TestGainModule(&owner, "Env1: Env One");
        sub->addChild(gain);
        lfo = static_cast<TestModSourceModule*>(owner.addModule(new TestModSourceModule(&owner, "LFO1: Lfo1")));
        named = static_cast<RecordModule*>(owner.addModule(
            new RecordModule(&owner, "Oct: Octaver", {rec("Oct", "Octave", k_int, -2, 2, 0, k_saveByName)},
                             {{"-2", "-1", "0", "+1", "+2"}})));
        if (more)
            for (QV_AudioObject* m : more(owner)) owner.addModule(m);
        owner.build();
        pm->buildParameterTable(owner.getProcessBlock());
        // The listener is registered after the table is built and unregistered when the rig goes
        // away.
        owner.objectHost().registerObject(&listener);
    }
    ~Rig() { owner.objectHost().unregisterObject(&listener); }

    // Looks up a global parameter id by module short name and parameter short name.
    int32_t id(const char* module, const char* shortName) { return owner.findParameter(module, shortName); }
    int32_t core(int32_t c) { return pm->getCoreParamID(c); }
    void set(int32_t paramID, float v) { pm->setParameter(paramID, v, 44100.0f, true); }
    void setText(int32_t paramID, const char* text) { pm->setParameterValueComplex(paramID, text, 0); }
    float value(int32_t paramID) { return pm->getParameterValue(paramID, false); }
    // Copies exactly size bytes, keeping the final zero, the padding and the binary section that a
    // C string would cut off.
    std::string state(const char* header = nullptr)
    {
        int32_t size = 0;
        const char* s = pm->getState(&size, 1, header);
        return s ? std::string(s, static_cast<size_t>(size)) : std::string();
    }
    // The readable text: up to the first zero byte.
    std::string text(const char* header = nullptr)
    {
        std::string s = state(header);
        return s.substr(0, s.find('\0'));
    }
    // Non-default values, a locked parameter, meta texts and binary data.
    void makeInteresting()
    {
        set(id("TPar", "Int"), 7);
        set(id("TPar", "Flt"), 0.25f);
        set(id("TPar", "Smo"), 12.345f);
        set(id("TPar", "Mode"), 2);
        set(id("TPar", "Ref"), static_cast<float>(id("Env1", "Gain")));
        set(id("Oct", "Oct"), 1);
        set(id("Env1", "Bias"), -0.5f);
        // Text and binary parameters are written as chunks in the binary section, not as plain
        // values.
        setText(id("TPar", "Text"), "hello");
        // The data mixes zeros and 0xFF bytes, so it checks that the chunks carry bytes that are
        // not text.
        const uint8_t bin[16] = {1, 2, 3, 4, 0, 0, 0, 0, 255, 255, 255, 255, 9, 9, 9, 9};
        pm->setParameterValueComplex(id("TPar", "Bin"), bin, 16);
        // Locks Flt through the command interface, which makes its "#lock=" line appear.
        pm->receiveCom("lock Parameter", std::to_string(id("TPar", "Flt")).c_str());
        setText(core(k_coreMetaA), "Ann O'Neil");
        setText(core(k_coreMetaD), "Warm pad\\thin */ end");
    }

    StateOwner owner;
    QV_ParaMan* pm = nullptr;
    TestParamModule* tp = nullptr;
    QV_CircuitObject* sub = nullptr;
    TestGainModule* gain = nullptr;
    TestModSourceModule* lfo = nullptr;
    RecordModule* named = nullptr;
    MsgListener listener;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares with a pinned file; a missing file is written for review.
void expectGolden(const std::string& actual, const std::string& name)
{
    // Compares against a file under the fixtures' state folder. When the file is missing, the
    // actual state is written there and the test fails once so the file can be checked by eye.
    const std::string path = std::string(QV_FIXTURES_DIR) + "/state/" + name;
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        ADD_FAILURE() << "wrote " << path << ": check it by eye and run again";
        return;
    }
    EXPECT_EQ(actual, readFile(path)) << "state differs from " << path;
}

// One chunk of the binary section: a 16-byte header of a 4-character magic, an int32 data size and
// two floats, followed by size bytes of data.
struct Chunk
{
    std::string magic;
    int32_t size;
    float minValue, defaultValue;
    std::string data;
};

// Decodes the binary section of a state and splits it into chunks.
std::vector<Chunk> chunksOf(const std::string& state)
{
    std::vector<Chunk> out;
    // After "$$$$" comes the decimal total of decoded bytes, read by atoi up to the newline. The
    // whole remainder is then handed to the decoder, which must produce exactly that many bytes.
    const size_t mark = state.find("$$$$");
    if (mark == std::string::npos) return out;
    const int32_t total = std::atoi(state.c_str() + mark + 4);
    std::vector<char> bytes(static_cast<size_t>(total));
    int32_t produced = 0;
    const std::string body = state.substr(mark + 4);
    EXPECT_TRUE(
        QV_BinaryCodec::decode(bytes.data(), body.c_str(), static_cast<int32_t>(body.size()), total, &produced));
    EXPECT_EQ(produced, total);
    // Each chunk takes 16 + size bytes, so a 64-byte text chunk advances the walk by 80. Fewer
    // than 16 remaining bytes end the walk.
    for (size_t at = 0; at + 16 <= static_cast<size_t>(produced);) {
        Chunk c;
        c.magic.assign(bytes.data() + at, 4);
        std::memcpy(&c.size, bytes.data() + at + 4, 4);
        std::memcpy(&c.minValue, bytes.data() + at + 8, 4);
        std::memcpy(&c.defaultValue, bytes.data() + at + 12, 4);
        c.data.assign(bytes.data() + at + 16, static_cast<size_t>(c.size));
        out.push_back(c);
        at += 16 + static_cast<size_t>(c.size);
    }
    return out;
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

size_t count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    // Restarting one character after each match counts overlapping occurrences.
    for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
    return n;
}

} // namespace

// ============================================================================
// State text
// ============================================================================

TEST(StateText, WholeStateIsPinnedInBothPatchFormats)
{
    // Each patch format gets a fresh rig, so nothing from the first pass leaks into the second.
    for (int format = 1; format <= 2; ++format) {
        Rig rig;
        rig.makeInteresting();
        rig.set(rig.core(k_corePatchFormat), static_cast<float>(format));
        const std::string state = rig.state("#pgm=initialize.h2p");
        expectGolden(state, "small_engine_format" + std::to_string(format) + ".h2p");

        // The size ends with the final zero and one byte more.
        ASSERT_GE(state.size(), 2u);
        // The reported size runs one byte past the terminating zero: the text ends "\n", then
        // "\0", then one more byte. The find check proves the encoded binary section holds no zero
        // bytes.
        EXPECT_EQ(state[state.size() - 2], '\0');
        EXPECT_EQ(state[state.size() - 3], '\n');
        EXPECT_EQ(state.find('\0'), state.size() - 2) << "zero bytes inside the text";

        // Chunks in order of their numbers, as the value lines name them.
        const std::vector<Chunk> chunks = chunksOf(state);
        // The number after a value line such as "Text=" is that parameter's position in the chunk
        // list.
        auto chunkFor = [&](const char* line) -> const Chunk* {
            const size_t p = state.find(line);
            if (p == std::string::npos) return nullptr;
            const size_t n = static_cast<size_t>(std::atoi(state.c_str() + p + std::strlen(line)));
            return n < chunks.size() ? &chunks[n] : nullptr;
        };
        const Chunk* text = chunkFor("\nText=");
        const Chunk* bin = chunkFor("\nBin=");
        ASSERT_TRUE(text && bin);
        EXPECT_EQ(text->magic, "cbVQ");
        // The text parameter's chunk holds 64 bytes, beginning with the zero-terminated "hello".
        EXPECT_EQ(text->size, 64);
        EXPECT_EQ(text->data.substr(0, 6), std::string("hello\0", 6));
        EXPECT_EQ(bin->size, 16);
        EXPECT_EQ(bin->data, std::string("\x01\x02\x03\x04\0\0\0\0\xff\xff\xff\xff\x09\x09\x09\x09", 16));
        ASSERT_TRUE(chunkFor("\nMidiA="));
        EXPECT_EQ(chunkFor("\nMidiA=")->data.substr(0, 11), std::string("Ann O'Neil\0", 11));
        // The count after "$$$$" must equal the sum of every chunk's 16-byte header plus its data.
        int32_t total = 0;
        for (const Chunk& c : chunks) total += 16 + c.size;
        EXPECT_TRUE(contains(state, "$$$$" + std::to_string(total) + "\n"));
        // No chunk keeps its mark once it is written.
        for (int32_t j = 0; j < rig.pm->getNumParams(); ++j)
            EXPECT_EQ(rig.pm->getParamInfos()[j].flags & k_pendingMark, 0u) << j;
    }
}

TEST(StateText, HeaderLinesAndSectionsInOrder)
{
    Rig rig;
    rig.makeInteresting();
    // Each piece must be found after the end of the previous one, which pins their order.
    const std::string t = rig.text("#pgm=x");
    const std::vector<std::string> inOrder = {
        "#pgm=x\n",   "/*@meta\n\n", "*/\n\n#QV=VellumcrestTest\n#Vers=10401\n#Endian=little\n#nm=",
        "#ms=none\n", "#nv=0\n",     "#cm=PCore\n",
        "#cm=TPar\n", "#cm=Env1\n",  "#cm=Oct\n"};
    size_t at = 0;
    for (const std::string& piece : inOrder) {
        const size_t p = t.find(piece, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << piece << "\n" << t;
        at = p + piece.size();
    }
    EXPECT_EQ(t.rfind("#pgm=x\n", 0), 0u);

    // Format 1: plain lines; one section per module run; the value kinds.
    for (const char* line :
         {"Int=7\n", "Flt=0.25\n", "Smo=12.35\n", "Mode='High'\n", "Ref=Env1:Gain\n", "Bias=-0.50\n", "Oct='+1'\n"})
        EXPECT_TRUE(contains(t, line)) << line << "\n" << t;
    EXPECT_EQ(count(t, "#cm=TPar\n"), 1u);
    EXPECT_FALSE(contains(t, "\t"));
    // Meters, control and display-only parameters are never written.
    for (const char* absent :
         {"\nCtl=", "\nDisp=", "\nMeter=", "\nSLite=", "\nSelMod=", "\nMetaA=", "\nLevels=", "\nCPU="})
        EXPECT_FALSE(contains(t, absent)) << absent;
    // A locked parameter's lock line follows its value line at once.
    EXPECT_TRUE(contains(t, "Flt=0.25\n#lock=TPar:Flt\n")) << t;
    EXPECT_EQ(count(t, "#lock="), 1u);

    // A reference to no parameter, and the commented forms of format 2.
    rig.set(rig.id("TPar", "Ref"), -1);
    rig.set(rig.core(k_corePatchFormat), 2);
    const std::string c = rig.text();
    EXPECT_TRUE(contains(c, "\n/*\n\n\tModulator Reference Table\n\n*/\n\n#nm=")) << c;
    EXPECT_TRUE(contains(c, "\n/*\n\n\tTest Params\n\n*/\n\n#cm=TPar\n")) << c;
    for (const char* line :
         {"Int=7\t\t\t\t// Integer\n", "Flt=0.25\t\t\t// Float\n#lock=TPar:Flt\n", "Mode='High'\t\t\t\t// Mode=High\n",
          "Ref=none:assigned\t// Reference\n", "\t\t\t\t// binary data for Text\n", "Oct='+1'\t\t\t\t// Octave=+1\n"})
        EXPECT_TRUE(contains(c, line)) << line << "\n" << c;
}

TEST(StateText, MetaBlockHoldsOnlyTheTextsThatAreSetAndEscapesThem)
{
    struct Case
    {
        const char* author;
        const char* description;
        const char* usage;
        const char* block; // "" for none
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"", "", "Play it low", "/*@meta\n\nUsage:\n'Play it low'\n\n*/\n\n"},
        {"Ann", "Pad", "", "/*@meta\n\nAuthor:\n'Ann'\n\nDescription:\n'Pad'\n\n*/\n\n"},
        // Apostrophes and backslashes are escaped, "*/" is broken up so that
        // it cannot close the comment early; line breaks stand as typed.
        {"O'Neil\\", "a */ b\nc", "it's",
         "/*@meta\n\nAuthor:\n'O\\'Neil\\\\'\n\nDescription:\n'a *\\/ b\nc'\n\n"
         "Usage:\n'it\\'s'\n\n*/\n\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.setText(rig.core(k_coreMetaA), c.author);
        rig.setText(rig.core(k_coreMetaD), c.description);
        rig.setText(rig.core(k_coreMetaH), c.usage);
        const std::string t = rig.text();
        // With no meta text the state begins directly with "#QV=".
        if (!*c.block) {
            EXPECT_EQ(t.rfind("#QV=", 0), 0u) << t;
            EXPECT_FALSE(contains(t, "@meta"));
        } else {
            EXPECT_EQ(t.rfind(std::string(c.block) + "#QV=", 0), 0u) << t;
            EXPECT_EQ(t.find("*/"), std::string(c.block).size() - 4) << "block closed early\n" << t;
        }
    }
}

TEST(StateText, AuthorRecordsFirstAuthorAndPresetName)
{
    Rig rig;
    const int32_t midiA = rig.core(k_coreMidiA), midiP = rig.core(k_coreMidiP);
    auto textOf = [&](int32_t id) {
        return std::string(static_cast<const char*>(rig.pm->getParameterValuePointer(id)));
    };
    // Saving with no author leaves the recorded author empty.
    rig.state();
    EXPECT_EQ(textOf(midiA), "");

    rig.setText(rig.core(k_coreMetaA), "Ann");
    rig.setText(rig.core(k_corePatchFileName), "Dark Pad.h2p");
    // The first save with an author records that author, but no preset name yet.
    rig.state();
    EXPECT_EQ(textOf(midiA), "Ann");
    EXPECT_EQ(textOf(midiP), "");

    rig.setText(rig.core(k_coreMetaA), "Bob");
    rig.setText(rig.core(k_corePatchFileName), "Darker Pad.h2p");
    // When the author differs from the recorded one, the first author stays and the current file
    // name is taken as the preset name; a later save does not replace it.
    rig.state();
    EXPECT_EQ(textOf(midiA), "Ann");
    EXPECT_EQ(textOf(midiP), "Darker Pad.h2p");
    rig.setText(rig.core(k_corePatchFileName), "Third.h2p");
    rig.state();
    EXPECT_EQ(textOf(midiP), "Darker Pad.h2p") << "only the first change of author is recorded";
}

TEST(StateText, SavingOneCircuitTakesItsSubtreeAndDropsNumbers)
{
    Rig rig;
    rig.makeInteresting();
    const int32_t subIndex = rig.sub->getModuleIndex();
    // Selecting the sub-circuit saves only it and its children. The digits of the section names
    // are dropped: "Sub1" is written as "Sub", "Env1" as "Env".
    rig.set(rig.core(k_coreSelectModule), static_cast<float>(subIndex));
    LogCapture log;
    const std::string s = rig.state();
    const std::string t = s.substr(0, s.find('\0'));
    EXPECT_TRUE(contains(t, "#cm=Sub\n")) << t;
    EXPECT_TRUE(contains(t, "#cm=Env\nGain=1.00\nBias=-0.50\n")) << t;
    for (const char* absent : {"#cm=TPar", "#cm=PCore", "#cm=Oct", "#cm=LFO", "Int="})
        EXPECT_FALSE(contains(t, absent)) << absent;
    // Each module left out of the save is logged by name.
    EXPECT_TRUE(log.has("Test Params not part of save")) << log.text();

    // Without complex parameters there is no binary section, and the size is
    // the padded text.
    EXPECT_FALSE(contains(s, "$$$$"));
    // With no binary section, the size is the text plus its zero, padded to a multiple of 4, so 1
    // to 4 bytes past the text.
    EXPECT_EQ(s.size() % 4, 0u);
    EXPECT_LT(s.size() - t.size(), 5u);
    EXPECT_GE(s.size() - t.size(), 1u);

    // A module that is not a circuit saves only itself.
    rig.set(rig.core(k_coreSelectModule), static_cast<float>(rig.tp->getModuleIndex()));
    const std::string one = rig.text();
    EXPECT_TRUE(contains(one, "#cm=TPar\n")) << one;
    EXPECT_FALSE(contains(one, "#cm=Env")) << one;
}

TEST(StateText, ActiveOnlyCompressionDropsModulesNotInUse)
{
    Rig rig;
    // By default the unused modulation source is saved.
    EXPECT_TRUE(contains(rig.text(), "#cm=LFO1\nLevel=0.50\n"));
    rig.set(rig.core(k_corePatchCompression), 1);
    EXPECT_FALSE(contains(rig.text(), "#cm=LFO1")) << "an unused source is left out, its section line too";
    EXPECT_TRUE(contains(rig.text(), "#cm=TPar\n"));
    // Marking the source's first modulation buffer as in use puts it back into the compressed
    // save.
    rig.owner.markBufferInUse(rig.lfo->getFirstModBuffer());
    EXPECT_TRUE(contains(rig.text(), "#cm=LFO1\nLevel=0.50\n"));
}

TEST(StateText, BlockWithoutDataKeepsTheLaterChunkNumbers)
{
    // "Lost" is listed as having no data, while "Kept" follows it with 4 bytes of data.
    Rig rig([](StateOwner& o) -> std::vector<QV_AudioObject*> {
        return {new RecordModule(
            &o, "Cx: Complex",
            {rec("Lost", "Lost", k_complexBinary, 0, 8, 0), rec("Kept", "Kept", k_complexBinary, 0, 4, 0)}, {}, {0})};
    });
    const int32_t kept = rig.id("Cx", "Kept");
    rig.pm->setParameterValueComplex(kept, "WXYZ", 4);
    LogCapture log;
    const std::string s = rig.state();
    EXPECT_TRUE(log.has("dataPtr == NULL"));
    const std::vector<Chunk> chunks = chunksOf(s);
    // Find the chunk number the text gives "Kept" and check its data there.
    const size_t p = s.find("\nKept=");
    ASSERT_NE(p, std::string::npos);
    const int n = std::atoi(s.c_str() + p + 6);
    ASSERT_LT(static_cast<size_t>(n), chunks.size());
    EXPECT_EQ(chunks[static_cast<size_t>(n)].data, "WXYZ");
    // The lost parameter still gets a chunk of zeros, sized by its record maximum of 8, so Kept's
    // number keeps pointing at its own data.
    EXPECT_EQ(chunks[static_cast<size_t>(n) - 1].data, std::string(8, '\0')) << "the lost block is kept as zeros";
}

TEST(StateText, IncompressibleDataFitsItsBufferWithoutWarning)
{
    // Random bytes take more than two characters each: more than the
    // reservation of twice the chunk bytes.
    Rig rig([](StateOwner& o) -> std::vector<QV_AudioObject*> {
        return {new RecordModule(&o, "Big: Big", {rec("Noise", "Noise", k_complexBinary, 0, 60, 0)})};
    });
    // A fixed seed makes the noise the same on every run.
    std::mt19937 rng(7);
    std::string noise(60, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    rig.pm->setParameterValueComplex(rig.id("Big", "Noise"), noise.data(), 60);
    LogCapture log;
    // Three saves in a row must each carry the 60 bytes back intact.
    for (int i = 0; i < 3; ++i) {
        const std::string s = rig.state();
        bool found = false;
        for (const Chunk& c : chunksOf(s)) found |= c.data == noise;
        EXPECT_TRUE(found);
    }
    EXPECT_FALSE(log.has("WARNING"));
}

TEST(StateText, SavingIsAnnouncedAndCanBeDumped)
{
    Rig rig;
    rig.state();
    // Saving sends message 73 to objects, first with value 0 and then with 1.
    EXPECT_EQ(rig.listener.values(73), (std::vector<int32_t>{0, 1}));

    char pattern[] = "/tmp/qv_state_dump_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // A temporary folder mounted at "/support", together with printState = 1, makes the save dump
    // its bytes to a file named after the plug-in and version.
    rig.owner.files.reset(new QV_Filesystem);
    rig.owner.files->mount("/support", QV_FilesystemPtr(new QV_PlatformFilesystem(folder.c_str())));
    rig.owner.printState = 1;
    LogCapture log;
    int32_t size = 0;
    const char* s = rig.pm->getState(&size, 1, nullptr);
    ASSERT_NE(s, nullptr);
    const std::string dump = readFile(folder + "/VellumcrestTest.10401.state.h");
    // The dump is a C array: the size, then each byte as a signed decimal with a comma, a newline
    // before every run of 32.
    std::string expected = "int initStateSize = " + std::to_string(size) + ";\n\nchar init_state[] = {\n";
    for (int32_t i = 0; i < size; ++i) {
        if (i % 32 == 0) expected += "\n";
        expected += std::to_string(static_cast<int>(static_cast<signed char>(s[i]))) + ",";
    }
    expected += "\n};\n\n";
    EXPECT_EQ(dump, expected);
    EXPECT_TRUE(log.has("BINARY STATE"));

    // Without a filesystem the dump is skipped with a logged error, and the save still goes ahead.
    rig.owner.files.reset();
    LogCapture log2;
    rig.state();
    EXPECT_TRUE(log2.has("can't do that file thing"));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST(StateText, MissingReportCallbackWritesNothing)
{
    Rig rig;
    qv_test::LogCapture log;
    testing::internal::CaptureStdout();
    // A null report callback gives 0 and a log line, and prints nothing to standard output.
    EXPECT_EQ(rig.pm->createSetting(nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a plug-in writes only to its log";
    EXPECT_TRUE(log.has("QV_ParaMan::createSetting: inParamReportProc is NULL!")) << log.text();
}

// ============================================================================
// Binary parameter chunks
// ============================================================================

namespace {

// One record of a parameter chunk: 2-byte data length, 2-byte parameter id, the data, and where
// the record starts in the chunk.
struct Record
{
    uint16_t length, id;
    std::string data;
    size_t offset;
};

// Each record takes a 4-byte header plus its data padded to a multiple of 4, and a length of 0
// ends the list. For example, 6 data bytes take 4 + 8 = 12 bytes.
std::vector<Record> recordsOf(const char* chunk)
{
    std::vector<Record> out;
    size_t at = 0;
    for (;;) {
        Record r;
        std::memcpy(&r.length, chunk + at, 2);
        if (r.length == 0) break;
        std::memcpy(&r.id, chunk + at + 2, 2);
        r.data.assign(chunk + at + 4, r.length);
        r.offset = at;
        out.push_back(r);
        at += 4 + ((r.length + 3u) & ~3u);
    }
    return out;
}

float floatOf(const std::string& data)
{
    float f;
    std::memcpy(&f, data.data(), 4);
    return f;
}

// A 6-byte binary parameter followed by a float, to check that padding comes between them.
std::vector<QV_AudioObject*> sixBytes(StateOwner& o)
{
    return {new RecordModule(&o, "Six: Six",
                             {rec("Six", "Six", k_complexBinary, 0, 6, 0), rec("After", "After", k_float, 0, 10, 2)})};
}

} // namespace

TEST(ParamChunk, RecordsEveryAppliedParameterOnce)
{
    Rig rig(sixBytes);
    const int32_t swing = rig.core(k_coreSwing);
    rig.set(swing, 30);
    rig.pm->setParameterValueComplex(rig.id("Six", "Six"), "ABCDEF", 6);
    int32_t size = 0;
    const char* chunk = static_cast<const char*>(rig.pm->getParameterChunk(&size));
    ASSERT_NE(chunk, nullptr);
    const std::vector<Record> records = recordsOf(chunk);
    ASSERT_FALSE(records.empty());
    // The first record has id 0xFFFF and 4 bytes. The chunk ends 20 bytes after the padded end of
    // the last record.
    EXPECT_EQ(records[0].id, 0xFFFF);
    EXPECT_EQ(records[0].length, 4);
    const size_t end = records.back().offset + 4 + ((records.back().length + 3u) & ~3u);
    EXPECT_EQ(static_cast<size_t>(size), end + 20);

    // Every parameter appears at most once. Full-state, control, display-only and meter parameters
    // never appear, nor do channel layout, GUI scale or the unused source's Level.
    std::vector<int> seen(static_cast<size_t>(rig.pm->getNumParams()), 0);
    for (size_t i = 1; i < records.size(); ++i) {
        const Record& r = records[i];
        ASSERT_LT(r.id, rig.pm->getNumParams());
        ++seen[r.id];
        const params_Info& info = rig.pm->getParamInfos()[r.id];
        EXPECT_FALSE(info.flags & (k_fullStateSetting | k_control | k_displayOnly)) << info.name;
        EXPECT_NE(paramKind(info.type), k_meter) << info.name;
    }
    for (int32_t j = 0; j < rig.pm->getNumParams(); ++j) EXPECT_LE(seen[static_cast<size_t>(j)], 1);
    EXPECT_EQ(seen[static_cast<size_t>(rig.core(k_coreChannelLayout))], 0);
    EXPECT_EQ(seen[static_cast<size_t>(rig.core(k_coreGuiScale))], 0);
    EXPECT_EQ(seen[static_cast<size_t>(rig.id("TPar", "Int"))], 1);
    EXPECT_EQ(seen[static_cast<size_t>(rig.id("LFO1", "Level"))], 0) << "an unused module is left out";

    for (const Record& r : records) {
        if (r.id == swing) {
            EXPECT_EQ(floatOf(r.data), 30.0f);
        }
        if (r.id == rig.id("Six", "Six")) {
            EXPECT_EQ(r.data, "ABCDEF");
            // Two bytes of padding: the next record starts 12 bytes on.
            bool nextFound = false;
            for (const Record& q : records) nextFound |= q.offset == r.offset + 12 && q.id == rig.id("Six", "After");
            EXPECT_TRUE(nextFound);
        }
    }

    // Applied to a fresh manager: values arrive at once, without a ramp.
    Rig fresh(sixBytes);
    // Applying the chunk to a fresh rig sets the value and its stored float directly; queue length
    // -1 shows no ramp is pending. Message 74 arrives with 0 and then 3898.
    fresh.listener.got.clear();
    fresh.pm->setParameterChunk(chunk);
    EXPECT_EQ(fresh.value(swing), 30.0f);
    EXPECT_EQ(*static_cast<float*>(fresh.pm->getParameterValuePointer(swing)), 30.0f);
    EXPECT_EQ(fresh.pm->getParamMemory()->queueLength, -1);
    EXPECT_EQ(std::memcmp(fresh.pm->getParameterValuePointer(fresh.id("Six", "Six")), "ABCDEF", 6), 0);
    EXPECT_EQ(fresh.listener.values(74), (std::vector<int32_t>{0, 3898}));
}

TEST(ParamChunk, ApplyingSkipsLockedParametersAndSelectsTheModule)
{
    Rig a;
    const int32_t flt = a.id("TPar", "Flt");
    a.set(flt, 0.75f);
    // Module 2 is selected before the chunk is taken, so the chunk carries that selection.
    a.pm->selectModule(2, true);
    int32_t size = 0;
    const char* chunk = static_cast<const char*>(a.pm->getParameterChunk(&size));
    ASSERT_NE(chunk, nullptr);
    const std::string copy(chunk, static_cast<size_t>(size));

    Rig b;
    b.set(flt, -0.5f);
    b.pm->receiveCom("lock Parameter", std::to_string(flt).c_str());
    b.set(b.id("TPar", "Int"), 9);
    b.listener.got.clear();
    // b's locked Flt keeps -0.5, while its Int of 9 is replaced by the 3 from a's chunk. The
    // selection of module 2 is applied and announced once with message 82.
    b.pm->setParameterChunk(copy.data());
    EXPECT_EQ(b.value(flt), -0.5f) << "a locked parameter keeps its value";
    EXPECT_EQ(b.value(b.id("TPar", "Int")), 3.0f);
    EXPECT_EQ(b.pm->getSelectedModule(), 2);
    EXPECT_EQ(b.listener.values(82), (std::vector<int32_t>{2}));
}

TEST(ParamChunk, ShortBufferIsReportedAndStillEndsCleanly)
{
    Rig rig(sixBytes);
    int32_t full = 0;
    // A null buffer with a very large capacity reports the full size the chunk needs.
    ASSERT_TRUE(rig.pm->writeParameterChunk(nullptr, 1 << 30, &full));

    // Each too-small capacity returns false, writes nothing past the capacity, and still leaves a
    // chunk whose records end with a zero length, which another rig can apply.
    for (int32_t capacity : {full - 1, full / 2, 28, 27, 20}) {
        std::vector<char> buffer(static_cast<size_t>(capacity) + 8, '\x7f');
        int32_t size = 0;
        EXPECT_FALSE(rig.pm->writeParameterChunk(buffer.data(), capacity, &size)) << capacity;
        EXPECT_LE(size, capacity);
        EXPECT_EQ(std::string(buffer.data() + capacity, 8), std::string(8, '\x7f')) << "wrote past " << capacity;
        // What was written is a valid chunk: its records end with a length of 0.
        const std::vector<Record> records = recordsOf(buffer.data());
        const size_t end = records.empty() ? 0 : records.back().offset + 4 + ((records.back().length + 3u) & ~3u);
        EXPECT_EQ(static_cast<size_t>(size), end + 20);
        Rig other(sixBytes);
        other.pm->setParameterChunk(buffer.data());
    }
    int32_t size = 0;
    std::vector<char> tiny(8);
    // An 8-byte buffer holds no chunk at all, so the reported size is 0.
    EXPECT_FALSE(rig.pm->writeParameterChunk(tiny.data(), 8, &size));
    EXPECT_EQ(size, 0);
    int32_t exact = 0;
    std::vector<char> buffer(static_cast<size_t>(full));
    // A buffer of exactly the full size succeeds.
    EXPECT_TRUE(rig.pm->writeParameterChunk(buffer.data(), full, &exact));
    EXPECT_EQ(exact, full);
}
