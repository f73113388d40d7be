// Presets and states with the render command: files that are not state texts,
// the summary of what the reader passes over, and the save - edit - apply
// round trip with the tool alone.
#include "RenderTestKit.h"

#include <sys/stat.h>

#include <cstring>

#include "StateScan.h"
#include "editions/EQ_AudioMan.h"
#include "module/params_Info.h"

using namespace render_test;

namespace {

struct Setting
{
    const char* module;
    const char* parameter;
    float value;
};

// The state text an engine of the edition hands a host after the settings.
std::string stateOf(int32_t code, const std::vector<Setting>& settings = {})
{
    EQ_AudioMan engine(code);
    engine.setHostName("test");
    engine.setApiName("VST3");
    engine.initialize();
    for (const Setting& s : settings) {
        const params_Info* info = engine.findParameter(s.module, s.parameter);
        EXPECT_NE(info, nullptr) << s.parameter;
        if (info) engine.setParameter(info->ParamID, s.value, false);
    }
    int32_t size = 0;
    const char* text = engine.getStateInfo(&size, 1, nullptr);
    return text ? std::string(text, size_t(size)) : std::string();
}

double gainDb(const std::string& in, const std::string& out)
{
    return 20.0 * std::log10(rms(readAudio(out).left, 8192) / rms(readAudio(in).left, 8192));
}

} // namespace

// What the scan finds in texts the engine reads, and in texts it cannot.
TEST(RenderToolState, ScanCountsWhatTheReaderSkips)
{
    EQ_AudioMan engine(EQ_AudioMan::k_codeRID9);
    engine.initialize();
    std::string wav;
    {
        TempDir dir;
        writeSine(dir.file("a.wav"), 48000, 0.01, 1000.0, 0.5);
        wav = readFile(dir.file("a.wav"));
    }
    std::string noise(4096, '\0');
    uint32_t seed = 12345;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    struct Case
    {
        const char* name;
        std::string text;
        bool isState;
        int read, skipped;
        std::vector<std::string> modules, parameters;
    } cases[] = {
        {"saved state", stateOf(EQ_AudioMan::k_codeRID9, {{"EQ1", "B3G#0", 12.0f}}), true, -1, 0, {}, {}},
        {"garbage lines", "hello\nworld = \nfoo=bar\n", false, 3, 3, {}, {}},
        {"random bytes", noise, false, -1, -1, {}, {}},
        {"a WAV file", wav, false, -1, -1, {}, {}},
        {"unknown names",
         "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=12.00\nNope=3\nB2G#0=abc\n#cm=Zap\nZip=1\n#lock=EQ1:Nah\n",
         true,
         8,
         5,
         {"Zap"},
         {"EQ1:Nope", "EQ1:Nah"}},
        {"comments, meta block, script and binary section",
         "/*@meta\n\nAuthor:\n'me */ you'\n\n*/\n#QV=VellumcrestR9\n// #cm=Gone\n/* Gone=1\n*/\n#cm=EQ1\n"
         "B3G#0=6 // six\n<? x = 1 ?>\n\n$$$$16\nB4G#0=1\n",
         true,
         3,
         0,
         {},
         {}},
        {"another edition's state",
         stateOf(EQ_AudioMan::k_codeQVEQ, {{"EQ1", "B1G#0", 3.0f}}),
         true,
         -1,
         -1,
         {"SVF1"},
         {}},
    };
    for (const Case& c : cases) {
        const qv_render::StateScanSummary s = qv_render::scanStateText(engine, c.text.data(), c.text.size());
        EXPECT_EQ(s.isStateText(), c.isState) << c.name << ": " << s.describe();
        if (c.read >= 0) {
            EXPECT_EQ(s.linesRead, c.read) << c.name << ": " << s.describe();
        }
        if (c.skipped >= 0) {
            EXPECT_EQ(s.linesSkipped, c.skipped) << c.name << ": " << s.describe();
        }
        for (const std::string& m : c.modules)
            EXPECT_NE(std::find(s.unknownModules.begin(), s.unknownModules.end(), m), s.unknownModules.end())
                << c.name << ": " << s.describe();
        for (const std::string& p : c.parameters)
            EXPECT_NE(std::find(s.unknownParameters.begin(), s.unknownParameters.end(), p), s.unknownParameters.end())
                << c.name << ": " << s.describe();
    }
    const qv_render::StateScanSummary foreign =
        qv_render::scanStateText(engine, cases[6].text.data(), cases[6].text.size());
    EXPECT_TRUE(foreign.foreignProduct);
    EXPECT_NE(foreign.describe().find("saved by 'Vellumcrest'"), std::string::npos) << foreign.describe();

    // Every construct cut off at every place: the scan stays inside the text
    // (an exact-size buffer, so the sanitizer sees a read past its end).
    const std::string constructs = "/*@meta\nAuthor:\n'a\\'b'\n*/\n#cm=EQ1\n// c\n/* d */ B3G#0='x y'\n"
                                   "<? x = 1 ?>\n$$$$12\n";
    for (size_t cut = 0; cut <= constructs.size(); ++cut) {
        std::vector<char> exact(constructs.begin(), constructs.begin() + long(cut));
        qv_render::scanStateText(engine, exact.data(), exact.size());
    }

    // Another product's preset with an adapter: its module names are translated, not unknown.
    EQ_AudioMan instrument(EQ_AudioMan::k_codeDEZE);
    instrument.initialize();
    const std::string marrowfen = "#QV=Marrowfen\n#defaults=no\n#cm=VCF0\nCut=33\n#cm=OSC1\nTune=5\n";
    const qv_render::StateScanSummary adapted =
        qv_render::scanStateText(instrument, marrowfen.data(), marrowfen.size());
    EXPECT_TRUE(adapted.adapted);
    EXPECT_EQ(adapted.linesSkipped, 0) << adapted.describe();
    EXPECT_EQ(adapted.values, 2) << adapted.describe();
    EXPECT_NE(adapted.describe().find("translated from 'Marrowfen'"), std::string::npos) << adapted.describe();
}

// Files the command must refuse to read, each refused quickly and cleanly.
TEST(RenderToolState, RefusesPresetFilesThatAreNotStateTexts)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.2, 554.0, 0.25);
    writeFile(dir.file("empty.h2p"), "");
    writeFile(dir.file("garbage.h2p"), "hello\nthis=is not a state\n");
    fs::create_directory(dir.file("folder.h2p"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.h2p").c_str(), 0600), 0);
    {
        std::ofstream big(dir.file("big.h2p"), std::ios::binary);
        big << "#cm=EQ1\n";
    }
    fs::resize_file(dir.file("big.h2p"), (std::uintmax_t(64) << 20) + 1); // sparse: cheap to make
    struct Case
    {
        std::string preset;
        const char* expect;
    } cases[] = {
        {dir.file("folder.h2p"), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir.file("fifo.h2p"), "is not a regular file"},
        {dir.file("big.h2p"), "too large"},
        {dir.file("empty.h2p"), "is empty"},
        {dir.file("garbage.h2p"), "holds no state text for edition RID9"},
        {dir.file("in.wav"), "holds no state text"},
    };
    for (const Case& c : cases) {
        for (bool asState : {false, true}) {
            Cmd r({"in", "out"});
            (asState ? r.options.state : r.options.preset) = c.preset;
            r.options.input = dir.file("in.wav");
            r.options.output = dir.file("out.wav");
            EXPECT_EQ(r.render(), 1) << c.preset;
            EXPECT_NE(r.error.find(c.expect), std::string::npos) << r.error;
            EXPECT_NE(r.error.find(asState ? "state '" : "preset '"), std::string::npos) << r.error;
            EXPECT_FALSE(fs::exists(r.options.output));
        }
    }
}

// A preset that the engine reads in part is applied, and the user learns what
// was passed over.
TEST(RenderToolState, ReportsWhatAPresetLeftOut)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.5, 554.0, 0.25);
    writeFile(dir.file("partly.h2p"), "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=12.00\nB3X#0=1\n#cm=Gone\nA=1\n");
    Cmd r({"--preset", "p", "--tail", "0", "in", "out"});
    r.options.preset = dir.file("partly.h2p");
    r.options.input = dir.file("in.wav");
    r.options.output = dir.file("out.wav");
    ASSERT_EQ(r.render(), 0) << r.error;
    EXPECT_NE(r.allMessages().find("6 lines read, 3 skipped; unknown modules: Gone; unknown parameters: EQ1:B3X#0"),
              std::string::npos)
        << r.allMessages();
    EXPECT_NEAR(gainDb(r.options.input, r.options.output), 12.0, 1.5);

    // A clean preset says nothing unless asked.
    writeFile(dir.file("clean.h2p"), "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=12.00\n");
    r.options.preset = dir.file("clean.h2p");
    ASSERT_EQ(r.render(), 0) << r.error;
    EXPECT_TRUE(r.messages.empty()) << r.allMessages();
    r.options.verbose = true;
    ASSERT_EQ(r.render(), 0) << r.error;
    EXPECT_NE(r.allMessages().find("3 lines read, 0 skipped"), std::string::npos) << r.allMessages();
}

// A preset whose end is cut off loses its binary section (the data of the
// complex parameters): the reader passes over it, and the command says so as
// it says which lines it passes over. An intact section, or raw chunks
// behind the text that the reader takes instead, are no problem.
TEST(RenderToolState, ReportsABinarySectionCutShort)
{
    for (const int32_t code : {EQ_AudioMan::k_codeQVEQ, EQ_AudioMan::k_codeRID9, EQ_AudioMan::k_codeDEZE}) {
        SCOPED_TRACE(code);
        EQ_AudioMan engine(code);
        engine.initialize();
        int32_t size = 0;
        const char* saved = engine.getStateInfo(&size, 0, nullptr);
        ASSERT_NE(saved, nullptr);
        const std::string preset(saved, strnlen(saved, size_t(size)));
        const size_t mark = preset.find("$$$$");
        ASSERT_NE(mark, std::string::npos) << "the preset has a binary section";
        const auto scan = [&](const std::string& text) {
            return qv_render::scanStateText(engine, text.data(), text.size());
        };
        EXPECT_FALSE(scan(preset).hasProblems()) << scan(preset).describe();
        // The text ends in the checksum and a line break: two bytes less cut the checksum.
        ASSERT_EQ(preset.back(), '\n');
        for (const size_t cut : {size_t(2), size_t(20), (preset.size() - mark) / 2}) {
            const qv_render::StateScanSummary s = scan(preset.substr(0, preset.size() - cut));
            EXPECT_TRUE(s.binaryDropped) << cut;
            EXPECT_TRUE(s.hasProblems()) << cut;
            EXPECT_NE(s.describe().find("; the binary section was dropped"), std::string::npos) << s.describe();
        }
        // Raw chunks behind the terminating zero stand in for a section that does not decode.
        std::string raw = preset.substr(0, preset.size() - 20);
        raw.append(4 - raw.size() % 4, '\0');
        raw.append(16, 'x');
        EXPECT_FALSE(scan(raw).binaryDropped);
    }
    TempDir dir;
    EQ_AudioMan engine(EQ_AudioMan::k_codeRID9);
    engine.initialize();
    int32_t size = 0;
    const char* saved = engine.getStateInfo(&size, 0, nullptr);
    const std::string preset(saved, strnlen(saved, size_t(size)));
    writeFile(dir.file("cut.h2p"), preset.substr(0, preset.size() - 20));
    writeSine(dir.file("in.wav"), 48000, 0.05, 1000.0, 0.25);
    Cmd r({"--preset", "p", "--tail", "0", "in", "out"});
    r.options.preset = dir.file("cut.h2p");
    r.options.input = dir.file("in.wav");
    r.options.output = dir.file("out.wav");
    ASSERT_EQ(r.render(), 0) << r.error;
    EXPECT_NE(r.allMessages().find("0 skipped; the binary section was dropped (it is cut short or damaged)"),
              std::string::npos)
        << r.allMessages();
}

// Make a preset with the tool, edit one value in it, apply it again.
TEST(RenderToolState, PresetRoundTripWithTheToolAlone)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.5, 554.0, 0.25, 1);

    Cmd save({"--set", "EQ1:B3G#0=12", "--save-preset", "p"});
    save.options.savePreset = dir.file("boost.h2p");
    ASSERT_EQ(save.render(), 0) << save.error;
    std::string preset = readFile(dir.file("boost.h2p"));
    EXPECT_EQ(preset.find('\0'), std::string::npos) << "a preset is a plain text";
    EXPECT_EQ(preset.rfind("#QV=VellumcrestR9\n", 0), 0u) << preset.substr(0, 200);
    const size_t at = preset.find("\nB3G#0=12.00\n");
    ASSERT_NE(at, std::string::npos);
    preset.replace(at, 13, "\nB3G#0=6.00\n");
    writeFile(dir.file("edited.h2p"), preset);

    Cmd apply({"--preset", "p", "--tail", "0", "in", "out"});
    apply.options.preset = dir.file("edited.h2p");
    apply.options.input = dir.file("in.wav");
    apply.options.output = dir.file("out.wav");
    ASSERT_EQ(apply.render(), 0) << apply.error;
    EXPECT_TRUE(apply.messages.empty()) << apply.allMessages();
    EXPECT_NEAR(gainDb(apply.options.input, apply.options.output), 6.0, 1.0);

    // Saving over the preset just applied is an ordinary edit.
    apply.options.savePreset = apply.options.preset;
    apply.options.settings.push_back({"EQ1", "B3G#0", -3.0f});
    ASSERT_EQ(apply.render(), 0) << apply.error;
    EXPECT_NE(readFile(dir.file("edited.h2p")).find("\nB3G#0=-3.00\n"), std::string::npos);
}

// The full state is written as the engine hands it to a host and restored as a
// host restores it: settings of the whole state (the channel layout) come back
// with --state, while a preset leaves them alone.
TEST(RenderToolState, FullStateRoundTrip)
{
    TempDir dir;
    Cmd save({"--set", "PCore:ChLay=2", "--set", "EQ1:B3G#0=12", "--save-state", "s", "--save-preset", "p"});
    save.options.saveState = dir.file("full.state");
    save.options.savePreset = dir.file("preset.h2p");
    ASSERT_EQ(save.render(), 0) << save.error;
    const std::string state = readFile(dir.file("full.state"));
    EXPECT_EQ(state, stateOf(EQ_AudioMan::k_codeRID9, {{"PCore", "ChLay", 2.0f}, {"EQ1", "B3G#0", 12.0f}}));
    EXPECT_NE(state.find("\nChLay=2\n"), std::string::npos);

    for (const auto& [option, file, layout] :
         {std::tuple{"--state", "full.state", "\nChLay=2\n"}, std::tuple{"--preset", "full.state", "\nChLay=0\n"},
          std::tuple{"--preset", "preset.h2p", "\nChLay=0\n"}}) {
        Cmd again({option, "f", "--save-state", "s"});
        (std::string(option) == "--state" ? again.options.state : again.options.preset) = dir.file(file);
        again.options.saveState = dir.file("again.state");
        ASSERT_EQ(again.render(), 0) << again.error;
        const std::string text = readFile(dir.file("again.state"));
        EXPECT_NE(text.find(layout), std::string::npos) << option << " " << file;
        EXPECT_NE(text.find("\nB3G#0=12.00\n"), std::string::npos) << option << " " << file;
    }
}

// --save-preset and --save-state replace only a preset or state text (or an
// empty file): a recording or a setup text given by mistake stays as it was,
// and nothing else is written either.
TEST(RenderToolState, SavesOverPresetAndStateTextsOnly)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.2, 554.0, 0.25);
    const std::string longMeta =
        "/*@meta\n\nDescription:\n'" + std::string(6000, 'x') + "'\n\n*/\n#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=1.00\n";
    struct Case
    {
        const char* name;
        bool exists;
        std::string content;
        bool replaced;
    } cases[] = {
        {"a recording", true, readFile(dir.file("in.wav")), false},
        {"a setup text", true, "CONTROL type='Pane'\n", false},
        {"a text that names no saving product", true, "#cm=EQ1\nB3G#0=1.00\n", false},
        {"a note that mentions the header line", true, "remember: #QV=RID9 is in every preset\n", false},
        {"a preset", true, "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=1.00\n", true},
        {"a preset behind a long meta block", true, longMeta, true},
        {"a state", true, stateOf(EQ_AudioMan::k_codeRID9), true},
        {"another edition's state", true, stateOf(EQ_AudioMan::k_codeDEZE), true},
        {"an empty file", true, "", true},
        {"no file", false, "", true},
    };
    for (const Case& c : cases)
        for (const bool state : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (state ? " as --save-state" : " as --save-preset"));
            const std::string target = dir.file("target");
            fs::remove(target);
            fs::remove(dir.file("out.wav"));
            if (c.exists) writeFile(target, c.content);
            Cmd r({"--set", "EQ1:B3G#0=12", "in", "out"});
            r.options.input = dir.file("in.wav");
            r.options.output = dir.file("out.wav");
            (state ? r.options.saveState : r.options.savePreset) = target;
            const int rc = r.render();
            if (c.replaced) {
                EXPECT_EQ(rc, 0) << r.error;
                EXPECT_NE(readFile(target).find("\nB3G#0=12.00\n"), std::string::npos);
                EXPECT_TRUE(fs::exists(r.options.output));
            } else {
                EXPECT_EQ(rc, 2);
                EXPECT_EQ(r.error, std::string(state ? "--save-state '" : "--save-preset '") + target +
                                       "' exists and is not a preset or state text; refusing to overwrite it");
                EXPECT_EQ(readFile(target), c.content);
                EXPECT_FALSE(fs::exists(r.options.output));
            }
        }
    for (const std::string& name : dir.entries()) EXPECT_NE(name[0], '.') << name << ": a temporary file stayed";
}

// A preset or state that another edition saved is refused as the editor
// refuses it, naming the edition that saved it, and nothing is written; a
// product with an adapter is translated, and the edition's own is applied.
TEST(RenderToolState, RefusesAnotherEditionsPresetOrState)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.2, 554.0, 0.25);
    struct Case
    {
        const char* edition;
        std::string text;
        bool asState;
        const char* savedBy; // nullptr: applied
    } cases[] = {
        {"QVEQ", stateOf(EQ_AudioMan::k_codeDEZE), false, "VellumcrestKT"},
        {"RID9", stateOf(EQ_AudioMan::k_codeDEZE), true, "VellumcrestKT"},
        {"RID9", stateOf(EQ_AudioMan::k_codeQVEQ), false, "Vellumcrest"},
        {"DEZE", stateOf(EQ_AudioMan::k_codeRID9), true, "VellumcrestR9"},
        {"DEZE", "#QV=Marrowfen\n#defaults=no\n#cm=VCF0\nCut=33\n", false, nullptr},
        {"QVEQ", stateOf(EQ_AudioMan::k_codeQVEQ), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + (c.asState ? " --state " : " --preset ") + (c.savedBy ? c.savedBy : ""));
        writeFile(dir.file("given"), c.text);
        Cmd r({"--edition", c.edition, "in", "out"});
        (c.asState ? r.options.state : r.options.preset) = dir.file("given");
        if (std::string(c.edition) == "DEZE") {
            r.options.input.clear();
            r.options.length = 0.2;
        } else {
            r.options.input = dir.file("in.wav");
        }
        r.options.output = dir.file("out.wav");
        r.options.saveState = dir.file("saved.state");
        const int rc = r.render();
        if (c.savedBy) {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(r.error.find("was saved by " + std::string(c.savedBy) + " and is not applied"), std::string::npos)
                << r.error;
            EXPECT_FALSE(fs::exists(r.options.output));
            EXPECT_FALSE(fs::exists(r.options.saveState));
        } else {
            EXPECT_EQ(rc, 0) << r.error;
            EXPECT_TRUE(fs::exists(r.options.output));
        }
        fs::remove(r.options.output);
        fs::remove(r.options.saveState);
    }
}
