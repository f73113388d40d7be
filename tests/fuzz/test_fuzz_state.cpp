// Fuzzing the state reader: state texts in the three modes and as preset
// files, for every edition, and the binary section with its chunks. The seeds
// are texts each edition writes itself (defaults, changed parameters, script
// blocks); after every input the engine renders and its output must be finite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EditionRig.h"
#include "FuzzSupport.h"
#include "core/QV_String.h"
#include "files/QV_Filesystem.h"
#include "files/QV_VirtualFile.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_BinaryCodec.h"

namespace {

using fuzz::EditionRig;

std::string shortName(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

// Module and parameter short names of the edition, for the dictionary and scripts.
struct Names
{
    std::vector<std::string> modules;
    std::vector<std::pair<std::string, std::string>> parameters; // module, parameter
};

Names namesOf(EQ_AudioMan& engine)
{
    Names names;
    const int32_t count = engine.getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        const params_Info* info = engine.getParameterInfo(i, false);
        if (!info) continue;
        const QV_ModuleEntry* module = engine.getModuleEntry(info->moduleID);
        if (!module) continue;
        const std::string m = shortName(module->shortName, sizeof(module->shortName));
        const std::string p = shortName(info->shortName, sizeof(info->shortName));
        if (m.empty() || p.empty()) continue;
        if (names.modules.empty() || names.modules.back() != m) names.modules.push_back(m);
        names.parameters.emplace_back(m, p);
    }
    return names;
}

std::vector<std::string> stateDictionary(const Names& names)
{
    std::vector<std::string> words = {"#cm=",
                                      "#defaults=yes\n",
                                      "#defaults=no\n",
                                      "#nm=",
                                      "#ms=",
                                      "#nv=",
                                      "#mv=",
                                      "#Vers=",
                                      "#lock=",
                                      "#QV=",
                                      "#patchname=no\n",
                                      "@meta",
                                      "Author:",
                                      "Description:",
                                      "Usage:",
                                      "'",
                                      "\n$$$$",
                                      "<?",
                                      "?>",
                                      "=",
                                      "none",
                                      "*/"};
    for (size_t k = 0; k < names.modules.size(); k += 1) words.push_back("\n#cm=" + names.modules[k] + "\n");
    for (size_t k = 0; k < names.parameters.size(); k += 7) words.push_back("\n" + names.parameters[k].second + "=");
    return words;
}

// Seeds: the default text, texts after changing parameters, and texts with
// script blocks that read and write parameters by name.
std::vector<std::string> stateSeeds(EditionRig& rig, const Names& names, fuzz::Rng& rng)
{
    EQ_AudioMan& engine = rig.engine();
    std::vector<std::string> seeds;
    seeds.push_back(rig.stateText());
    const int32_t count = engine.getNumParameters(false);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 24 && count > 0; ++k) {
            const int32_t index = static_cast<int32_t>(rng.below(static_cast<uint32_t>(count)));
            const params_Info* info = engine.getParameterInfo(index, false);
            if (!info) continue;
            const float t = static_cast<float>(rng.below(1001)) / 1000.0f;
            engine.setParameter(index, info->minValue + t * (info->maxValue - info->minValue), false);
        }
        seeds.push_back(rig.stateText());
    }
    std::string script = "<?float v; int i; float t[8];";
    for (size_t k = 0; k < names.parameters.size() && k < 40; k += 5) {
        const auto& [m, p] = names.parameters[k];
        script += " v = " + m + "." + p + "; " + m + "." + p + " = v;";
    }
    script += " for (i = 0; i < 8; i++) { t[i] = sin(i) * v; } float h(float x) { return x / 2; } v = h(v); ?>\n";
    seeds.push_back(seeds[1] + script);
    seeds.push_back(script + seeds[2]);
    return seeds;
}

struct KnownFaultsSwitch
{
    // Edits of chunk size fields reach the reader's length checks (a chunk
    // of size 0, lengths beyond the capacity or the decoded bytes); on unless
    // QV_FUZZ_ALL_CHUNK_EDITS=0 narrows a hunt to the other edits.
    static bool allChunkEdits()
    {
        const char* v = std::getenv("QV_FUZZ_ALL_CHUNK_EDITS");
        return !(v && *v == '0');
    }
};

class FuzzState : public testing::Test
{
protected:
    fuzz::QuietRoot root;
};

} // namespace

// State texts in modes 0, 1 and 2 and as "h2p" and "fxp" preset files.
TEST_F(FuzzState, StateTextsAllModesEveryEdition)
{
    const int perEdition = fuzz::iterations(30);
    for (const fuzz::EditionInfo& edition : fuzz::editions()) {
        SCOPED_TRACE(edition.name);
        auto rig = std::make_unique<EditionRig>(edition.code);
        fuzz::Rng seedRng(fuzz::baseSeed() * 7919u + static_cast<uint64_t>(edition.code));
        const Names names = namesOf(rig->engine());
        const std::vector<std::string> seeds = stateSeeds(*rig, names, seedRng);
        fuzz::Mutator mutator(fuzz::baseSeed() ^ static_cast<uint64_t>(edition.code), stateDictionary(names));
        fuzz::Session session(std::string("state-") + edition.name, 2.0);
        for (int k = 0; k < perEdition; ++k) {
            const std::string input = mutator.next(seeds);
            const int variant = k % 5; // modes 0, 1, 2, then the two preset file kinds
            const bool ok = session.run(input, [&](std::string& why) {
                EQ_AudioMan& engine = rig->engine();
                if (variant < 3) {
                    if (variant == 2) {
                        const int32_t modules = static_cast<int32_t>(names.modules.size());
                        engine.getParaMan()->selectModule(
                            modules ? static_cast<int32_t>(mutator.rng().below(static_cast<uint32_t>(modules))) : 0,
                            true);
                    }
                    engine.setStateInfo(input.data(), static_cast<int32_t>(input.size()), variant);
                } else if (auto files = engine.getFilesystem()) {
                    const std::string path = variant == 3 ? "/patches/fuzz.h2p" : "/patches/fuzz.fxp";
                    const std::string content = variant == 3 ? input : std::string(60, 'F') + input;
                    if (QV_VirtualFilePtr file = files->openFile(path.c_str(), 1); file && file->prepareWrite()) {
                        file->write(content.data(), static_cast<uint32_t>(content.size()));
                    }
                    engine.loadPreset(QV_String(path.c_str()));
                }
                return rig->renderFinite(2, why);
            });
            if (!ok) rig = std::make_unique<EditionRig>(edition.code); // start clean after a failure
        }
    }
}

namespace {

// The binary section of a state text: where its "$$$$" starts and where the
// encoded text after the size line starts.
struct Section
{
    size_t marker = std::string::npos;
    size_t encoded = std::string::npos;
    int32_t size = 0;
};

Section findSection(const std::string& text)
{
    Section s;
    s.marker = text.find("$$$$");
    if (s.marker == std::string::npos) return s;
    size_t at = s.marker + 4;
    s.size = std::atoi(text.c_str() + at);
    while (at < text.size() && text[at] != '\n') ++at;
    s.encoded = at + 1;
    return s;
}

// Chunk-aware edits of decoded section bytes: chunk headers are 16 bytes
// (magic, size, minimum, default) followed by the data.
void mutateChunks(std::vector<uint8_t>& bytes, fuzz::Rng& rng, bool allEdits)
{
    std::vector<size_t> headers;
    for (size_t at = 0; at + 16 <= bytes.size();) {
        headers.push_back(at);
        int32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (size < 0 || static_cast<size_t>(size) > bytes.size()) break;
        at += 16 + static_cast<size_t>(size);
    }
    const uint32_t edits = 1 + rng.below(3);
    for (uint32_t e = 0; e < edits && !bytes.empty(); ++e) {
        const size_t h = headers.empty() ? 0 : headers[rng.below(static_cast<uint32_t>(headers.size()))];
        if (h >= bytes.size()) continue; // an earlier edit cut the section short
        switch (rng.below(allEdits ? 8 : 6)) {
        case 0: // magic in the other byte order: the reader swaps the chunk
            if (h + 4 <= bytes.size()) std::swap(bytes[h], bytes[h + 3]), std::swap(bytes[h + 1], bytes[h + 2]);
            break;
        case 1: // a broken magic
            if (h < bytes.size()) bytes[h] ^= static_cast<uint8_t>(1 + rng.below(255));
            break;
        case 2: { // data bytes: floats that are not finite, or anything
            const size_t at = rng.below(static_cast<uint32_t>(bytes.size()));
            const uint32_t words[] = {0x7FC00000u, 0xFF800000u, 0x7F800000u, 0x00000001u, 0xC61C4000u, 0x4E6E6B28u};
            const uint32_t w = words[rng.below(6)];
            if (at + 4 <= bytes.size()) std::memcpy(&bytes[at], &w, 4);
            break;
        }
        case 3: // truncate the section
            bytes.resize(rng.below(static_cast<uint32_t>(bytes.size())));
            break;
        case 4: { // append a copy of a chunk
            const size_t at = h;
            const size_t len = std::min<size_t>(bytes.size() - at, 16 + rng.below(600));
            std::vector<uint8_t> copy(bytes.begin() + static_cast<long>(at),
                                      bytes.begin() + static_cast<long>(at + len));
            bytes.insert(bytes.end(), copy.begin(), copy.end());
            break;
        }
        case 5: // random bytes
            bytes[rng.below(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(rng.below(256));
            break;
        default: { // a size field of 0, of its neighbours, or far too large
            if (h + 8 > bytes.size()) break;
            uint32_t size = 0;
            std::memcpy(&size, &bytes[h + 4], 4);
            const uint32_t sizes[] = {0u, size - 1u, size + 1u, size * 2u, 0x7FFFFFFFu, 0xFFFFFFFFu};
            std::memcpy(&bytes[h + 4], &sizes[rng.below(6)], 4);
            break;
        }
        }
    }
}

} // namespace

// The binary section and its chunks: decoded, edited chunk by chunk,
// encoded again (so that the checksum holds and the edits reach the chunk
// reader), with the announced size now and then wrong; the encoded text
// itself is mutated too.
TEST_F(FuzzState, BinarySectionAndChunks)
{
    const int perEdition = fuzz::iterations(30);
    const bool allEdits = KnownFaultsSwitch::allChunkEdits();
    for (const fuzz::EditionInfo& edition : fuzz::editions()) {
        SCOPED_TRACE(edition.name);
        auto rig = std::make_unique<EditionRig>(edition.code);
        fuzz::Rng rng(fuzz::baseSeed() * 104729u + static_cast<uint64_t>(edition.code));
        const Names names = namesOf(rig->engine());
        const std::vector<std::string> seeds = stateSeeds(*rig, names, rng);
        // The random settings of a seed may select a module (the text is then
        // that module's alone, and a selection that names none leaves it
        // without sections): only the seeds that carry a binary section serve.
        std::vector<std::pair<const std::string*, Section>> carriers;
        for (const std::string& seed : seeds)
            if (const Section s = findSection(seed); s.encoded != std::string::npos && s.size > 0)
                carriers.emplace_back(&seed, s);
        ASSERT_FALSE(carriers.empty()) << "the seeds carry a binary section";
        fuzz::Mutator mutator(rng.next(), {"?", "!", "=", ":", "aaaaaaaa", "qr", "\n"});
        fuzz::Session session(std::string("binary-") + edition.name, 2.0);
        // Inputs until perEdition have reached the reader, whatever the seed
        // of the run; a bound keeps a seed that never decodes from looping.
        for (int attempt = 0; session.inputsRun() < perEdition && attempt < 4 * perEdition; ++attempt) {
            const auto& [carrier, s] = carriers[rng.below(static_cast<uint32_t>(carriers.size()))];
            const std::string& seed = *carrier;
            std::string input;
            if (rng.chance(3)) {
                // The encoded text itself, mutated as text.
                input = seed.substr(0, s.encoded) + mutator.next({seed.substr(s.encoded)});
            } else {
                std::vector<uint8_t> bytes(static_cast<size_t>(s.size) + 16);
                int32_t produced = 0;
                if (!QV_BinaryCodec::decode(bytes.data(), seed.c_str() + s.encoded,
                                            static_cast<int32_t>(seed.size() - s.encoded), s.size, &produced))
                    continue;
                bytes.resize(static_cast<size_t>(produced));
                mutateChunks(bytes, rng, allEdits);
                std::string encoded(static_cast<size_t>(QV_BinaryCodec::encodedLength(
                                        bytes.data(), static_cast<int32_t>(bytes.size()))),
                                    '\0');
                QV_BinaryCodec::encode(encoded.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
                int32_t announced = static_cast<int32_t>(bytes.size());
                if (rng.chance(6)) announced = static_cast<int32_t>(rng.below(static_cast<uint32_t>(announced + 64)));
                input = seed.substr(0, s.marker) + "$$$$" + std::to_string(announced) + "\n" + encoded;
            }
            const int mode = static_cast<int>(rng.below(2));
            const bool ok = session.run(input, [&](std::string& why) {
                rig->engine().setStateInfo(input.data(), static_cast<int32_t>(input.size()), mode);
                return rig->renderFinite(2, why);
            });
            if (!ok) rig = std::make_unique<EditionRig>(edition.code);
        }
        EXPECT_EQ(session.inputsRun(), perEdition) << "the seeds' binary sections decode";
    }
}

namespace {
std::string readFixture(const char* name)
{
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/readers/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

// The three inputs of two former state-reader faults (a chunk of size 0
// read as full capacity: an over-read on a fresh engine, stale or NaN tuning
// on a used one).
TEST_F(FuzzState, FormerStateReaderFaults)
{
    auto rig = std::make_unique<EditionRig>(EQ_AudioMan::k_codeDEZE);
    fuzz::Session session("state-known");
    for (const char* name :
         {"state-zero-size-chunk-DEZE.txt", "state-stale-tuning-1.txt", "state-stale-tuning-2.txt"}) {
        const std::string input = readFixture(name);
        session.run(input, [&](std::string& why) {
            rig->engine().setStateInfo(input.data(), static_cast<int32_t>(input.size()), 0);
            return rig->renderFinite(4, why);
        });
    }
}
