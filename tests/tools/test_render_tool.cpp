// The render command end to end: argument handling, refusals with clear
// messages, safe output files, rates, formats, tails and the instrument.
#include "RenderTestKit.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "OutputFile.h"
#include "editions/EQ_AudioMan.h"

using namespace render_test;

TEST(RenderToolArguments, RefusesBadCommandLines)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* expect;
    } cases[] = {
        {{"in.wav"}, "expected INPUT and OUTPUT"},
        {{"--edition", "XXXX", "a", "b"}, "unknown edition"},
        {{"--set", "EQ1B1G=3", "a", "b"}, "bad --set"},
        {{"--set", "EQ1:B1G=abc", "a", "b"}, "bad --set"},
        {{"--set", "EQ1:B1G#0=nan", "a", "b"}, "finite"},
        {{"--set", "EQ1:B1G#0=-inf", "a", "b"}, "finite"},
        {{"--set", "EQ1:B1G#0=1e39", "a", "b"}, "finite"},
        {{"--block", "0", "a", "b"}, "bad --block"},
        {{"--rate", "12", "a", "b"}, "bad --rate"},
        {{"--tempo", "nan", "a", "b"}, "bad --tempo"},
        {{"--tail", "-1", "a", "b"}, "bad --tail"},
        {{"--tail", "inf", "a", "b"}, "bad --tail"},
        {{"--length", "0", "b"}, "bad --length"},
        {{"--length", "1", "a", "b"}, "only OUTPUT"},
        {{"--frobnicate", "a", "b"}, "unknown option"},
        {{"--note", "60,100,0", "a", "b"}, "bad --note"},
        {{"--note", "128,100,0,1", "a", "b"}, "bad --note"},
        {{"--note", "60,0,0,1", "a", "b"}, "bad --note"},
        {{"--note", "60,100,-1,1", "a", "b"}, "bad --note"},
        {{"--note", "60,100,0,0", "a", "b"}, "bad --note"},
        {{"--preset", "p", "--state", "s", "a", "b"}, "either --preset or --state"},
        {{"--list", "a"}, "--list takes no files"},
        {{"--preset"}, "needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "qv_render");
        qv_render::Options o;
        std::string error;
        EXPECT_FALSE(qv_render::parseArguments(int(args.size()), args.data(), o, error)) << c.expect;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "a usage error is one line: " << error;
    }
    Cmd r({"--edition", "RID9", "--set", "EQ1:B3G#0=-6.5", "--block", "100", "x.wav", "y.wav"});
    ASSERT_EQ(r.options.settings.size(), 1u);
    EXPECT_EQ(r.options.settings[0].module, "EQ1");
    EXPECT_EQ(r.options.settings[0].parameter, "B3G#0");
    EXPECT_FLOAT_EQ(r.options.settings[0].value, -6.5f);
    EXPECT_EQ(r.options.blockSize, 100);
    EXPECT_FALSE(r.options.verbose) << "quiet is the default";
    EXPECT_LT(r.options.tail, 0.0) << "the automatic tail is the default";

    EXPECT_TRUE(Cmd({"--help", "--frobnicate"}).options.help);
    Cmd instrument({"--edition", "DEZE", "--length", "2.5", "out.wav"});
    EXPECT_EQ(instrument.options.output, "out.wav");
    EXPECT_TRUE(instrument.options.input.empty());
    EXPECT_DOUBLE_EQ(instrument.options.length, 2.5);
    Cmd saveOnly({"--set", "EQ1:B3G#0=3", "--save-preset", "p.h2p"});
    EXPECT_TRUE(saveOnly.options.output.empty());
}

TEST(RenderToolFiles, RefusesMissingNonAudioAndSelfOverwrite)
{
    TempDir dir;
    Cmd r({"in", "out"});
    r.options.input = dir.file("missing.wav");
    r.options.output = dir.file("out.wav");
    // The reasons are the command's own words, not libsndfile's.
    EXPECT_EQ(r.render(), 1);
    EXPECT_EQ(r.error, "cannot read '" + r.options.input + "': No such file or directory");
    EXPECT_FALSE(fs::exists(r.options.output));

    writeFile(dir.file("text.wav"), "this is not audio at all\n");
    r.options.input = dir.file("text.wav");
    EXPECT_EQ(r.render(), 1);
    EXPECT_EQ(r.error, "cannot read '" + r.options.input + "': not an audio file of a format the command reads");

    writeSine(dir.file("in.wav"), 48000, 0.1, 1000.0, 0.25);
    const std::string original = readFile(dir.file("in.wav"));
    fs::create_symlink(dir.file("in.wav"), dir.file("alias.wav"));
    r.options.input = dir.file("in.wav");
    for (const char* target : {"in.wav", "alias.wav"}) {
        r.options.output = dir.file(target);
        EXPECT_EQ(r.render(), 2);
        EXPECT_NE(r.error.find("refusing to overwrite"), std::string::npos) << r.error;
    }
    // The state and preset files may not land on the audio either.
    r.options.output = dir.file("out.wav");
    r.options.saveState = dir.file("in.wav");
    EXPECT_EQ(r.render(), 2);
    EXPECT_NE(r.error.find("refusing to overwrite"), std::string::npos) << r.error;
    r.options.saveState.clear();
    r.options.savePreset = dir.file("out.wav");
    EXPECT_EQ(r.render(), 2);
    EXPECT_EQ(readFile(dir.file("in.wav")), original);
    EXPECT_FALSE(fs::exists(dir.file("out.wav")));

    r.options.savePreset.clear();
    fs::create_directory(dir.file("folder.wav"));
    r.options.output = dir.file("folder.wav");
    EXPECT_EQ(r.render(), 2);
    EXPECT_NE(r.error.find("is a folder"), std::string::npos) << r.error;
}

// An existing OUTPUT is replaced only when its content is audio of a kind the
// command writes (whatever its name says), or when it is empty; any other
// file is refused before the input is read, and stays as it was.
TEST(RenderToolFiles, ReplacesOnlyAnAudioFileOrAnEmptyOne)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.05, 1000.0, 0.25);
    const struct
    {
        const char* name;
        std::string content;
    } refused[] = {
        {"Makefile", "all:\n\tcc -o hello hello.c\n"},
        {"notes.wav", "a text file that only looks like audio by its name\n"},
        // libsndfile would take any file named .au as headerless samples.
        {"notes.au", "a text file named as a headerless format takes\n"},
        {"picture.wav", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.content);
        Cmd r({"in", "out"});
        r.options.input = dir.file("in.wav");
        r.options.output = dir.file(c.name);
        EXPECT_EQ(r.render(), 2);
        EXPECT_EQ(r.error,
                  "the output '" + r.options.output + "' exists and is not an audio file; refusing to overwrite it");
        EXPECT_EQ(readFile(dir.file(c.name)), c.content);
        // Refused before the input is looked at.
        r.options.input = dir.file("missing.wav");
        EXPECT_EQ(r.render(), 2);
        EXPECT_NE(r.error.find("refusing to overwrite"), std::string::npos) << r.error;
    }

    // Empty, an earlier render, and audio in another container than the name says.
    writeFile(dir.file("empty.wav"), "");
    writeSine(dir.file("earlier.wav"), 44100, 0.3, 440.0, 0.5);
    writeSine(dir.file("flac.wav"), 44100, 0.3, 440.0, 0.5, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeSine(dir.file("earlier.aiff"), 44100, 0.3, 440.0, 0.5, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    for (const char* name : {"empty.wav", "earlier.wav", "flac.wav", "earlier.aiff"}) {
        SCOPED_TRACE(name);
        Cmd r({"--tail", "0", "in", "out"});
        r.options.input = dir.file("in.wav");
        r.options.output = dir.file(name);
        ASSERT_EQ(r.render(), 0) << r.error;
        const Audio out = readAudio(dir.file(name));
        EXPECT_EQ(out.rate, 48000);
        EXPECT_EQ(out.frames(), 2400u);
    }
}

// What lands on OUTPUT (or a --save-preset FILE) while the render runs, after
// the first look at it, is looked at again before the new file is put in
// place: a document moved there stays, and the new file is kept beside it
// under a free name the message gives. So does an earlier render moved there:
// only what was found at the start is replaced. Whether the last look finds
// it or the rename does, the run exits 1: one outcome, one code.
TEST(RenderToolFiles, LooksAgainAtWhatLandedOnTheOutputDuringTheRender)
{
    const std::string document = "minutes of the meeting\n";
    const auto moveDocument = [&](const std::string& path) {
        writeFile(path + ".tmp", document);
        fs::rename(path + ".tmp", path);
    };
    const struct
    {
        const char* what;
        const char* landsOn; // out.wav or p.h2p
        std::function<void(const std::string& path)> land;
        bool atRename;       // lands after the last look, right before the rename (else half way)
        std::string message; // after "'PATH'"
        const char* kept;    // the name the new file is kept as
    } cases[] = {
        {"a document moved onto OUTPUT", "out.wav", moveDocument, false,
         "' changed while the command ran (a file was saved or moved there) and is not an audio file; refusing to "
         "overwrite it; the render is kept as '",
         "out.new.wav"},
        {"a document moved onto OUTPUT at the rename", "out.wav", moveDocument, true,
         "' changed while the command ran (a file was saved or moved there); refusing to overwrite it; the render is "
         "kept as '",
         "out.new.wav"},
        {"a document, with the first kept name taken", "out.wav",
         [&](const std::string& path) {
             writeFile(fs::path(path).replace_filename("out.new.wav"), "taken");
             writeFile(path, document);
         },
         false,
         "' changed while the command ran (a file was saved or moved there) and is not an audio file; refusing to "
         "overwrite it; the render is kept as '",
         "out.new-2.wav"},
        {"a folder made at OUTPUT", "out.wav", [](const std::string& path) { fs::create_directory(path); }, false,
         "' is a folder; the render is kept as '", "out.new.wav"},
        {"a document moved onto --save-preset", "p.h2p", moveDocument, false,
         "' changed while the command ran (a file was saved or moved there) and is not a preset or state text; "
         "refusing to overwrite it; the preset text is kept as '",
         "p.new.h2p"},
        {"an earlier render moved onto OUTPUT", "out.wav",
         [](const std::string& path) {
             writeSine(path + ".tmp.wav", 44100, 0.1, 440.0, 0.5);
             fs::rename(path + ".tmp.wav", path);
         },
         false,
         "' changed while the command ran (a file was saved or moved there); refusing to overwrite it; the render is "
         "kept as '",
         "out.new.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file(c.landsOn);
        Cmd r({"--edition", "DEZE", "--length", "11", "--tail", "0", "--verbose", "--save-preset", "p.h2p", "out.wav"});
        r.options.output = dir.file("out.wav");
        r.options.savePreset = dir.file("p.h2p");
        int landed = 0;
        r.options.message = [&](const std::string& m) {
            if (m == "rendered 50%" && !c.atRename && !landed++) c.land(target);
        };
        qv_tools::setWriteStepHook([&](qv_tools::WriteStep at, const std::string& path) {
            if (at == qv_tools::WriteStep::beforeRename && path == target && c.atRename && !landed++) c.land(target);
        });
        EXPECT_EQ(r.render(), 1) << r.error;
        qv_tools::setWriteStepHook({});
        ASSERT_EQ(landed, 1);
        const std::string preset = readFile(dir.file("p.h2p"));
        EXPECT_EQ(r.error, (std::string(c.landsOn) == "out.wav" ? "the output '" : "--save-preset '") + target +
                               c.message + dir.file(c.kept) + "'");
        // What landed stays: the document, or the earlier render's 0.1 s.
        if (fs::is_regular_file(target) && readFile(target) != document) {
            EXPECT_EQ(readAudio(target).frames(), 4410u);
        }
        // The new file is whole under its kept name; the other one is in place.
        const std::string kept = readFile(dir.file(c.kept));
        if (std::string(c.landsOn) == "out.wav") {
            EXPECT_EQ(readAudio(dir.file(c.kept)).frames(), 528000u);
            EXPECT_NE(preset.find("#QV=VellumcrestKT"), std::string::npos) << preset;
        } else {
            EXPECT_NE(kept.find("#QV=VellumcrestKT"), std::string::npos) << kept;
            EXPECT_EQ(readAudio(dir.file("out.wav")).frames(), 528000u);
        }
        if (std::string(c.kept) == "out.new-2.wav") {
            EXPECT_EQ(readFile(dir.file("out.new.wav")), "taken");
        }
        for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
    }
}

// --save-preset F over --preset F (and --save-state over --state): only the
// file applied at the start is replaced. A file that comes to F at any step of
// the writing (a document, the user's own edit of the preset, a link) stays
// as it is, the run exits non-zero and says so, and the new text is kept
// beside it under the name the message gives.
TEST(RenderToolFiles, SavingOverTheAppliedFileKeepsWhatCameThereMeanwhile)
{
    using qv_tools::WriteStep;
    const struct
    {
        const char* what;
        std::function<void(const std::string& path)> land;
        const char* stays; // what F holds afterwards (for the link, the file it leads to)
    } landings[] = {
        {"a document saved over it",
         [](const std::string& path) {
             writeFile(path + ".tmp", "minutes of the meeting\n");
             fs::rename(path + ".tmp", path);
         },
         "minutes of the meeting\n"},
        {"the user's edit of the file, in place",
         [](const std::string& path) { writeFile(path, "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=-3.00\n"); },
         "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=-3.00\n"},
        {"a link to another file",
         [](const std::string& path) {
             writeFile(path + ".other", "another file\n");
             fs::remove(path);
             fs::create_symlink(fs::path(path).filename().string() + ".other", path);
         },
         "another file\n"},
    };
    const struct
    {
        WriteStep step;
        const char* name;
    } steps[] = {{WriteStep::beforeContent, "before the text is made"},
                 {WriteStep::midWrite, "in the middle of writing"},
                 {WriteStep::beforeSync, "before the sync"},
                 {WriteStep::beforeRename, "right before it is put in place"}};
    // The files applied: a preset text, and a state the command saved.
    std::string savedState;
    {
        TempDir dir;
        Cmd save({"--save-state", "s"});
        save.options.saveState = dir.file("s.state");
        ASSERT_EQ(save.render(), 0) << save.error;
        savedState = readFile(dir.file("s.state"));
    }
    for (const bool state : {false, true})
        for (const auto& step : steps)
            for (const auto& landing : landings) {
                SCOPED_TRACE(std::string(state ? "--state F --save-state F, " : "--preset F --save-preset F, ") +
                             landing.what + ", " + step.name);
                TempDir dir;
                const std::string f = dir.file(state ? "s.state" : "p.h2p");
                const std::string kept = dir.file(state ? "s.new.state" : "p.new.h2p");
                writeFile(f, state ? savedState : "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=1.00\n");
                Cmd r({"--set", "EQ1:B3G#0=12", state ? "--save-state" : "--save-preset", "f"});
                (state ? r.options.state : r.options.preset) = f;
                (state ? r.options.saveState : r.options.savePreset) = f;
                int landed = 0;
                qv_tools::setWriteStepHook([&](WriteStep at, const std::string& path) {
                    if (at != step.step || path != f || landed++) return;
                    landing.land(path);
                });
                const int rc = r.render();
                qv_tools::setWriteStepHook({});
                EXPECT_EQ(landed, 1);
                EXPECT_NE(rc, 0);
                EXPECT_NE(r.error.find(std::string(state ? "--save-state '" : "--save-preset '") + f + "'"),
                          std::string::npos)
                    << r.error;
                EXPECT_NE(r.error.find("refusing to overwrite it; the " + std::string(state ? "state" : "preset") +
                                       " text is kept as '" + kept + "'"),
                          std::string::npos)
                    << r.error;
                EXPECT_EQ(readFile(f), landing.stays);
                EXPECT_NE(readFile(kept).find("\nB3G#0=12.00\n"), std::string::npos);
                for (const std::string& name : dir.entries())
                    EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
            }
    // Nothing landing: the applied file is replaced, as an ordinary edit.
    TempDir dir;
    writeFile(dir.file("p.h2p"), "#QV=VellumcrestR9\n#cm=EQ1\nB3G#0=1.00\n");
    Cmd r({"--set", "EQ1:B3G#0=12", "--save-preset", "f"});
    r.options.preset = r.options.savePreset = dir.file("p.h2p");
    int reached = 0;
    qv_tools::setWriteStepHook([&](WriteStep, const std::string&) { ++reached; });
    EXPECT_EQ(r.render(), 0) << r.error;
    qv_tools::setWriteStepHook({});
    EXPECT_EQ(reached, 4);
    EXPECT_NE(readFile(dir.file("p.h2p")).find("\nB3G#0=12.00\n"), std::string::npos);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.h2p"});
}

// Every way a run can fail leaves an existing output exactly as it was and no
// temporary file beside it; a complete render replaces it.
TEST(RenderToolFiles, FailedRunLeavesAnExistingOutputAlone)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.2, 1000.0, 0.25);
    writeFile(dir.file("junk.h2p"), "this is no state at all\n");
    fs::create_directory(dir.file("folder.h2p"));
    // An earlier render the user wants to keep.
    writeSine(dir.file("out.wav"), 44100, 0.1, 440.0, 0.5);
    const std::string precious = readFile(dir.file("out.wav"));
    struct Case
    {
        std::vector<const char*> args;
        int rc;
        const char* expect;
    } cases[] = {
        {{"--set", "EQ1:Nope=1"}, 2, "no parameter 'Nope'"},   {{"--set", "Nope:B3G#0=1"}, 2, "no module 'Nope'"},
        {{"--set", "EQ1:B1FM=1"}, 2, "cannot be set"},         {{"--preset", "junk.h2p"}, 1, "holds no state text"},
        {{"--preset", "folder.h2p"}, 1, "not a regular file"}, {{"--preset", "missing.h2p"}, 1, "cannot read preset"},
        {{"--note", "60,100,5,1"}, 2, "after the end"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("out.wav"), precious);
        std::vector<const char*> args = c.args;
        args.push_back("in.wav");
        args.push_back("out.wav");
        Cmd r(args);
        for (std::string* path : {&r.options.preset, &r.options.input, &r.options.output})
            if (!path->empty()) *path = dir.file(path->c_str());
        EXPECT_EQ(r.render(), c.rc) << c.expect;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << r.error;
        EXPECT_EQ(readFile(dir.file("out.wav")), precious) << c.expect;
    }
    // An unknown extension is refused before anything is written.
    Cmd xyz({"in", "out"});
    xyz.options.input = dir.file("in.wav");
    xyz.options.output = dir.file("out.xyz");
    EXPECT_EQ(xyz.render(), 2);
    EXPECT_NE(xyz.error.find("unknown output file type '.xyz'"), std::string::npos) << xyz.error;
    EXPECT_FALSE(fs::exists(dir.file("out.xyz")));

    // A good run replaces the file, keeping its permissions.
    ::chmod(dir.file("out.wav").c_str(), 0640);
    Cmd good({"--tail", "0", "in", "out"});
    good.options.input = dir.file("in.wav");
    good.options.output = dir.file("out.wav");
    ASSERT_EQ(good.render(), 0) << good.error;
    EXPECT_EQ(readAudio(dir.file("out.wav")).frames(), 9600u);
    EXPECT_EQ(fs::status(dir.file("out.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.h2p", "in.wav", "junk.h2p", "out.wav"}));
}

TEST(RenderToolRender, SixBandEditionIsTransparentAtZeroGainAndBoostsWhenAsked)
{
    TempDir dir;
    const int rate = 48000;
    writeSine(dir.file("in.wav"), rate, 0.5, 554.0, 0.25, 1);
    const std::vector<float> in = readAudio(dir.file("in.wav")).left;

    // Flat: latency-compensated output equals the input (mono input feeds both channels).
    Cmd flat({"--block", "100", "--tail", "0", "in", "out"});
    flat.options.input = dir.file("in.wav");
    flat.options.output = dir.file("flat.wav");
    ASSERT_EQ(flat.render(), 0) << flat.error;
    Audio out = readAudio(flat.options.output);
    EXPECT_EQ(out.rate, rate);
    EXPECT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), in.size());
    double maxDiff = 0;
    for (size_t i = 2048; i < out.frames(); ++i)
        maxDiff = std::max({maxDiff, std::fabs(double(out.left[i]) - in[i]), std::fabs(double(out.right[i]) - in[i])});
    EXPECT_LT(maxDiff, 1e-3);

    // Band 3 of snapshot 0 sits near 554 Hz at its default frequency: +12 dB there.
    Cmd boost({"--set", "EQ1:B3G#0=12", "--tail", "0", "in", "out"});
    boost.options.input = dir.file("in.wav");
    boost.options.output = dir.file("boost.wav");
    ASSERT_EQ(boost.render(), 0) << boost.error;
    double gainDb = 20.0 * std::log10(rms(readAudio(boost.options.output).left, 4096) / rms(in, 4096));
    EXPECT_GT(gainDb, 9.0);
    EXPECT_LT(gainDb, 13.0);

    // Out of range: clamped, and the user is told.
    Cmd loud({"--set", "EQ1:B3G#0=100", "--tail", "0", "in", "out"});
    loud.options.input = dir.file("in.wav");
    loud.options.output = dir.file("loud.wav");
    ASSERT_EQ(loud.render(), 0) << loud.error;
    EXPECT_NE(loud.allMessages().find("EQ1:B3G#0=100 is outside -24 .. 24; it is 24"), std::string::npos)
        << loud.allMessages();
}

// The output gain is set, listed and told in the dB it applies (half its
// stored value, which presets and states keep): the README's example lowers
// the output by the 6 dB it names.
TEST(RenderToolRender, OutputGainIsSetListedAndToldInTheDecibelsItApplies)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 48000, 0.3, 554.0, 0.25);
    const std::vector<float> in = readAudio(dir.file("in.wav")).left;
    struct Case
    {
        const char* edition;
        const char* set;
        double expectedDb;
        const char* told;
    } cases[] = {
        {"RID9", "EQ1:Out#0=-6", -6.0, ""},
        {"QVEQ", "EQ1:Out#0=4.5", 4.5, ""},
        {"RID9", "EQ1:Out#0=-30", -18.0, "EQ1:Out#0=-30 is outside -18 .. 18; it is -18"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"--edition", c.edition, "--set", c.set, "--tail", "0", "in", "out"};
        // Vellumcrest's default routing mixes the equaliser's output with what went in.
        if (std::string(c.edition) == "QVEQ") args.insert(args.begin(), {"--set", "ChM2:Mix=100"});
        Cmd r(args);
        r.options.input = dir.file("in.wav");
        r.options.output = dir.file("out.wav");
        ASSERT_EQ(r.render(), 0) << r.error;
        const double db = 20.0 * std::log10(rms(readAudio(r.options.output).left, 4096) / rms(in, 4096));
        EXPECT_NEAR(db, c.expectedDb, 0.05) << c.set;
        EXPECT_NE(r.allMessages().find(c.told), std::string::npos) << r.allMessages();
    }

    Cmd list({"--edition", "DEZE", "--list"});
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    std::string error;
    ASSERT_EQ(qv_render::listParameters(list.options, out, error), 0) << error;
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    for (const char* line : {"  Out#0    S#0: Output Gain         float -18 .. 18 dB, default 0 dB\n",
                             "  OutMD    Mod: Output M            float -18 .. 18 dB, default 0 dB\n",
                             "  OutM     Output GainM             meter (shows a value, in dB)\n",
                             "  B1G#0    S#0: Band1 Gain          float -24 .. 24, default 0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// An integer output cuts off what lies beyond full scale; the command says how
// many samples it cut, and says nothing of a float output, which keeps them.
TEST(RenderToolRender, IntegerOutputSaysHowManySamplesItClipped)
{
    TempDir dir;
    writeSine(dir.file("in16.wav"), 48000, 0.3, 554.0, 0.5, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSine(dir.file("inf.wav"), 48000, 0.3, 554.0, 0.5, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    struct Case
    {
        const char* input;
        const char* gain;
        bool verbose;
        int clips; // -1: some, 0: "clipped 0", -2: no clip line at all
    } cases[] = {
        {"in16.wav", "EQ1:B3G#0=12", false, -1},
        {"in16.wav", "EQ1:B3G#0=0", false, -2},
        {"in16.wav", "EQ1:B3G#0=0", true, 0},
        {"inf.wav", "EQ1:B3G#0=12", false, -2},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.input) + " " + c.gain + (c.verbose ? " verbose" : "");
        std::vector<const char*> args{"--set", c.gain, "--tail", "0", "in", "out"};
        if (c.verbose) args.insert(args.begin(), "--verbose");
        Cmd r(args);
        r.options.input = dir.file(c.input);
        r.options.output = dir.file("out.wav");
        ASSERT_EQ(r.render(), 0) << label << ": " << r.error;
        const std::string all = r.allMessages();
        const size_t at = all.find("clipped ");
        if (c.clips == -2) {
            EXPECT_EQ(at, std::string::npos) << label << ": " << all;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << label << ": " << all;
        const long long said = std::atoll(all.c_str() + at + 8);
        const Audio out = readAudio(r.options.output);
        long long atFullScale = 0;
        for (size_t i = 0; i < out.frames(); ++i)
            atFullScale +=
                (std::fabs(out.left[i]) >= 32767.0f / 32768.0f) + (std::fabs(out.right[i]) >= 32767.0f / 32768.0f);
        if (c.clips == 0) {
            EXPECT_EQ(said, 0) << label;
        } else {
            EXPECT_GT(said, 0) << label;
            // What was cut sits at full scale in the file.
            EXPECT_LE(said, atFullScale) << label;
            EXPECT_GE(said + said / 50 + 2, atFullScale) << label;
        }
    }
    // The float output keeps the level beyond full scale.
    Cmd keep({"--set", "EQ1:B3G#0=12", "--tail", "0", "in", "out"});
    keep.options.input = dir.file("inf.wav");
    keep.options.output = dir.file("keep.wav");
    ASSERT_EQ(keep.render(), 0) << keep.error;
    const Audio out = readAudio(keep.options.output);
    EXPECT_GT(*std::max_element(out.left.begin(), out.left.end()), 1.0f);
}

// --rate runs the engine at that rate on a resampled input: the pitch and the
// duration stay, only the rate changes.
TEST(RenderToolRender, RateResamplesTheInput)
{
    TempDir dir;
    writeSine(dir.file("in.wav"), 44100, 0.5, 1000.0, 0.5);
    struct Case
    {
        const char* rate;
        int expect;
    } cases[] = {{"96000", 96000}, {"22050", 22050}, {"44100", 44100}};
    for (const Case& c : cases) {
        Cmd r({"--rate", c.rate, "--tail", "0", "in", "out"});
        r.options.input = dir.file("in.wav");
        r.options.output = dir.file("out.wav");
        ASSERT_EQ(r.render(), 0) << r.error;
        Audio out = readAudio(r.options.output);
        EXPECT_EQ(out.rate, c.expect);
        EXPECT_NEAR(double(out.frames()), 0.5 * c.expect, 2.0) << c.rate;
        // Count rising zero crossings in the steady middle part.
        const size_t from = out.frames() / 5, to = out.frames() * 4 / 5;
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i) crossings += out.left[i - 1] < 0.0f && out.left[i] >= 0.0f;
        const double hz = crossings / (double(to - from) / c.expect);
        EXPECT_NEAR(hz, 1000.0, 10.0) << c.rate;
        EXPECT_NEAR(rms(out.left, from, to), 0.5 / std::sqrt(2.0), 0.01) << c.rate;
    }
}

TEST(RenderToolRender, OutputFormatFollowsTheExtension)
{
    TempDir dir;
    writeSine(dir.file("in.aiff"), 48000, 0.1, 1000.0, 0.25, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    struct Case
    {
        const char* name;
        int major;
        int encoding; // 0: any
    } cases[] = {
        {"out.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16}, // the input's encoding where the container takes it
        {"out.WAV", SF_FORMAT_WAV, SF_FORMAT_PCM_16},      {"out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
        {"out.aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},     {"out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
        {"noextension", SF_FORMAT_AIFF, SF_FORMAT_PCM_16}, // the input's format
    };
    for (const Case& c : cases) {
        Cmd r({"--tail", "0", "in", "out"});
        r.options.input = dir.file("in.aiff");
        r.options.output = dir.file(c.name);
        ASSERT_EQ(r.render(), 0) << c.name << ": " << r.error;
        Audio out = readAudio(r.options.output);
        EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
        EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.encoding) << c.name;
        EXPECT_GT(rms(out.left, 0), 0.1) << c.name;
    }
    // Without an input the default encoding is float where the container takes it.
    Cmd kt({"--edition", "DEZE", "--length", "0.1", "--tail", "0", "out"});
    kt.options.output = dir.file("kt.wav");
    ASSERT_EQ(kt.render(), 0) << kt.error;
    EXPECT_EQ(readAudio(kt.options.output).format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

// Delay echoes and the instrument's release go on after the input ends: the
// automatic tail keeps them and stops once the output has been quiet for half
// a second; --tail sets the length past the end.
TEST(RenderToolRender, TailKeepsWhatRingsOnAfterTheEnd)
{
    TempDir dir;
    const int rate = 48000;
    writeSine(dir.file("burst.wav"), rate, 0.2, 440.0, 0.5);
    writeSine(dir.file("early.wav"), rate, 0.2, 440.0, 0.5, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.8);
    const double quiet = std::pow(10.0, -90.0 / 20.0);
    struct Case
    {
        std::vector<const char*> args;
        const char* input;
        double minSeconds, maxSeconds; // output length
        bool echoesAfterEnd;
    } cases[] = {
        // A flat equaliser: the input's length and half a second of quiet.
        {{}, "burst.wav", 0.7, 0.71, false},
        // The input already ends in more than half a second of silence: nothing added.
        {{}, "early.wav", 1.0, 1.0, false},
        {{"--tail", "0"}, "burst.wav", 0.2, 0.2, false},
        {{"--tail", "1.5"}, "burst.wav", 1.7, 1.7, false},
        // The delay's echoes ring on past the end.
        {{"--edition", "QVEQ", "--set", "Dly1:Mix=50", "--set", "Dly1:FeeB=60"}, "burst.wav", 1.5, 30.7, true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.push_back("in");
        args.push_back("out");
        Cmd r(args);
        r.options.input = dir.file(c.input);
        r.options.output = dir.file("out.wav");
        ASSERT_EQ(r.render(), 0) << r.error;
        Audio out = readAudio(r.options.output);
        const double seconds = double(out.frames()) / rate;
        EXPECT_GE(seconds, c.minSeconds - 1e-9) << c.input << " " << c.args.size();
        EXPECT_LE(seconds, c.maxSeconds + 1e-9) << c.input << " " << c.args.size();
        const size_t inputEnd = size_t(readAudio(r.options.input).frames());
        if (c.echoesAfterEnd) {
            EXPECT_GT(peak(out.left, inputEnd), 0.01) << "echoes after the input's end";
            EXPECT_LT(peak(out.left, out.frames() - rate / 2), quiet) << "ends in half a second of quiet";
        }
    }
}

TEST(RenderToolRender, InstrumentRendersWithoutAnInput)
{
    TempDir dir;
    Cmd r({"--edition", "DEZE", "--length", "1", "--note", "57,100,0.25,0.25", "out"});
    r.options.output = dir.file("out.wav");
    ASSERT_EQ(r.render(), 0) << r.error;
    Audio out = readAudio(r.options.output);
    const int rate = 48000;
    EXPECT_EQ(out.rate, rate);
    EXPECT_EQ(out.channels, 2);
    EXPECT_GE(out.frames(), size_t(rate));
    EXPECT_LT(rms(out.left, 0, size_t(0.2 * rate)), 1e-6);                  // nothing before the note
    EXPECT_GT(rms(out.left, size_t(0.3 * rate), size_t(0.5 * rate)), 1e-3); // the note sounds
    EXPECT_TRUE(r.messages.empty()) << r.allMessages();

    // Without a note the instrument plays nothing, with or without an input:
    // the silent output comes with a word why.
    writeSine(dir.file("in.wav"), rate, 0.2, 440.0, 0.5);
    for (const bool withInput : {false, true}) {
        Cmd silent(withInput ? std::vector<const char*>{"--edition", "DEZE", "--tail", "0", "in", "out"}
                             : std::vector<const char*>{"--edition", "DEZE", "--length", "0.2", "--tail", "0", "out"});
        if (withInput) silent.options.input = dir.file("in.wav");
        silent.options.output = dir.file("silent.wav");
        ASSERT_EQ(silent.render(), 0) << silent.error;
        EXPECT_EQ(peak(readAudio(silent.options.output).left, 0), 0.0);
        EXPECT_EQ(silent.allMessages(), "no --note was given: edition DEZE is an instrument and plays nothing, so '" +
                                            silent.options.output + "' is silent\n");
    }

    // At another rate, with a note that rings past the end: the release is kept.
    Cmd late({"--edition", "DEZE", "--length", "0.5", "--rate", "44100", "--note", "60,100,0.3,1", "out"});
    late.options.output = dir.file("late.wav");
    ASSERT_EQ(late.render(), 0) << late.error;
    Audio lateOut = readAudio(late.options.output);
    EXPECT_EQ(lateOut.rate, 44100);
    EXPECT_GT(lateOut.frames(), size_t(1.3 * 44100)) << "the note and its release go on past --length";
    EXPECT_GT(rms(lateOut.left, size_t(0.6 * 44100), size_t(1.2 * 44100)), 1e-3);

    struct Refusal
    {
        std::vector<const char*> args;
        const char* expect;
    } refusals[] = {
        {{"--edition", "DEZE", "--length", "1", "--note", "60,100,1,0.5", "out"}, "after the end"},
        {{"--edition", "RID9", "--length", "1", "out"}, "is an effect"},
    };
    for (const Refusal& c : refusals) {
        Cmd bad(c.args);
        bad.options.output = dir.file("refused.wav");
        EXPECT_EQ(bad.render(), 2);
        EXPECT_NE(bad.error.find(c.expect), std::string::npos) << bad.error;
        EXPECT_FALSE(fs::exists(dir.file("refused.wav")));
    }
}

TEST(RenderToolList, ListsEveryModuleAndParameterOfEachEdition)
{
    for (const char* edition : {"QVEQ", "RID9", "DEZE"}) {
        Cmd r({"--edition", edition, "--list"});
        EXPECT_TRUE(r.options.list);
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        ASSERT_NE(out, nullptr);
        std::string error;
        ASSERT_EQ(qv_render::listParameters(r.options, out, error), 0) << error;
        std::fclose(out);
        const std::string text(buffer, size);
        std::free(buffer);

        EQ_AudioMan engine(qv_render::editionCodeFromText(edition));
        engine.initialize();
        // One indented line per parameter, one heading per module.
        std::istringstream lines(text);
        std::string line;
        int parameters = 0;
        while (std::getline(lines, line)) parameters += line.rfind("  ", 0) == 0;
        EXPECT_EQ(parameters, engine.getNumAllParameters()) << edition;
        for (int m = 0; m < engine.getNumModules(); ++m) {
            const std::string name(engine.getModuleEntry(m)->shortName,
                                   strnlen(engine.getModuleEntry(m)->shortName, 8));
            EXPECT_NE(text.find("\n" + name + "  "), std::string::npos) << edition << " " << name;
        }
        EXPECT_NE(text.find("PForm    PatchFormat              int 0 .. 2, default 1; values: 0 native, 1 h2p"),
                  std::string::npos)
            << text.substr(0, 2000);
    }
}
