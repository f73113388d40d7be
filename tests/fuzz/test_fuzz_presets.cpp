// Fuzzing the preset-file readers of the editor: mutated ".fxp" and
// ".vstpreset" files either are refused or give a state range that lies
// inside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "view/QV_View_Interface.h"

namespace {

// Writes the low `bytes` bytes of v in little-endian order starting at `at`; the caller must have
// sized b so that at + bytes fits, since operator[] does no bounds check.
void putLittle(std::string& b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
}

// Header, a controller chunk, the component chunk, then the chunk list.
std::string vstPreset(const std::string& component)
{
    // A 48-byte header with "VST3" at 0, the four bytes "ctrl" as the controller chunk at 48, and
    // the component from 52. Then a list of 8 + 2 × 20 bytes: "List", entry count 2, and per entry
    // a four-byte id, an 8-byte offset and an 8-byte size. For a 20-byte component: comp = 52,
    // list = 72, total 120.
    std::string b(48, '\0');
    std::memcpy(b.data(), "VST3", 4);
    b += "ctrl";
    const size_t comp = b.size();
    b += component;
    const size_t list = b.size();
    b.resize(list + 8 + 40, '\0');
    std::memcpy(&b[list], "List", 4);
    putLittle(b, list + 4, 2, 4);
    std::memcpy(&b[list + 8], "Cont", 4);
    putLittle(b, list + 12, 48, 8);
    putLittle(b, list + 20, 4, 8);
    std::memcpy(&b[list + 28], "Comp", 4);
    putLittle(b, list + 32, comp, 8);
    putLittle(b, list + 40, component.size(), 8);
    // The header field at 40 points at the chunk list, so it can only be written once the
    // component's length has fixed where the list begins.
    putLittle(b, 40, list, 8);
    return b;
}

std::string fxp(const std::string& state)
{
    // A 60-byte header with "CcnK" at 0 and "FPCh" at 8, and the state's size in big-endian order
    // at 56 to 59 (unlike the little-endian preset fields), followed by the state.
    std::string b(60, '\0');
    std::memcpy(b.data(), "CcnK", 4);
    std::memcpy(&b[8], "FPCh", 4);
    const uint32_t n = uint32_t(state.size());
    b[56] = char(n >> 24), b[57] = char((n >> 16) & 0xff), b[58] = char((n >> 8) & 0xff), b[59] = char(n & 0xff);
    return b + state;
}

} // namespace

TEST(FuzzPresetFiles, StateRangesStayInsideTheFile)
{
    fuzz::QuietRoot root;
    const std::string state = "#pgm=x\nPCore:Vol=1\n";
    // One seed per layout: a plain fxp, and two presets whose component chunk starts with
    // different four-byte marks, the second with 172 more bytes before the state.
    const std::vector<std::string> seeds = {fxp(state), vstPreset("SKIP" + state),
                                            vstPreset("VstW" + std::string(172, 'w') + state)};
    fuzz::Mutator mutator(fuzz::baseSeed() * 37u, {"CcnK", "FPCh", "VST3", "List", "Comp", "Cont", "VstW",
                                                   std::string(8, '\xff'), std::string(4, '\0')});
    fuzz::Session session("presetfiles");
    int accepted = 0; // the mutations must reach past the readers' first checks
    for (int k = 0, n = fuzz::iterations(2000); k < n; ++k) {
        const std::string input = mutator.next(seeds);
        session.run(input, [&](std::string& why) {
            const auto* data = reinterpret_cast<const uint8_t*>(input.data());
            const int64_t size = int64_t(input.size());
            for (auto* reader : {&QV_View_Interface::fxpStateRange, &QV_View_Interface::vstPresetStateRange}) {
                // Starting at -1 means an accepting reader that leaves a value unset fails the
                // range check below.
                int64_t offset = -1, length = -1;
                if (!reader(data, size, &offset, &length)) continue;
                ++accepted;
                // offset is checked against size first, so size - offset cannot go negative, and
                // comparing length with it avoids overflowing offset + length.
                if (offset < 0 || length < 0 || offset > size || length > size - offset) {
                    why = "range " + std::to_string(offset) + "+" + std::to_string(length) + " of " +
                          std::to_string(size);
                    return false;
                }
            }
            return true;
        });
    }
    // Only acceptances over the whole run are required, by either reader.
    EXPECT_GT(accepted, 0);
}
