// Presets of the editor interface: which bytes of an ".fxp" and of a
// ".vstpreset" are the state and which files are refused; preset lists over a
// temporary folder tree (saving with sanitised names and backups, loading,
// next and previous across folders, folder creation, revealing a file); and a
// save-change-load round trip over each edition's engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "core/QV_STD.h"
#include "params/ModulePresetList.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "platform/window/QV_ShellOpen.h"
#include "support/EditionHost.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Writes v in little-endian order into the eight bytes at `at`, which must already exist in b.
void put64(std::vector<uint8_t>& b, size_t at, int64_t v)
{
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
// Writes the same way as `put64`, into four bytes.
void put32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A .vstpreset: header, one "Cont" chunk, a component chunk of the given
// bytes, then the chunk list.
std::vector<uint8_t> vstPreset(const std::vector<uint8_t>& component)
{
    // The header is 48 bytes and starts with "VST3". The list offset is written at byte 40 once
    // the list position is known.
    std::vector<uint8_t> b(48, 0);
    std::memcpy(b.data(), "VST3", 4);
    // Four filler bytes at 48 to 51 make up the controller chunk, so the component always starts
    // at byte 52.
    b.resize(52, 'x'); // controller chunk at 48, 4 bytes
    const size_t comp = b.size();
    b.insert(b.end(), component.begin(), component.end());
    const size_t list = b.size();
    // The chunk list is "List", an entry count of 2, and two 20-byte entries: a 4-byte id, an
    // 8-byte offset and an 8-byte size. For an 8-byte component the list starts at 60 and the file
    // is 108 bytes.
    b.resize(list + 8 + 2 * 20, 0);
    std::memcpy(&b[list], "List", 4);
    put32(b, list + 4, 2);
    std::memcpy(&b[list + 8], "Cont", 4);
    put64(b, list + 12, 48);
    put64(b, list + 20, 4);
    std::memcpy(&b[list + 28], "Comp", 4);
    put64(b, list + 32, static_cast<int64_t>(comp));
    put64(b, list + 40, static_cast<int64_t>(component.size()));
    put64(b, 40, static_cast<int64_t>(list));
    return b;
}

} // namespace

// An .fxp has a 60-byte header. Its chunk size sits big-endian in bytes 56 to 59.
TEST(PresetFiles, FxpStateStartsAtSixtyAndShortFilesAreRefused)
{
    std::vector<uint8_t> f(60 + 1000, 'a');
    std::memcpy(f.data(), "CcnK", 4);
    f[56] = 0, f[57] = 0, f[58] = 0x03, f[59] = 0xE8; // 1000
    int64_t offset = -1, length = -1;
    ASSERT_TRUE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
    EXPECT_EQ(offset, 60);
    EXPECT_EQ(length, 1000);
    // A chunk size beyond the file is cut to the file.
    f[58] = 0xFF;
    ASSERT_TRUE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
    EXPECT_EQ(length, 1000);
    // A smaller chunk size ends the state before the file's end.
    f[58] = 0x01, f[59] = 0xF4; // 500
    ASSERT_TRUE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
    EXPECT_EQ(length, 500);

    // 59 bytes is one short of the header, so the file is refused.
    EXPECT_FALSE(QV_View_Interface::fxpStateRange(f.data(), 59, &offset, &length));
    // The length passed here is larger than the buffer, so the size check must refuse before any
    // byte is read.
    EXPECT_FALSE(
        QV_View_Interface::fxpStateRange(f.data(), QV_View_Interface::k_maxPresetFileSize + 1, &offset, &length));
    // A wrong first byte refuses an otherwise valid file.
    f[0] = 'X';
    EXPECT_FALSE(QV_View_Interface::fxpStateRange(f.data(), int64_t(f.size()), &offset, &length));
}

TEST(PresetFiles, VstPresetAppliesExactlyTheComponentChunksRange)
{
    std::vector<uint8_t> plain = {'S', 'K', 'I', 'P', 't', 'e', 'x', 't'};
    std::vector<uint8_t> b = vstPreset(plain);
    int64_t offset = -1, length = -1;
    ASSERT_TRUE(QV_View_Interface::vstPresetStateRange(b.data(), int64_t(b.size()), &offset, &length));
    // The plain component's first four bytes are skipped, so "SKIPtext" yields "text".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[offset]), size_t(length)), "text");

    // A component starting with "VstW" has a 176-byte wrapper. The state begins right after it.
    std::vector<uint8_t> wrapped(176 + 5, 'w');
    std::memcpy(wrapped.data(), "VstW", 4);
    std::memcpy(&wrapped[176], "state", 5);
    b = vstPreset(wrapped);
    ASSERT_TRUE(QV_View_Interface::vstPresetStateRange(b.data(), int64_t(b.size()), &offset, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[offset]), size_t(length)), "state");
}

TEST(PresetFiles, VstPresetWithOffsetsOrSizesOutsideTheFileIsRefused)
{
    const std::vector<uint8_t> good = vstPreset({'S', 'K', 'I', 'P', 'x'});
    // `vstPreset` puts the 48-byte chunk list last, so its entries are at fixed offsets from
    // `list`.
    const size_t list = size_t(good.size()) - 48;
    struct Case
    {
        const char* what;
        size_t at;
        int64_t value;
    };
    // Each case overwrites one offset or size so that it points outside the file or goes negative.
    // Every one of them must be refused.
    const Case cases[] = {
        {"list offset past the end", 40, int64_t(good.size())},
        {"list offset negative", 40, -8},
        {"component offset past the end", list + 32, int64_t(good.size()) + 10},
        {"component size past the end", list + 40, int64_t(good.size())},
        {"component size negative", list + 40, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        put64(b, c.at, c.value);
        int64_t offset = -1, length = -1;
        EXPECT_FALSE(QV_View_Interface::vstPresetStateRange(b.data(), int64_t(b.size()), &offset, &length)) << c.what;
    }
    int64_t offset = -1, length = -1;
    // 47 bytes cannot even hold the 48-byte header.
    EXPECT_FALSE(QV_View_Interface::vstPresetStateRange(good.data(), 47, &offset, &length));
}

// ===========================================================================
// Preset lists over a folder tree
// ===========================================================================

namespace {

namespace fs = std::filesystem;

// An editor interface over its own small table. Module 0 "PCore": PFile
// (text, 64 bytes), PFold (text, 256), PName (integer); module 1 "Filt"
// (long name "Filter"): Cut (float), Tune (128 floats). The state text is
// "cut=<value>"; every state applied is kept with whether a zero byte follows it.
class PresetInterface : public QV_View_Interface
{
public:
    PresetInterface()
    {
        // The module table is zero-initialised, so every name copied without a terminator still
        // ends in a zero.
        moduleCount = 2;
        modules = new QV_ModuleEntry[2]();
        std::memcpy(modules[0].shortName, "PCore", 5);
        std::memcpy(modules[0].longName, "Core", 4);
        modules[1].moduleIndex = 1;
        std::memcpy(modules[1].shortName, "Filt", 4);
        std::memcpy(modules[1].longName, "Filter", 6);
        add(0, "PFile", k_complexText, 64);
        add(0, "PFold", k_complexText, 256);
        add(0, "PName", k_int, 1);
        add(1, "Cut", k_float, 1);
        add(1, "Tune", 4, 128 * 4);
        // PName starts at 1.0, so loading a preset renames the shown preset unless a test turns it
        // off.
        setFloat("PName", 1.0f);
        std::memcpy(info.pluginName, "PresetTest", 10);
        std::memcpy(info.makerCode, "tessik", 6);
        std::memcpy(info.componentName, "Vellumcrest", 11);
        // No view manager at first. Tests that need asking or undo build an `AskingViewMan`, which
        // takes this interface.
        attachViewMan(nullptr);
    }

    // Searches linearly, comparing up to 8 characters of the short name. The result is the
    // ParamID, which `add` sets to the record's position, so it also indexes `values`.
    int32_t index(const char* name) const
    {
        for (const params_Info& r : records)
            if (std::strncmp(r.shortName, name, 8) == 0) return r.ParamID;
        return -1;
    }
    void setFloat(const char* name, float v) { std::memcpy(values[size_t(index(name))].data(), &v, 4); }
    float getFloat(const char* name) const
    {
        float v = 0;
        std::memcpy(&v, values[size_t(index(name))].data(), 4);
        return v;
    }
    // Clears the whole block and copies at most size - 1 bytes, so a terminator always remains. A
    // 64-byte PFile holds at most 63 characters.
    void setText(const char* name, const std::string& text)
    {
        std::vector<uint8_t>& block = values[size_t(index(name))];
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), text.data(), std::min(text.size(), block.size() - 1));
    }
    std::string getText(const char* name) const
    {
        const std::vector<uint8_t>& block = values[size_t(index(name))];
        return std::string(reinterpret_cast<const char*>(block.data()));
    }

    params_Info* getParameterInfo(int32_t i, bool) override
    {
        return i >= 0 && i < int32_t(records.size()) ? &records[size_t(i)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(records.size()); }
    int32_t getNumAllParameters() override { return int32_t(records.size()); }
    void* getParameterValue(int32_t i) override
    {
        return i >= 0 && i < int32_t(values.size()) ? values[size_t(i)].data() : nullptr;
    }
    // Copies the block's full size from `value`; an index out of range or a null value changes
    // nothing.
    void setParameterFromView(int32_t i, const void* value) override
    {
        if (i < 0 || i >= int32_t(values.size()) || !value) return;
        std::memcpy(values[size_t(i)].data(), value, values[size_t(i)].size());
    }
    void getPluginInfo(QV_PluginInfo* buffer) override { *buffer = info; }
    // Collects every name that would reach the host, with "" for a null name.
    void nativePresetChanged(const char* name) override { hostNames.push_back(name ? name : ""); }
    char* getStateInfo(const char*, int32_t* size) override
    {
        // `std::to_string` prints six decimals, so a Cut of 0.25 gives "cut=0.250000", the text
        // the save tests compare.
        const std::string text = stateOverride ? *stateOverride : "cut=" + std::to_string(getFloat("Cut"));
        *size = int32_t(text.size());
        // An empty state reports size 0 and returns no block; that is the case the empty-save test
        // relies on.
        if (text.empty()) return nullptr;
        // The block holds the text plus its terminator.
        char* block = static_cast<char*>(QV_MALLOC(text.size() + 1, 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        return block;
    }
    // Keeps every state applied, in order, and parses a "cut=" prefix back into Cut.
    void setStateInfo(const char* data, int32_t size, const char*, PresetListItem*) override
    {
        states.emplace_back(data, size_t(size));
        // Reads the four bytes after `size`, so the caller must pass a buffer with at least four
        // more bytes. `zeroAfter` records whether they are all zero.
        zeroAfter.push_back(data[size] == 0 && data[size + 1] == 0 && data[size + 2] == 0 && data[size + 3] == 0);
        if (states.back().rfind("cut=", 0) == 0) setFloat("Cut", std::stof(states.back().substr(4)));
    }
    void* getWindowHandle() override { return nullptr; }

    QV_PluginInfo info{};
    std::vector<std::string> hostNames;
    std::vector<std::string> states;
    std::vector<bool> zeroAfter;
    // When set, it replaces the computed state text; an empty string makes every save produce an
    // empty state.
    const std::string* stateOverride = nullptr;

private:
    // Appends a record with its ParamID set to its position, a published index of -1, and a zeroed
    // value block.
    void add(int32_t module, const char* shortName, int32_t type, float maxValue)
    {
        params_Info r{};
        r.ParamID = int32_t(records.size());
        std::memcpy(r.shortName, shortName, std::strlen(shortName));
        std::memcpy(r.name, shortName, std::strlen(shortName));
        r.type = type;
        r.maxValue = maxValue;
        r.moduleID = module;
        r.publishedIndex = -1;
        records.push_back(r);
        // Types whose low byte is 4 get `maxValue` bytes; every other type gets four. PFile gets
        // 64 bytes, and Tune 512, which is 128 floats.
        values.emplace_back((type & 0xff) == 4 ? size_t(maxValue) : 4, 0);
    }
    std::vector<params_Info> records;
    std::vector<std::vector<uint8_t>> values;
};

// A view manager without a window that answers the preset-exists question.
class AskingViewMan : public QV_ViewMan
{
public:
    // Built without a window or other handles, only to answer the overwrite question and to hold
    // undo.
    explicit AskingViewMan(QV_View_Interface* vi) : QV_ViewMan(vi, nullptr, nullptr) {}
    // Counts each question and answers with the value the test set.
    int32_t askPresetExists() override
    {
        ++asked;
        return answer;
    }
    int32_t answer = 0;
    int32_t asked = 0;
};

std::string readFile(const std::string& path) { return qv_test::readTextFile(path); }

bool writeFile(const std::string& path, const std::string& bytes) { return qv_test::writeTextFile(path, bytes); }

class PresetLists : public ::testing::Test
{
protected:
    // Every test starts with one preset list for module 0. `rootPath` is that list's root folder,
    // with a trailing slash.
    void SetUp() override
    {
        vi.addModulePresetList("Presets", 0);
        ASSERT_NE(vi.getPresetRootFolder(nullptr), nullptr);
        rootPath = vi.getPresetRootFolder(nullptr)->directory->nativePath();
        if (rootPath.back() != '/') rootPath += '/';
    }
    // Rescans the open folder and finds name.extension in it.
    PresetListItem* item(const char* name, const char* extension)
    {
        // Rescans first, so files written straight to disk are found.
        vi.refreshCurrentPresetFolder(nullptr);
        return vi.findPresetItem(name, extension, nullptr);
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (PresetListItem* i = vi.getFirstPresetItem(nullptr); i; i = i->next) out.push_back(i->name);
        return out;
    }

    // Declared before `vi`, so it is constructed before the interface and destroyed after it.
    qv_test::TempFolderRoot folderRoot{"qv_presets_"};
    PresetInterface vi;
    std::string rootPath;
};

} // namespace

TEST(PresetFolderName, CutsAtSlashDropsTrailingNonLettersAndMergesEnvelopes)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Amp Envelope", "Envelope"},
        {"Mod Envelope", "Envelope"},
        {"Osc 1", "Osc"},
        {"LFO 12", "LFO"},
        {"X 1", "X 1"},
        {"Filter/R9", "Filter"},
        {"Delay/", "Delay"},
        {"Caf\xc3\xa9", "Caf"},
        {"Presets", "Presets"},
        {"Env 2/Mod", "Env"},
    };
    // The name is cut at a slash, and trailing digits, spaces and non-ASCII bytes are dropped.
    // Envelope names merge into "Envelope", while "X 1" stays as it is.
    for (const auto& c : cases) EXPECT_STREQ(presetFolderNameOfModule(c.in), c.out) << c.in;
    // A null module name gives a null folder name.
    EXPECT_EQ(presetFolderNameOfModule(nullptr), nullptr);
}

TEST_F(PresetLists, SaveReplacesForbiddenCharactersAndRemembersThePosition)
{
    qv_test::LogCapture log;
    vi.setFloat("Cut", 0.25f);
    // '/' and ':' become '_', and the log counts the two replacements.
    ASSERT_TRUE(vi.savePreset("a/b:c", nullptr, true));
    EXPECT_TRUE(log.has("Changed 2 characters to '_': a_b_c"));
    // The file is written into the open folder with the default extension, and it holds the state
    // text.
    EXPECT_EQ(readFile(rootPath + "a_b_c.h2p"), "cut=0.250000");
    EXPECT_STREQ(vi.getCurrentPresetName(nullptr), "a_b_c");
    EXPECT_STREQ(vi.getCurrentPresetExtension(nullptr), "h2p");
    ASSERT_FALSE(vi.hostNames.empty());
    EXPECT_EQ(vi.hostNames.back(), "a_b_c");
    EXPECT_EQ(names(), std::vector<std::string>{"a_b_c"});
    // The position goes into the state.
    EXPECT_EQ(vi.getText("PFile"), "a_b_c.h2p");
    EXPECT_EQ(vi.getText("PFold"), "Local");

    // Every other forbidden character too, and no file outside the folder.
    ASSERT_TRUE(vi.savePreset("..\\?\"*'<>|x", nullptr, true));
    // The eight characters after the dots all become '_'. With no separator left, the file stays
    // inside the root folder.
    EXPECT_TRUE(fs::exists(rootPath + "..________x.h2p"));
}

TEST_F(PresetLists, OverwritingAsksAndBacksUpUnderTheFirstFreeNumber)
{
    // Having a view manager lets the save ask whether to overwrite an existing preset.
    AskingViewMan vm(&vi);
    vi.setFloat("Cut", 0.25f);
    ASSERT_TRUE(vi.savePreset("Keep", nullptr, true));
    ASSERT_TRUE(writeFile(rootPath + "Keep.h2p.bak0", "older"));
    vi.refreshCurrentPresetFolder(nullptr);

    struct Case
    {
        int32_t answer;
        bool saved;
        const char* content;
        const char* backup; // new backup file, or null
    };
    // Answer 0 refuses and leaves the file as it was. 1 saves and backs up the previous content
    // under the first free number; "bak0" is taken, so it is "bak1". 2 saves without a backup.
    const Case cases[] = {
        {0, false, "cut=0.250000", nullptr},
        {1, true, "cut=0.500000", "Keep.h2p.bak1"},
        {2, true, "cut=0.750000", nullptr},
    };
    float value = 0.5f;
    for (const Case& c : cases) {
        const std::string before = readFile(rootPath + "Keep.h2p");
        // The refused case writes 0.9, so a wrongly saved file would show it. Only accepted
        // answers advance the value, from 0.5 to 0.75.
        vi.setFloat("Cut", c.answer == 0 ? 0.9f : value);
        if (c.answer) value += 0.25f;
        vm.answer = c.answer;
        vm.asked = 0;
        EXPECT_EQ(vi.savePreset("Keep", nullptr, false), c.saved) << c.answer;
        // Each save of an existing name asks exactly once, whatever the answer.
        EXPECT_EQ(vm.asked, 1);
        EXPECT_EQ(readFile(rootPath + "Keep.h2p"), c.content) << c.answer;
        EXPECT_EQ(readFile(rootPath + "Keep.h2p.bak0"), "older");
        if (c.backup) {
            EXPECT_EQ(readFile(rootPath + c.backup), before);
        }
    }
    EXPECT_FALSE(fs::exists(rootPath + "Keep.h2p.bak2"));

    // A file made behind the browser's back is not overwritten unasked.
    ASSERT_TRUE(writeFile(rootPath + "Fresh.h2p", "mine"));
    // The file was written after the last rescan, yet the save still asks. With answer 0 it does
    // not overwrite.
    vm.answer = 0;
    EXPECT_FALSE(vi.savePreset("Fresh", nullptr, false));
    EXPECT_EQ(readFile(rootPath + "Fresh.h2p"), "mine");
    // Without a view manager nobody can be asked: nothing is overwritten.
}

TEST_F(PresetLists, SavesWithoutContentLeaveNoFileAndKeepTheNames)
{
    qv_test::LogCapture log;
    // Sets a known name, so the checks below can prove that failed saves leave it alone.
    vi.setCurrentPreset("Before", "h2p", nullptr);

    // The patch export: the device its table names is not in this plug-in.
    vi.setSaveOption(45);
    // Option 45 selects the patch export. The device it needs is missing here, so nothing is
    // written.
    EXPECT_FALSE(vi.savePreset("Patch", nullptr, true));
    EXPECT_TRUE(log.has("can't find JBox:Vol"));
    EXPECT_TRUE(log.has("don't save anything for repatch"));
    EXPECT_FALSE(fs::exists(rootPath + "Patch.repatch"));
    EXPECT_STREQ(vi.getCurrentPresetName(nullptr), "Before");
    // The host hears nothing, because no file was written.
    EXPECT_TRUE(vi.hostNames.empty()) << "the host hears a name only once its file is written";

    // A program record that cannot be made (no engine here; never in one format).
    vi.setSaveOption(0);
    // Option 0 with the "tfx" extension asks for a program record, which cannot be made here.
    QV_STD::copyText(vi.defaultPresetExtension, sizeof(vi.defaultPresetExtension), "tfx");
    EXPECT_FALSE(vi.savePreset("Program", nullptr, true));
    EXPECT_FALSE(fs::exists(rootPath + "Program.tfx"));

    // An empty state.
    vi.setSaveOption(1);
    // Option 1 saves the state text. The override makes that text empty, and an empty state is
    // refused.
    const std::string empty;
    vi.stateOverride = &empty;
    EXPECT_FALSE(vi.savePreset("Empty", nullptr, true));
    EXPECT_FALSE(fs::exists(rootPath + "Empty.h2p"));
    EXPECT_STREQ(vi.getCurrentPresetName(nullptr), "Before");

    // A tuning list has nothing to save.
    params_Info* tune = vi.findParameter("Filt", "Tune");
    // The list name is the module's long name followed by " Tuning". Saving into that list writes
    // no file.
    ASSERT_STREQ(vi.addTuningPresetList(tune), "Filter Tuning");
    EXPECT_FALSE(vi.savePreset("Scale", "Filter Tuning", true));
    const std::string tuningRoot = vi.getPresetRootFolder("Filter Tuning")->directory->nativePath();
    EXPECT_FALSE(fs::exists(tuningRoot + "/Scale.tun"));
}

namespace {

// Packs v into four characters, most significant byte first, as the .fxp header stores its
// numbers.
std::string bigEndian(uint32_t v)
{
    return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

std::string fxpFile(const std::string& state)
{
    // The header is 60 bytes. The size after "CcnK" is the state's size plus 52, which is the
    // file's size minus 8. The state's own size sits in the last four bytes, 56 to 59.
    std::string f = "CcnK" + bigEndian(uint32_t(state.size() + 52)) + "FPCh" + bigEndian(1) + "TEST" + bigEndian(1) +
                    bigEndian(1) + std::string(28, '\0') + bigEndian(uint32_t(state.size()));
    return f + state;
}

} // namespace

TEST_F(PresetLists, LoadingAppliesTheStateBytesOfEachKindOfFile)
{
    // A 176-byte "VstW" wrapper in front of the state text, the component layout that
    // `vstPresetStateRange` skips.
    std::vector<uint8_t> wrapped(176, 'w');
    std::memcpy(wrapped.data(), "VstW", 4);
    const std::string tail = "cut=0.375000";
    wrapped.insert(wrapped.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> vst = vstPreset(wrapped);

    ASSERT_TRUE(writeFile(rootPath + "Text.h2p", "cut=0.125000"));
    ASSERT_TRUE(writeFile(rootPath + "Prog.fxp", fxpFile("cut=0.750000")));
    ASSERT_TRUE(writeFile(rootPath + "Vst.vstpreset", std::string(vst.begin(), vst.end())));
    const struct
    {
        const char* name;
        const char* extension;
        const char* state;
    } cases[] = {
        {"Text", "h2p", "cut=0.125000"},
        {"Prog", "fxp", "cut=0.750000"},
        {"Vst", "vstpreset", "cut=0.375000"},
    };
    // Each kind must apply only its state bytes, once, followed by four zero bytes. It also sets
    // the shown name, the host's name and PFile.
    for (const auto& c : cases) {
        vi.states.clear();
        vi.zeroAfter.clear();
        PresetListItem* i = item(c.name, c.extension);
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_TRUE(vi.loadPresetFile(i, nullptr)) << c.name;
        ASSERT_EQ(vi.states.size(), 1u) << c.name;
        EXPECT_EQ(vi.states[0], c.state);
        EXPECT_TRUE(vi.zeroAfter[0]) << c.name;
        EXPECT_STREQ(vi.getCurrentPresetName(nullptr), c.name);
        EXPECT_EQ(vi.hostNames.back(), c.name);
        EXPECT_EQ(vi.getText("PFile"), std::string(c.name) + "." + c.extension);
    }
}

TEST_F(PresetLists, BrokenPresetFilesAreRefusedAndChangeNothing)
{
    std::vector<uint8_t> vst = vstPreset({'S', 'K', 'I', 'P', 'x'});
    // The last 48 bytes are the chunk list, and offset 40 in it is the component's size. Setting
    // it to the file's size puts the chunk past the end.
    put64(vst, vst.size() - 48 + 40, int64_t(vst.size())); // component size past the end
    // 59 bytes is one short of the .fxp header.
    ASSERT_TRUE(writeFile(rootPath + "Short.fxp", fxpFile("cut=1").substr(0, 59)));
    ASSERT_TRUE(writeFile(rootPath + "Outside.vstpreset", std::string(vst.begin(), vst.end())));
    {
        // Sparse: one byte above the cap costs no disk.
        const int fd = ::open((rootPath + "Huge.h2p").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Growing the file with `ftruncate` leaves it sparse. It reports one byte over the cap
        // without taking the disk space.
        ASSERT_EQ(::ftruncate(fd, QV_View_Interface::k_maxPresetFileSize + 1), 0);
        ::close(fd);
    }
    const struct
    {
        const char* name;
        const char* extension;
        const char* log;
    } cases[] = {
        {"Short", "fxp", "shorter than its header"},
        {"Outside", "vstpreset", "component chunk lies outside the file"},
        {"Huge", "h2p", "larger than"},
    };
    // A refused file must leave this name, the applied states and the host's names all untouched.
    vi.setCurrentPreset("Before", "h2p", nullptr);
    for (const auto& c : cases) {
        qv_test::LogCapture log;
        PresetListItem* i = item(c.name, c.extension);
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_FALSE(vi.loadPresetFile(i, nullptr)) << c.name;
        EXPECT_TRUE(log.has(c.log)) << c.name;
    }
    EXPECT_TRUE(vi.states.empty());
    EXPECT_TRUE(vi.hostNames.empty());
    EXPECT_STREQ(vi.getCurrentPresetName(nullptr), "Before");
}

TEST_F(PresetLists, PatchNamedOffKeepsTheShownName)
{
    ASSERT_TRUE(writeFile(rootPath + "Other.h2p", "cut=0.5"));
    const struct
    {
        float patchNamed;
        const char* shown;
    } cases[] = {{0.0f, "Before"}, {1.0f, "Other"}};
    for (const auto& c : cases) {
        // With PName at 0 the shown name stays "Before" after loading, and the host is told
        // "Before". With 1, both become "Other".
        vi.setFloat("PName", c.patchNamed);
        vi.setCurrentPreset("Before", "h2p", nullptr);
        ASSERT_TRUE(vi.loadPresetFile(item("Other", "h2p"), nullptr));
        EXPECT_STREQ(vi.getCurrentPresetName(nullptr), c.shown) << c.patchNamed;
        EXPECT_EQ(vi.hostNames.back(), c.shown);
    }
}

TEST_F(PresetLists, NextAndPreviousCrossFoldersSkippingJunkAndEmptyFolders)
{
    // Local (A), Local/B (empty), Local/B/C (Aaa marked junk, Good): one chain,
    // so the folder order does not depend on the listing order.
    fs::create_directories(rootPath + "B/C");
    // The files sit in the root and in the deepest folder; B holds only a subfolder.
    ASSERT_TRUE(writeFile(rootPath + "A.h2p", "cut=0.1"));
    ASSERT_TRUE(writeFile(rootPath + "B/C/Aaa.h2p", "cut=0.2"));
    ASSERT_TRUE(writeFile(rootPath + "B/C/Good.h2p", "cut=0.3"));
    vi.rescanPresetFolder(nullptr);
    PresetFolder* root = vi.getPresetRootFolder(nullptr);
    PresetFolder* c = root->findByPath("Local/B/C");
    ASSERT_NE(c, nullptr);
    // C is opened because `findPresetItem` searches the open folder, and the tag has to be set on
    // Aaa there.
    vi.setCurrentPresetFolder(c, nullptr);
    ModulePresetList* list = vi.getModulePresetList(nullptr);
    list->setTag(vi.findPresetItem("Aaa", "h2p", nullptr), "Junk", true);
    // Back at the root with A current, so the steps start from A.
    vi.setCurrentPresetFolder(nullptr, nullptr);
    vi.setCurrentPreset("A", "h2p", nullptr);

    const struct
    {
        bool next;
        const char* loaded;
        const char* folder;
    } steps[] = {
        {true, "Good", "C"},  // over the empty B and the junk Aaa
        {true, "A", "Local"}, // after the last folder comes the root
        {false, "Good", "C"}, // before the root comes the last folder
        {false, "A", "Local"},
    };
    for (const auto& s : steps) {
        vi.states.clear();
        // Every step loads exactly one preset, even when it crosses folders or wraps around.
        EXPECT_TRUE(s.next ? vi.goNextPreset(nullptr) : vi.goPreviousPreset(nullptr)) << s.loaded;
        EXPECT_STREQ(vi.getCurrentPresetName(nullptr), s.loaded);
        EXPECT_STREQ(vi.getCurrentPresetFolder(nullptr)->name, s.folder);
        EXPECT_EQ(vi.states.size(), 1u) << s.loaded;
    }
}

TEST_F(PresetLists, APresetStepCanBeUndone)
{
    // The view manager holds the undo, which the preset step records.
    AskingViewMan vm(&vi);
    ASSERT_TRUE(writeFile(rootPath + "A.h2p", "cut=0.5"));
    vi.rescanPresetFolder(nullptr);
    vi.setFloat("Cut", 0.25f);
    ASSERT_TRUE(vi.goNextPreset(nullptr));
    EXPECT_FLOAT_EQ(vi.getFloat("Cut"), 0.5f);
    // The step is validated as undoable, then undone: Cut returns to 0.25.
    vm.validateUndo();
    vm.undo();
    EXPECT_FLOAT_EQ(vi.getFloat("Cut"), 0.25f);
}

TEST_F(PresetLists, NextWithoutAnyPresetLoadsNothing)
{
    fs::create_directories(rootPath + "X/Y");
    vi.rescanPresetFolder(nullptr);
    // Folders without a single preset give nothing to step to, in either direction.
    EXPECT_FALSE(vi.goNextPreset(nullptr));
    EXPECT_FALSE(vi.goPreviousPreset(nullptr));
    EXPECT_TRUE(vi.states.empty());

    // Without a current preset the first one of the tree is taken.
    ASSERT_TRUE(writeFile(rootPath + "X/Y/Only.h2p", "cut=0.4"));
    // With no current preset, the first preset of the tree is taken, even several folders deep.
    vi.rescanPresetFolder(nullptr);
    EXPECT_TRUE(vi.goNextPreset(nullptr));
    EXPECT_STREQ(vi.getCurrentPresetName(nullptr), "Only");
}

TEST_F(PresetLists, NamesAreCutToTheirFields)
{
    // The name is cut to 126 characters and the extension to 62.
    vi.setCurrentPreset(std::string(200, 'n').c_str(), std::string(100, 'e').c_str(), nullptr);
    EXPECT_EQ(std::strlen(vi.getCurrentPresetName(nullptr)), 126u);
    EXPECT_EQ(std::strlen(vi.getCurrentPresetExtension(nullptr)), 62u);
    // The stored file name fits its text parameter, terminated.
    vi.storeViewState();
    // PFile's 64-byte block holds 63 characters of the stored name and its terminator.
    EXPECT_EQ(vi.getText("PFile").size(), 63u);
}

TEST_F(PresetLists, NewFoldersStayInsideThePresetTree)
{
    fs::create_directories(rootPath + "B");
    vi.rescanPresetFolder(nullptr);
    vi.setCurrentPresetFolder(vi.getPresetRootFolder(nullptr)->findByPath("Local/B"), nullptr);
    // `rootPath` ends in a slash, so the first `parent_path` only drops it. `outside` is the
    // folder that holds the preset root.
    const std::string outside = fs::path(rootPath).parent_path().parent_path().string();
    const struct
    {
        const char* typed;
        const char* made; // null: refused
    } cases[] = {
        {"New", "New"}, {"a/b", "a_b"}, {"../x", ".._x"}, {"..", nullptr}, {".", nullptr}, {"", nullptr}, {"/", "_"},
    };
    for (const auto& c : cases) {
        // The result is true exactly when a folder is made.
        EXPECT_EQ(vi.createPresetFolder(c.typed, nullptr), c.made != nullptr) << c.typed;
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(rootPath + "B/" + c.made)) << c.typed;
            EXPECT_NE(vi.getPresetRootFolder(nullptr)->findByPath((std::string("Local/B/") + c.made).c_str()), nullptr);
        }
        // The rescan keeps the open folder.
        EXPECT_STREQ(vi.getCurrentPresetFolder(nullptr)->name, "B") << c.typed;
    }
    EXPECT_FALSE(fs::exists(rootPath + "x"));
    EXPECT_FALSE(fs::exists(outside + "/x"));
}

TEST_F(PresetLists, TheStoredFolderAndNameComeBack)
{
    fs::create_directories(rootPath + "B/C");
    ASSERT_TRUE(writeFile(rootPath + "B/C/Deep.h2p", "cut=0.6"));
    vi.rescanPresetFolder(nullptr);
    vi.setCurrentPresetFolder(vi.getPresetRootFolder(nullptr)->findByPath("Local/B/C"), nullptr);
    ASSERT_TRUE(vi.loadPresetFile(vi.findPresetItem("Deep", "h2p", nullptr), nullptr));
    // PFold holds the path below the root, "B/C", and PFile holds the file name with its
    // extension.
    EXPECT_EQ(vi.getText("PFold"), "B/C");
    EXPECT_EQ(vi.getText("PFile"), "Deep.h2p");

    // A new editor over the same state opens that folder.
    PresetInterface again;
    // The stored texts are set before the preset list exists, so adding the list opens the stored
    // folder.
    again.setText("PFold", vi.getText("PFold"));
    again.setText("PFile", vi.getText("PFile"));
    again.addModulePresetList("Presets", 0);
    EXPECT_STREQ(again.getCurrentPresetFolder(nullptr)->name, "C");
    // A placeholder name is replaced by the stored one, without folders.
    again.setText("PFile", "Sub/Deep.h2p");
    // "..." counts as a placeholder. `presentPresetChanged` replaces it with the stored file name,
    // without its folder; the extension keeps its dot.
    again.setCurrentPreset("...", "fxp", nullptr);
    again.presentPresetChanged();
    EXPECT_STREQ(again.getCurrentPresetName(nullptr), "Deep");
    EXPECT_STREQ(again.getCurrentPresetExtension(nullptr), ".h2p");
    again.setText("PFile", "initialize");
    // "initialize" is kept as it is.
    again.setCurrentPreset("initialize", "fxp", nullptr);
    again.presentPresetChanged();
    EXPECT_STREQ(again.getCurrentPresetName(nullptr), "initialize");

    const struct
    {
        const char* stored;
        bool keep;
        const char* out;
    } names[] = {{"abc.h2p", false, "abc"},
                 {"abc.h2p", true, "abc.h2p"},
                 {"a.bc", false, "a.bc"},
                 {".hidden", false, ".hidden"}};
    // "abc.h2p" loses its extension unless it is kept. "a.bc" and ".hidden" come back unchanged.
    for (const auto& n : names) {
        again.setText("PFile", n.stored);
        char buffer[256] = "untouched";
        again.getPresetnameFromState(buffer, n.keep);
        EXPECT_STREQ(buffer, n.out) << n.stored;
    }
}

TEST_F(PresetLists, ModulePresetsHaveTheirOwnFolderAndLeaveTheProgramName)
{
    // Only the part before the slash is matched against the short names, which selects module 1.
    vi.selectModule("Filt/Any");
    EXPECT_EQ(vi.selectedModule, 1);
    EXPECT_STREQ(vi.selectedModuleName, "Filt");
    vi.addModulePresetList("Filt", 2);
    ASSERT_NE(vi.getPresetRootFolder("Filt"), nullptr);
    std::string folder = vi.getPresetRootFolder("Filt")->directory->nativePath();
    if (folder.back() != '/') folder += '/';
    // A module's presets get their own folder, under "Modules" and named after the module.
    EXPECT_NE(folder.find("/Modules/"), std::string::npos) << folder;
    EXPECT_EQ(fs::path(folder).parent_path().filename(), "Filt");

    vi.setFloat("Cut", 0.5f);
    ASSERT_TRUE(vi.savePresetOfSelectedModule("Mine", true));
    EXPECT_EQ(readFile(folder + "Mine.h2p"), "cut=0.500000");
    vi.setFloat("Cut", 0.125f);
    qv_test::LogCapture log;
    // Loading into the module's list applies the state; it renames only that list.
    ASSERT_TRUE(vi.loadPresetFile(vi.findPresetItem("Mine", "h2p", "Filt"), "Filt"));
    EXPECT_TRUE(log.has("getModuleInfoL( inModuleName ) - Filt"));
    EXPECT_FLOAT_EQ(vi.getFloat("Cut"), 0.5f);
    EXPECT_STREQ(vi.getCurrentPresetName("Filt"), "Mine");
    // The program's preset name stays at its placeholder, and the host is told nothing.
    EXPECT_STREQ(vi.getCurrentPresetName(nullptr), "...");
    EXPECT_TRUE(vi.hostNames.empty());

    // An unknown module clears the selection to -1.
    vi.selectModule("Nope");
    EXPECT_EQ(vi.selectedModule, -1);
}

TEST_F(PresetLists, TuningFilesGoToTheTuningParameter)
{
    params_Info* tune = vi.findParameter("Filt", "Tune");
    ASSERT_STREQ(vi.addTuningPresetList(tune), "Filter Tuning");
    const std::string tuningRoot = vi.getPresetRootFolder("Filter Tuning")->directory->nativePath();
    // The .tun file sets a single note.
    ASSERT_TRUE(writeFile(tuningRoot + "/Stretch.tun", "[Tuning]\nnote 60=6100\n"));
    vi.refreshCurrentPresetFolder("Filter Tuning");
    PresetListItem* i = vi.findPresetItem("Stretch", "tun", "Filter Tuning");
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(vi.loadPresetFile(i, "Filter Tuning"));
    // The table holds 128 floats. Note 60 takes the value from the file, and note 59 keeps its
    // default of 59.
    const float* table = static_cast<const float*>(vi.getParameterValue(tune->ParamID));
    EXPECT_FLOAT_EQ(table[59], 59.0f);
    EXPECT_FLOAT_EQ(table[60], 61.0f);
    // Tunings are written to the table parameter directly, so no state is applied.
    EXPECT_TRUE(vi.states.empty());
    // A tuning list tells the host nothing.
    EXPECT_TRUE(vi.hostNames.empty());
}

TEST_F(PresetLists, RevealOpensTheFolderAsOneArgument)
{
    // Static, so the capture-less lambda can use them and still convert to the launcher's function
    // type.
    static std::vector<std::vector<std::string>> launched;
    static bool launchWorks = true;
    launched.clear();
    QV_ShellOpen::setLauncher([](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return launchWorks;
    });
    // Quotes, `$()`, backticks and double quotes in the folder name must reach the opener
    // unchanged, as a single argument.
    const std::string odd = "it's $(touch x); `y` \"z\"";
    fs::create_directories(rootPath + odd);
    ASSERT_TRUE(writeFile(rootPath + odd + "/P.h2p", "cut=0"));
    QV_File file(QV_FileObject::fromNative(rootPath + odd + "/P.h2p"));
    qv_test::LogCapture log;
    vi.revealPresetFile(&file);
    ASSERT_EQ(launched.size(), 1u);
    // The opener receives the canonical path of the folder that holds the file, not the file
    // itself.
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", fs::canonical(rootPath + odd).string()}));

    launchWorks = false;
    vi.revealPresetFile(&file);
    // A failing launcher is logged as error 1.
    EXPECT_TRUE(log.has("Error 1 revealing file"));
    QV_File gone(QV_FileObject::fromNative(rootPath + "missing/P.h2p"));
    vi.revealPresetFile(&gone);
    EXPECT_TRUE(log.has("Error 666 revealing file"));
    // A file that does not exist is logged as error 666 and never reaches the launcher, so there
    // are still only two launches.
    EXPECT_EQ(launched.size(), 2u);
    QV_ShellOpen::setLauncher(nullptr);
}

// ===========================================================================
// Round trips over the editions' engines
// ===========================================================================

TEST(PresetRoundTrip, SavedPresetsBringTheValueBackInEveryEdition)
{
    // The same round trip runs over each edition's engine, each in a temporary folder root of its
    // own.
    for (const int32_t code : {EQ_AudioMan::k_codeQVEQ, EQ_AudioMan::k_codeRID9, EQ_AudioMan::k_codeDEZE}) {
        SCOPED_TRACE(code);
        qv_test::TempFolderRoot root("qv_presets_rt_");
        qv_test::EditionHost host(code);
        qv_test::EngineViewInterface vi(&host.engine);
        vi.attachViewMan(nullptr);
        vi.addModulePresetList("Presets", 0);
        ASSERT_NE(vi.getCurrentPresetFolder(nullptr), nullptr);

        // An automatable float with a range.
        int32_t p = -1;
        // Takes the first parameter that has flag 0x4 and type 1 in its low byte and whose range
        // is not empty.
        for (int32_t i = 0; i < vi.getNumAllParameters() && p < 0; ++i) {
            const params_Info* r = vi.getParameterInfo(i, false);
            if (r && (r->flags & 0x4) && (r->type & 0xff) == 1 && r->maxValue > r->minValue) p = i;
        }
        ASSERT_GE(p, 0);
        const params_Info* r = vi.getParameterInfo(p, false);
        // The saved value and the overwriting value lie a quarter and three quarters of the way
        // through the range. A load that did nothing would leave the second one.
        const float first = r->minValue + 0.25f * (r->maxValue - r->minValue);
        const float second = r->minValue + 0.75f * (r->maxValue - r->minValue);

        const struct
        {
            int32_t option;
            const char* extension;
            const char* name;
        } kinds[] = {{1, "h2p", "Round Trip"}, {0, "fxp", "A program name longer than twenty-seven"}};
        for (const auto& k : kinds) {
            vi.setSaveOption(k.option);
            QV_STD::copyText(vi.defaultPresetExtension, sizeof(vi.defaultPresetExtension), "fxp");
            host.engine.setParameter(p, first, false);
            ASSERT_TRUE(vi.savePreset(k.name, nullptr, true)) << k.extension;
            host.engine.setParameter(p, second, false);
            PresetListItem* item = vi.findPresetItem(k.name, k.extension, nullptr);
            ASSERT_NE(item, nullptr) << k.extension;
            ASSERT_TRUE(vi.loadPresetFile(item, nullptr));
            // The tolerance is 1e-4 of the parameter's range.
            EXPECT_NEAR(host.engine.getParameterValue(p, false), first, 1e-4 * (r->maxValue - r->minValue))
                << k.extension;
        }
        // The program record: big-endian sizes, the name cut to 27 characters.
        const std::string fxp = qv_test::readTextFile(vi.getCurrentPresetFolder(nullptr)->directory->nativePath() +
                                                      "/A program name longer than twenty-seven.fxp");
        ASSERT_GT(fxp.size(), 60u);
        const auto be = [&fxp](size_t at) {
            return (uint32_t(uint8_t(fxp[at])) << 24) | (uint32_t(uint8_t(fxp[at + 1])) << 16) |
                   (uint32_t(uint8_t(fxp[at + 2])) << 8) | uint32_t(uint8_t(fxp[at + 3]));
        };
        EXPECT_EQ(fxp.substr(0, 4), "CcnK");
        // Both sizes are big-endian: the one at 4 counts everything after the first 8 bytes, and
        // the one at 56 everything after the 60-byte header.
        EXPECT_EQ(be(4), fxp.size() - 8);
        EXPECT_EQ(be(56), fxp.size() - 60);
        // Bytes 16 to 19 hold the edition's code.
        EXPECT_EQ(be(16), uint32_t(code));
        // The name starts at byte 28 and is cut to 27 characters, with a terminator after it.
        EXPECT_EQ(std::string(fxp.data() + 28), std::string("A program name longer than twenty-seven").substr(0, 27));
    }
}
