/*
 * Maps a module short name and a parameter short name to a readout formatter name by scanning
 * k_groups in order. Each group holds one module, one formatter and a space-separated list of
 * parameter names. listed matches a parameter against that list by whole tokens, so a name must
 * equal one entry exactly. The first matching group wins, and the result points to a string
 * literal in the table, or is null.
 */
#include "editions/EQ_Readouts.h"

#include <cstring>

namespace {

// One module's parameters that share a readout formatter, as a
// space-separated list of short names.
struct Group
{
    const char* module;
    const char* formatter;
    const char* parameters;
};

// A module appears in several groups, one per formatter. If a name appeared in two groups of the
// same module, the earlier group's formatter would be returned.
constexpr Group k_groups[] = {
    {"ChM1", "percent", "Mix Pan PnMD"},
    {"ChM2", "percent", "Mix Pan PnMD"},
    {"Chrs", "percent", "Cent Dpth FeeB Mix Sped"},
    {"Dly1", "percent", "CrsB FeeB Mix"},
    {"EF1", "dbval", "Attn Thrs"},
    {"EF1", "percent", "Atk Rel Smth"},
    {"EF1", "pitchhz", "FCut"},
    {"EF2", "dbval", "Attn Thrs"},
    {"EF2", "percent", "Atk Rel Smth"},
    {"EF2", "pitchhz", "FCut"},
    {"EF3", "dbval", "Attn Thrs"},
    {"EF3", "percent", "Atk Rel Smth"},
    {"EF3", "pitchhz", "FCut"},
    {"EF4", "dbval", "Attn Thrs"},
    {"EF4", "percent", "Atk Rel Smth"},
    {"EF4", "pitchhz", "FCut"},
    {"ENV1", "envattack", "Atk"},
    {"ENV1", "envdecay", "Dec"},
    {"ENV1", "envrelease", "Rel"},
    {"ENV1", "percent", "Sus SusT Vel"},
    {"ENV2", "envattack", "Atk"},
    {"ENV2", "envdecay", "Dec"},
    {"ENV2", "envrelease", "Rel"},
    {"ENV2", "percent", "Sus SusT Vel"},
    {"ENV3", "envattack", "Atk"},
    {"ENV3", "envdecay", "Dec"},
    {"ENV3", "envrelease", "Rel"},
    {"ENV3", "percent", "Sus SusT Vel"},
    {"EQ1", "dbval",
     "B1G#0 B1GMD B1GMD#0 B2G#0 B2GMD B2GMD#0 B3G#0 B3GMD B3GMD#0 B4G#0 B4GMD B4GMD#0 B5G#0 B5GMD B5GMD#0 B6G#0 B6GMD "
     "B6GMD#0 Out#0 OutMD OutMD#0"},
    {"EQ1", "generic", "SnMD"},
    {"EQ1", "percent", "B1Q#0 B2Q#0 B3Q#0 B4Q#0 B5Q#0 B6Q#0 GnSc"},
    {"EQ1", "pitchhz", "B1F#0 B2F#0 B3F#0 B4F#0 B5F#0 B6F#0"},
    {"EQ1", "semitones", "B1FMD B1FMD#0 B2FMD B2FMD#0 B3FMD B3FMD#0 B4FMD B4FMD#0 B5FMD B5FMD#0 B6FMD B6FMD#0"},
    {"LFO1", "octaves", "FMD1 Rate"},
    {"LFO1", "percent", "DMD1 Dly Phse"},
    {"LFO2", "octaves", "FMD1 Rate"},
    {"LFO2", "percent", "DMD1 Dly Phse"},
    {"LFOG", "percent", "Phse"},
    {"OSCs", "cents", "Detn"},
    {"OSCs", "percent",
     "InvVol InvVol2 KeySc2 KeyScl NMDpt NVol PM PMDpt PhsMDp2 PhsMDpt Phse Phse2 Ring SOVol Sym1 Sym2 Vol1 Vol2 VtoD "
     "WPDpt WPDpt2"},
    {"OSCs", "semitones", "TMDpt TMDpt2 Tun2 Tune"},
    {"PCore", "percent", "Swing"},
    {"SVF1", "cutoffhz", "Cut"},
    {"SVF1", "dbval", "BGain HGain LGain NGain"},
    {"SVF1", "percent", "AFM BPan Clk Drv HPan KeyF LPan NPan PnBM PnHM PnLM PnNM RM RadM Res"},
    {"SVF1", "quarterdeg", "AngM"},
    {"SVF1", "semitones", "FM1 FM2"},
    {"SVF2", "cutoffhz", "Cut"},
    {"SVF2", "dbval", "BGain HGain LGain NGain"},
    {"SVF2", "percent", "AFM BPan Clk Drv HPan KeyF LPan NPan PnBM PnHM PnLM PnNM RM RadM Res"},
    {"SVF2", "quarterdeg", "AngM"},
    {"SVF2", "semitones", "FM1 FM2"},
    {"Seq1", "percent", "Blnd"},
    {"Seq2", "percent", "Blnd"},
    {"VCA1", "percent", "ModDpt Pan Vol"},
    {"VCC", "cents", "FTun"},
    {"VCC", "percent", "Porta"},
    {"VCC", "semitones", "Vc1 Vc2 Vc3 Vc4 Vc5 Vc6 Vc7 Vc8"},
    {"VCF1", "cutoffhz", "Cut"},
    {"VCF1", "percent", "Clk DrF Drv Gain KeyScl QMod Res"},
    {"VCF1", "semitones", "FM1 FM2"},
    {"main", "percent", "CcOp"},
};

// Walks the list token by token and compares lengths before characters, so a prefix never matches.
// "Sus" matches the first token of "Sus SusT Vel". "SusT" passes over that token because its
// length 4 differs from n = 3, and then matches the second token.
bool listed(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    // An empty name would otherwise match an empty token, such as the one between two adjacent
    // spaces.
    if (length == 0) return false;
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ' ');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == length && std::strncmp(p, name, n) == 0) return true;
        // The last token has no trailing space; stopping here keeps p from stepping past the
        // terminator.
        if (!end) break;
        p = end + 1;
    }
    return false;
}

} // namespace

const char* EQ_readoutFormatterName(const char* module, const char* parameter)
{
    // Null arguments give null, the same answer as for a name no group lists.
    if (!module || !parameter) return nullptr;
    for (const Group& g : k_groups)
        if (std::strcmp(g.module, module) == 0 && listed(g.parameters, parameter)) return g.formatter;
    return nullptr;
}
