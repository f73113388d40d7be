// Fuzzing the smaller readers: script blocks, preference texts, the
// MIDI-assignment map, the published order, tuning files, and MIDI bytes
// followed by rendering. Seeds are made here from each reader's own format
// and the editions' parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EditionRig.h"
#include "FuzzSupport.h"
#include "core/QV_STD.h"
#include "core/QV_TuneFile.h"
#include "engine/QV_MidiEventBuffer.h"
#include "engine/QV_PreferencesAudio.h"
#include "files/QV_PreferencesView.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/CustomParamTable.h"
#include "params/MidiAssignMap.h"
#include "params/ParamKeyWords.h"
#include "params/QV_ParaMan.h"
#include "script/QV_PScript.h"

namespace {

using fuzz::EditionRig;

// Copies up to the first NUL or up to size bytes, so a fixed-size name that fills its array
// without a terminator is still read within bounds.
std::string field(const char* text, size_t size)
{
    size_t n = 0;
    while (n < size && text[n]) ++n;
    return std::string(text, n);
}

// "module.parameter" names of automatable parameters, for scripts and the order file.
std::vector<std::pair<std::string, std::string>> automatableNames(EQ_AudioMan& engine)
{
    // Parameters are taken in index order; those without info, not automatable, without a module
    // entry, or with an empty module or parameter name are skipped.
    std::vector<std::pair<std::string, std::string>> out;
    const int32_t count = engine.getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const params_Info* info = engine.getParameterInfo(i, false);
        if (!info || !(info->flags & k_automatable)) continue;
        const QV_ModuleEntry* m = engine.getModuleEntry(info->moduleID);
        if (!m) continue;
        const std::string module = field(m->shortName, sizeof(m->shortName));
        const std::string param = field(info->shortName, sizeof(info->shortName));
        if (!module.empty() && !param.empty()) out.emplace_back(module, param);
    }
    return out;
}

class FuzzReaders : public testing::Test
{
protected:
    // Each test gets its own temporary QV_FOLDER_ROOT and a silenced debug log for its whole run.
    fuzz::QuietRoot root;
};

} // namespace

// Script blocks compiled and run against each edition's resolver, block after
// block as the state reader does; the engine must still render finite output.
TEST_F(FuzzReaders, ScriptBlocks)
{
    // Each edition gets this many inputs, 60 unless QV_FUZZ_ITERATIONS says otherwise.
    const int perEdition = fuzz::iterations(60);
    for (const fuzz::EditionInfo& edition : fuzz::editions()) {
        SCOPED_TRACE(edition.name);
        // Held by pointer so that it can be rebuilt after a failing input.
        auto rig = std::make_unique<EditionRig>(edition.code);
        const auto names = automatableNames(rig->engine());
        // Seeds cover arithmetic and negation, arrays indexed outside their sizes, loops with
        // break, functions and recursion, and built-ins with odd arguments; each ends with "?>".
        std::vector<std::string> seeds = {
            "float a, b; a = 1; b = a / 2; int i; i = 7 / 2; a = !0.25; i = !0; ?>",
            "float t[4] = {1, 2.5, 3, 4}; int s[3]; s[1] = 2; t[s[1]] = t[0] * 2; t[5] = 1; a = t[-1]; ?>",
            "float x; for (int i = 0; i < 10; i++) { if (i > 5) break; x += i; } if (x) x = 1; else x = 2; ?>",
            "float half(float v) { return v / 2; } float r; r = half(half(3)) + clamp(5, 2) + min(1, 2); ?>",
            "int f(int n) { if (n < 1) return 1; return f(n - 1) + 1; } int y; y = f(12) << 2 >> 1; ?>",
            "float q; q = sqrt(-4) + pow2(3) + log2(8) + rand(0, 1) + tanh(2) + atan(1) + abs(-2); /* c */ // d\n ?>",
        };
        std::string objects = "float v;";
        // Steps by 3 over at most the first 30 names, so up to 10 parameters are read and written
        // back through "module.parameter" names.
        for (size_t k = 0; k < names.size() && k < 30; k += 3)
            objects += " v = " + names[k].first + "." + names[k].second + " * 2; " + names[k].first + "." +
                       names[k].second + " = v / 2;";
        seeds.push_back(objects + " ?>");
        std::vector<std::string> dictionary = {
            "float ", "int ",       "const ", "string ", "if (", "else ", "for (",     "break;", "return ",
            "{",      "}",          "(",      ")",       "[",    "]",     ";",         "++",     "--",
            "<<",     ">>",         "<=",     "==",      "!=",   "+=",    "*=",        "/=",     "sin(",
            "clamp(", "paramTest(", "?>",     "<?",      "/*",   "//",    "[99999999]"};
        // Only the first 20 names join the dictionary, which keeps it from being dominated by
        // names on large editions.
        for (size_t k = 0; k < names.size() && k < 20; ++k)
            dictionary.push_back(names[k].first + "." + names[k].second);
        // Adding the edition code gives each edition its own mutation sequence from the same base
        // seed.
        fuzz::Mutator mutator(fuzz::baseSeed() * 31u + static_cast<uint64_t>(edition.code), dictionary);
        fuzz::Session session(std::string("script-") + edition.name);
        ParamKeyWords* resolver = rig->engine().getParaMan()->getKeyWords();
        ASSERT_NE(resolver, nullptr);
        for (int k = 0; k < perEdition; ++k) {
            const std::string input = mutator.next(seeds);
            const bool ok = session.run(input, [&](std::string& why) {
                // A fresh program per input, so no variables or functions carry over from an
                // earlier input; only the resolver is shared.
                auto program = std::make_unique<QV_PScript>(resolver);
                std::vector<char> text(input.begin(), input.end());
                // The copy ends in a NUL so that strstr and the compiler both stop at the input's
                // end.
                text.push_back(0);
                const int32_t length = static_cast<int32_t>(input.size());
                int32_t at = 0;
                int blocks = 0;
                // Block after block, as the reader does after each "<?".
                while (at < length && blocks < 64) {
                    // Each block gets its own buffer holding the rest of the text and its
                    // terminator.
                    std::vector<char> block(text.begin() + at, text.end());
                    const int32_t used = program->compileAndRun(block.data(), 1, 0);
                    ++blocks;
                    // A chain count above 100001 means a run outlived its step limit.
                    if (program->chainCount > 100001) {
                        why = "a run went past its limit: " + std::to_string(program->chainCount);
                        return false;
                    }
                    if (program->arrayBytes > QVS_MaxArrayBytes) {
                        why = "arrays beyond the cap";
                        return false;
                    }
                    // A result of zero or less still moves one character on, so the loop always
                    // makes progress.
                    at += used > 0 ? used : 1;
                    // For example, in "a = 1; ?> x <? b = 2; ?>" the search after the first block
                    // finds "<?" and the next block starts just past it; with no further "<?" the
                    // input is done.
                    const char* next = std::strstr(text.data() + at, "<?");
                    if (!next) break;
                    at = static_cast<int32_t>(next - text.data()) + 2;
                }
                // Walks the variables the last compiled program leaves behind, still inside the
                // session's watch.
                program->dumpVariables();
                // The scripts may have set engine parameters, so one rendered block must come out
                // finite.
                return rig->renderFinite(1, why);
            });
            // A failing input can leave the engine broken, so the next input starts from a freshly
            // built rig.
            if (!ok) rig = std::make_unique<EditionRig>(edition.code);
        }
    }
}

namespace {

// Records what the preference reader hands on and checks its bounds.
struct CheckingStorage : QV_IPreferencesStorage
{
    // The longest text a preference can hold, leaving room for its terminator.
    static constexpr size_t kMost = QV_Preference::k_textSize - 1;
    std::string problem;
    // Records a problem only when a part is null, the type is neither 0 nor 3, or a part exceeds
    // kMost; if several calls fail, the last one's reason is kept.
    void setPreference(const char* section, const char* name, const char* value, int32_t, int32_t type, bool) override
    {
        if (!section || !name || !value)
            problem = "null part";
        else if (type != 0 && type != 3)
            problem = "type " + std::to_string(type);
        else if (std::strlen(section) > kMost || std::strlen(name) > kMost || std::strlen(value) > kMost)
            problem = "part longer than a preference holds";
    }
    // The store holds nothing, so the reader sees every preference as missing.
    const char* getPreference(const char*, const char*, int32_t) override { return nullptr; }
    void setAuthor(const char* author) override
    {
        if (!author) problem = "null author";
    }
};

} // namespace

// Preference texts line by line, into a checking store and into the audio
// preferences' extractor, as the preference file reader does.
TEST_F(FuzzReaders, PreferenceTexts)
{
    // Seeds mix quoted and unquoted values, escaped colons and backslashes, and line and block
    // comments.
    const std::vector<std::string> seeds = {
        "V_PROPERTY name='Author' id='0' value='Some One'\n"
        "V_PROPERTY name='Preference' id='3' value='AudioPrefs:BaseLatency:YES'\n"
        "V_PROPERTY name='Preference' id='4' value='AudioPrefs:MidiControlSmoothing:SMOOTH'\n"
        "V_PROPERTY name='Preference' id='7' value='GUI:Zoom\\:Level:1\\\\5'\n",
        "// comment\nV_PROPERTY name='Preference' id='12' value='View:Skin:Default' /* note */\n"
        "V_PROPERTY name=Preference id=1 value=a:b:c\n",
    };
    fuzz::Mutator mutator(fuzz::baseSeed() * 131u,
                          {"V_PROPERTY ", "name=", "id=", "value=", "'Preference'", "'Author'",
                           "AudioPrefs:", "\\:", "\\\\", "BaseLatency", "MidiControlSmoothing", "NO", "LIGHT"});
    fuzz::Session session("preferences");
    // Kept across inputs, so values the extractor writes accumulate from one input to the next.
    QV_AudioPrefValues values;
    for (int k = 0, n = fuzz::iterations(300); k < n; ++k) {
        const std::string input = mutator.next(seeds);
        session.run(input, [&](std::string& why) {
            CheckingStorage storage;
            AudioPreferenceExtractor extractor(&values);
            QV_STD::LineReader reader(input.c_str());
            char line[256];
            int lengthPlusOne = 0;
            // Lines are read into the 256-byte buffer with at most 255 characters; the result is
            // treated as length plus one and ends the loop at zero or below.
            while ((lengthPlusOne = reader.readLine(line, 255)) > 0) {
                setPreferencesFromText(line, lengthPlusOne - 1, &storage);
                // The extractor is checked only through the sanitizer and the time bound; only the
                // store reports problems.
                setPreferencesFromText(line, lengthPlusOne - 1, &extractor);
            }
            why = storage.problem;
            return why.empty();
        });
    }
}

// The MIDI-assignment map: whatever is read must be written and read back
// unchanged (a record that changes on the way loses its assignment).
TEST_F(FuzzReaders, MidiAssignmentMap)
{
    // Only this one edition's parameters give the map its parameter ids.
    EditionRig rig(EQ_AudioMan::k_codeRID9);
    EQ_AudioMan& engine = rig.engine();
    fuzz::Rng rng(fuzz::baseSeed() * 17u);
    auto seedMap = std::make_unique<MidiAssignMap>();
    const int32_t count = engine.getNumAllParameters();
    // Forty assignments with channel 0 to 16 and controller 0 to 127; every fifth one, and any
    // whose parameter lookup returns null, gets parameter -1.
    for (int i = 0; i < 40; ++i) {
        MidiAssign a;
        // Zeroing the whole record leaves no field or padding undefined before the chosen fields
        // are set.
        std::memset(&a, 0, sizeof(a));
        a.channel = static_cast<uint8_t>(rng.below(17));
        a.controller = static_cast<uint8_t>(rng.below(128));
        const params_Info* info =
            engine.getParameterInfo(static_cast<int32_t>(rng.below(static_cast<uint32_t>(count))), false);
        a.parameter = i % 5 == 0 || !info ? -1 : info->ParamID;
        a.mode = static_cast<uint8_t>(rng.below(MidiAssignMap::k_numModes));
        a.page = static_cast<uint8_t>(rng.below(4));
        a.controllerType = static_cast<uint8_t>(rng.below(MidiAssignMap::k_numTypes));
        a.pageBound = static_cast<uint8_t>(rng.below(2));
        seedMap->addAssign(a);
    }
    // The seed starts with a comment, blank lines and two page lines, then one printed line per
    // assignment.
    std::string text =
        "// Global MidiCC Map\n\n\nPage1:Main, 0, 2, 0, 0\nPage2:Second Page With A Long Name, 1, 0, 3, 0\n";
    char line[512];
    for (int32_t i = 0; i < seedMap->getNumberOfMIDIassigns(); ++i) {
        MidiAssignMap::printAssign(line, sizeof(line), &seedMap->getAssigns()[i], &engine);
        text += line;
    }
    fuzz::Mutator mutator(fuzz::baseSeed() * 19u,
                          {"none", "normal", "integer", "fine", "octaves", "semitone", "selected", "fineSelected",
                           "page", "Encoder127", "Encoder64", "Continuous7bit", "Continuous14bit", "Yes", "No", "Page",
                           "//", "EQ1:", ", "});
    fuzz::Session session("midimap");
    // Both maps are allocated once and reused for every input.
    auto map = std::make_unique<MidiAssignMap>();
    auto again = std::make_unique<MidiAssignMap>();
    for (int k = 0, n = fuzz::iterations(300); k < n; ++k) {
        const std::string input = mutator.next({text});
        session.run(input, [&](std::string& why) {
            MidiAssignMap::readFile(input.c_str(), map.get(), &engine);
            const int32_t read = map->getNumberOfMIDIassigns();
            // Counts must stay within 0 to 1023 assignments and 0 to 127 pages.
            if (read < 0 || read > 1023 || map->getNumberOfPages() < 0 || map->getNumberOfPages() > 127) {
                why = "counts out of range";
                return false;
            }
            std::string written;
            for (int32_t i = 0; i < read; ++i) {
                const MidiAssign& a = map->getAssigns()[i];
                if (a.controller > 127) {
                    why = "controller " + std::to_string(a.controller) + " was accepted";
                    return false;
                }
                MidiAssignMap::printAssign(line, sizeof(line), &a, &engine);
                written += line;
            }
            // The printed lines are read again; equal counts and equal fields at each index mean
            // the assignments and their order survive the round trip.
            MidiAssignMap::readFile(written.c_str(), again.get(), &engine);
            if (again->getNumberOfMIDIassigns() != read) {
                why = "written map reads back with " + std::to_string(again->getNumberOfMIDIassigns()) + " of " +
                      std::to_string(read) + " assignments";
                return false;
            }
            for (int32_t i = 0; i < read; ++i) {
                const MidiAssign& a = map->getAssigns()[i];
                const MidiAssign& b = again->getAssigns()[i];
                // Fields are compared one by one, so padding between them does not matter.
                if (a.channel != b.channel || a.controller != b.controller || a.parameter != b.parameter ||
                    a.mode != b.mode || a.page != b.page || a.controllerType != b.controllerType ||
                    a.pageBound != b.pageBound) {
                    why = "assignment " + std::to_string(i) + " changed on the way through the file";
                    return false;
                }
            }
            return true;
        });
    }
}

// The published order: whatever the file says, the order stays a one-to-one
// map of published indices onto the edition's automatable parameters.
TEST_F(FuzzReaders, PublishedOrder)
{
    for (const fuzz::EditionInfo& edition : fuzz::editions()) {
        SCOPED_TRACE(edition.name);
        EditionRig rig(edition.code);
        EQ_AudioMan& engine = rig.engine();
        const auto names = automatableNames(engine);
        fuzz::Rng rng(fuzz::baseSeed() * 23u + static_cast<uint64_t>(edition.code));
        std::string text;
        // About one parameter in three gets an "index:module:parameter" line with a quoted name,
        // for example a line for index 4 carrying "Name 4".
        for (size_t k = 0; k < names.size(); ++k)
            if (rng.chance(3))
                text += std::to_string(k) + ":" + names[k].first + ":" + names[k].second + "\"Name " +
                        std::to_string(k) + "\"\n";
        // Seeded from the edition's generator, so each edition's mutations differ too.
        fuzz::Mutator mutator(rng.next(), {"\"", ":", "\n"});
        fuzz::Session session(std::string("pubord-") + edition.name);
        for (int k = 0, n = fuzz::iterations(100); k < n; ++k) {
            const std::string input = mutator.next({text});
            session.run(input, [&](std::string& why) {
                CustomParamTable table;
                // A fresh table per input, set up from the engine before the text is applied.
                table.init(&engine);
                table.loadText(input.data(), static_cast<int32_t>(input.size()), &engine);
                std::set<int32_t> seen;
                for (int32_t i = 0; i < table.getCount(); ++i) {
                    const int32_t id = table.getInternalIDFromPublished(i);
                    // -1 marks an unpublished slot; any id met twice means two published indices
                    // share one parameter.
                    if (id == -1) continue;
                    if (!seen.insert(id).second) {
                        why = "parameter " + std::to_string(id) + " published twice";
                        return false;
                    }
                    if (const char* name = table.getPublishedName(i);
                        name && std::strlen(name) >= CustomParamTable::k_nameSize) {
                        why = "published name not terminated";
                        return false;
                    }
                }
                return true;
            });
        }
    }
}

// Tuning files: every pitch of the table stays finite and within range.
TEST_F(FuzzReaders, TuningFiles)
{
    std::string text = "; a scale\n[Tuning]\n";
    // Every third note from 0 to 126 gets note × 100 + 7 (note 60 gives 6007); the exact section
    // adds CRLF line ends, leading spaces and a tab, a comma decimal, a fraction and a negative
    // value.
    for (int note = 0; note < 128; note += 3)
        text += "note " + std::to_string(note) + "=" + std::to_string(note * 100 + 7) + "\n";
    text += "[Exact Tuning]\r\n  note 60 = 6000,5\r\n\tnote 61=6110.25\r\nnote 62=-50\r\n";
    fuzz::Mutator mutator(fuzz::baseSeed() * 29u, {"[Tuning]", "[Exact Tuning]", "note ", "=", ";", "[", ",", "."});
    fuzz::Session session("tuning");
    for (int k = 0, n = fuzz::iterations(500); k < n; ++k) {
        const std::string input = mutator.next({text});
        session.run(input, [&](std::string& why) {
            // The array is not set beforehand, so every entry checked below is whatever load
            // leaves there.
            float pitches[QV_TuneFile::k_numNotes];
            QV_TuneFile::load(pitches, "tun", input.c_str());
            for (int note = 0; note < QV_TuneFile::k_numNotes; ++note) {
                // Each pitch must be finite and no further from zero than k_pitchRange.
                if (!std::isfinite(pitches[note]) || std::fabs(pitches[note]) > QV_TuneFile::k_pitchRange) {
                    why = "note " + std::to_string(note) + " has pitch " + std::to_string(pitches[note]);
                    return false;
                }
            }
            return true;
        });
    }
}

// MIDI bytes with wild timestamps, rendered block by block: the output stays
// finite and the event buffer never holds more than its capacity for long.
TEST_F(FuzzReaders, MidiBytesThenRender)
{
    for (const fuzz::EditionInfo& edition : fuzz::editions()) {
        SCOPED_TRACE(edition.name);
        auto rig = std::make_unique<EditionRig>(edition.code);
        fuzz::Rng rng(fuzz::baseSeed() * 37u + static_cast<uint64_t>(edition.code));
        std::vector<std::string> seeds;
        // Four seeds of 48 three-byte messages; note-on appears three times in the status table,
        // so it is picked three times as often, the channel is ORed into the low four bits, and
        // data bytes stay in 0 to 127.
        for (int s = 0; s < 4; ++s) {
            std::string bytes;
            for (int m = 0; m < 48; ++m) {
                static const uint8_t statuses[] = {0x90, 0x80, 0xB0, 0xE0, 0xA0, 0xD0, 0xC0, 0x90, 0x90};
                const uint8_t status = static_cast<uint8_t>(statuses[rng.below(9)] | rng.below(16));
                bytes += static_cast<char>(status);
                bytes += static_cast<char>(rng.below(128));
                bytes += static_cast<char>(rng.below(128));
            }
            seeds.push_back(bytes);
        }
        // Dictionary entries include a system-exclusive start and messages cut short, to misalign
        // the byte stream.
        fuzz::Mutator mutator(rng.next(), {"\x90", "\x80", "\xB0\x01", "\xB0\x40\x7F", "\xE0\x7F\x7F", "\xF0", "\xC0"});
        // Every 16 messages render a block: time grows with the input's size.
        fuzz::Session session(std::string("midi-") + edition.name, 2.0, 200e-6);
        for (int k = 0, n = fuzz::iterations(40); k < n; ++k) {
            const std::string input = mutator.next(seeds);
            const bool ok = session.run(input, [&](std::string& why) {
                EQ_AudioMan& engine = rig->engine();
                // Timestamps depend only on the iteration number, so a given k always produces the
                // same sequence.
                fuzz::Rng times(static_cast<uint64_t>(k) + 1u);
                const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
                size_t at = 0;
                int messages = 0;
                while (at < input.size()) {
                    int32_t timestamp = static_cast<int32_t>(times.below(300));
                    // Usually 0 to 299; one time in 16 any 64-bit value cut to 32 bits, which can
                    // be negative or huge.
                    if (times.chance(16)) timestamp = static_cast<int32_t>(times.next());
                    const int32_t used =
                        engine.receiveMidiBytes(bytes + at, static_cast<int32_t>(input.size() - at), timestamp);
                    // Consuming nothing still advances one byte, so malformed bytes cannot stall
                    // the loop.
                    at += used > 0 ? static_cast<size_t>(used) : 1u;
                    // Every 16 messages one block is rendered, so events are consumed while more
                    // arrive.
                    if (++messages % 16 == 0 && !rig->renderFinite(1, why)) return false;
                }
                if (!rig->renderFinite(3, why)) return false;
                // After the final three blocks, no more events than k_maxCarried may still be
                // waiting.
                if (engine.getMidiEvents().pendingCount() > QV_MidiEventBuffer::k_maxCarried) {
                    why = "events keep waiting: " + std::to_string(engine.getMidiEvents().pendingCount());
                    return false;
                }
                return true;
            });
            // The engine is rebuilt after a failure, so later inputs are judged on their own.
            if (!ok) rig = std::make_unique<EditionRig>(edition.code);
        }
    }
}
