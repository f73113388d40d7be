#include "StateScan.h"

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "params/QV_BinaryCodec.h"
#include "params/QV_PresetAdapter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qv_render {

namespace {

// The reader keeps at most this many characters of a line; the character after
// a full line ends it.
constexpr int k_lineKeep = 251;
// Names listed in a summary; the rest are counted.
constexpr size_t k_listedNames = 8;

void addName(std::vector<std::string>& list, const std::string& name)
{
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

std::string listText(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size() && i < k_listedNames; ++i) {
        if (i) text += ", ";
        text += names[i];
    }
    if (names.size() > k_listedNames) text += " and " + std::to_string(names.size() - k_listedNames) + " more";
    return text;
}

// A number as the writer writes them ("12", "-3.50"); the reader also takes a
// decimal comma. "nan", "inf" and words are not numbers.
bool looksNumeric(const char* v, bool integer)
{
    if (*v == '-' || *v == '+') ++v;
    if (std::isdigit(static_cast<unsigned char>(*v))) return true;
    return !integer && (*v == '.' || *v == ',') && std::isdigit(static_cast<unsigned char>(v[1]));
}

// Where line reading starts: behind the meta block ("/*@meta" .. "*/", whose
// quoted values may hold anything) when the text has one, else at 0.
size_t readingStart(const char* text, size_t end)
{
    const char* marker = "/*@meta";
    const size_t n = std::strlen(marker);
    for (size_t i = 0; i + n <= end; ++i) {
        if (std::memcmp(text + i, marker, n) != 0) continue;
        bool quoted = false;
        for (size_t j = i + n; j < end; ++j) {
            const char c = text[j];
            if (quoted) {
                if (c == '\\' && j + 1 < end)
                    ++j;
                else if (c == '\'')
                    quoted = false;
            } else if (c == '\'') {
                quoted = true;
            } else if (c == '*' && j + 1 < end && text[j + 1] == '/') {
                return j + 2;
            }
        }
        return end; // a meta block without its end leaves nothing to read
    }
    return 0;
}

// Whether the binary section of text[0 .. end) is lost to the reader: a
// "$$$$" mark stands in the text, no section behind such a mark decodes
// (the reader takes the last one that does; a text cut off in its section
// has none) and no raw chunks follow the text's terminating zero, which the
// reader would take instead.
bool binarySectionDropped(const char* text, size_t end, size_t length)
{
    constexpr char k_mark[] = "$$$$";
    constexpr size_t k_markLength = sizeof k_mark - 1;
    constexpr int32_t k_maxBinaryBytes = 1000000; // the reader's bound of a section's size
    std::vector<size_t> marks;
    bool marked = false;
    for (size_t i = 0; i + k_markLength <= end; ++i) {
        if (std::memcmp(text + i, k_mark, k_markLength) != 0) continue;
        marked = true;
        // The reader looks for sections only where 50 more characters follow.
        if (i + 50 < end) marks.push_back(i);
        i += k_markLength - 1;
    }
    if (!marked) return false;
    for (size_t k = marks.size(); k-- > 0;) {
        const size_t from = marks[k] + k_markLength;
        const size_t to = k + 1 < marks.size() ? marks[k + 1] : end;
        char count[16] = {}; // the size stands first, a few digits; the copy ends in a zero
        std::memcpy(count, text + from, std::min(sizeof count - 1, to - from));
        int32_t bytes = 0;
        if (QV_STD::parseDecimal(count, &bytes) <= 0 || bytes <= 0 || bytes > k_maxBinaryBytes) continue;
        if (QV_BinaryCodec::decode(nullptr, text + from, int32_t(to - from), bytes)) return false;
    }
    const size_t aligned = (end + 1 + 3) & ~size_t(3);
    return aligned >= length;
}

class Scanner
{
public:
    Scanner(QV_AudioMan& e, StateScanSummary& s) : engine(e), sum(s)
    {
        const char* name = engine.getPluginInfo()->pluginName;
        pluginName.assign(name, strnlen(name, sizeof engine.getPluginInfo()->pluginName));
    }

    void line(std::string text, int separator)
    {
        if (text.empty()) return;
        ++sum.linesRead;
        if (separator < 0) {
            ++sum.linesSkipped; // neither a keyword nor a value line
            return;
        }
        const std::string name = text.substr(0, size_t(separator));
        const std::string value = text.substr(size_t(separator) + 1);
        if (value.empty()) {
            ++sum.linesSkipped;
            return;
        }
        if (name == "#QV") {
            sum.product = value;
            if (value != pluginName) {
                sum.foreignProduct = true;
                seekAdapter(value);
            }
        } else if (name == "#nm") {
            // An old instrument preset is recognised by its source count.
            if (value == "13" && !adapter && pluginName == "VellumcrestKT") seekAdapter("Marrowfen");
        } else if (name == "#cm") {
            section(value);
        } else if (name == "#lock") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos ||
                !engine.findParameter(value.substr(0, colon).c_str(), value.substr(colon + 1).c_str())) {
                ++sum.linesSkipped;
                addName(sum.unknownParameters, value);
            }
        } else if (name == "#nv" || name == "#ms" || name == "#mv" || name == "#defaults" || name == "#Vers" ||
                   name == "#patchname" || name == "#pgm" || name == "#Endian") {
            // header and source-table lines
        } else if (name[0] == '!') {
            // switch lines
        } else {
            // Anything else is a value line of the current section (some
            // parameter names begin with '#' too).
            valueLine(name, value);
        }
    }

    void script() { ++sum.scripts; }

private:
    void seekAdapter(const std::string& product)
    {
        QV_PresetAdapter* found = engine.findPresetAdapter(product.c_str());
        if (found) {
            adapter = found;
            sum.adapted = true;
        }
    }

    void section(const std::string& value)
    {
        std::string name = value == "COsc1" ? "OSC1" : value == "COsc2" ? "OSC2" : value;
        renamesParameters = false;
        if (adapter) {
            char buffer[64] = {};
            std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
            renamesParameters = adapter->renameModule(buffer);
            name = buffer;
        }
        if (engine.findModuleEntry(name.c_str())) {
            currentModule = name;
            inSection = true;
            ++sum.sections;
        } else {
            currentModule.clear();
            inSection = false;
            ++sum.linesSkipped;
            addName(sum.unknownModules, value);
        }
    }

    void valueLine(std::string name, const std::string& value)
    {
        if (!inSection) {
            // Lines of an unknown module's section are counted there; lines before
            // any section belong to no module at all.
            ++sum.linesSkipped;
            return;
        }
        if (adapter && renamesParameters) {
            const char* renamed = adapter->renameParameter(name.c_str());
            if (renamed) name = renamed;
        }
        const params_Info* info = engine.findParameter(currentModule.c_str(), name.c_str());
        if (!info) {
            ++sum.linesSkipped;
            addName(sum.unknownParameters, currentModule + ":" + name);
            return;
        }
        bool ok = true;
        switch (paramKind(info->type)) {
        case k_int:
            if (value[0] == '\'') {
                std::string wanted = value.substr(1);
                if (!wanted.empty() && wanted.back() == '\'') wanted.pop_back();
                const char* names = nullptr;
                const int32_t count = engine.getParameterValueNames(info->ParamID, &names, false);
                ok = false;
                for (int32_t k = 0; names && k < count && !ok; ++k)
                    ok = strnlen(names + 32 * k, 32) == wanted.size() &&
                         std::memcmp(names + 32 * k, wanted.data(), wanted.size()) == 0;
            } else {
                ok = looksNumeric(value.c_str(), true);
            }
            break;
        case k_float:
        case k_floatTable: ok = looksNumeric(value.c_str(), false); break;
        case k_complex: ok = looksNumeric(value.c_str(), true); break;
        default: break;
        }
        if (!ok) {
            ++sum.linesSkipped;
            addName(sum.badValues, currentModule + ":" + name + "=" + value);
            return;
        }
        ++sum.values;
    }

    QV_AudioMan& engine;
    StateScanSummary& sum;
    std::string pluginName;
    QV_PresetAdapter* adapter = nullptr;
    bool renamesParameters = false;
    std::string currentModule;
    bool inSection = false;
};

} // namespace

std::string StateScanSummary::describe() const
{
    std::string text = std::to_string(linesRead) + (linesRead == 1 ? " line read, " : " lines read, ") +
                       std::to_string(linesSkipped) + " skipped";
    if (foreignProduct) text += adapted ? "; translated from '" + product + "'" : "; saved by '" + product + "'";
    if (!unknownModules.empty()) text += "; unknown modules: " + listText(unknownModules);
    if (!unknownParameters.empty()) text += "; unknown parameters: " + listText(unknownParameters);
    if (!badValues.empty()) text += "; not values: " + listText(badValues);
    if (binaryDropped) text += "; the binary section was dropped (it is cut short or damaged)";
    return text;
}

StateScanSummary scanStateText(QV_AudioMan& engine, const char* text, size_t length)
{
    StateScanSummary sum;
    if (!text || length == 0) return sum;
    Scanner scanner(engine, sum);
    size_t end = length;
    if (const void* zero = std::memchr(text, 0, length)) end = size_t(static_cast<const char*>(zero) - text);

    std::string line;
    int separator = -1;
    bool quoted = false;
    auto endLine = [&]() {
        scanner.line(line, separator);
        line.clear();
        separator = -1;
        quoted = false;
    };
    auto at = [&](size_t p) -> char { return p < end ? text[p] : '\0'; };

    size_t pos = readingStart(text, end);
    bool stop = false;
    while (!stop && pos < end) {
        const char ch = text[pos++];
        if (int(line.size()) >= k_lineKeep) {
            endLine();
            continue;
        }
        switch (ch) {
        case '\n':
        case '\r': endLine(); break;
        case ' ':
        case '\t':
            if (quoted) line += ch;
            break;
        case '\'':
            quoted = !quoted;
            line += ch;
            break;
        case '=':
            if (separator < 0) separator = int(line.size());
            line += ch;
            break;
        case '/':
            if (at(pos) == '/') {
                while (pos < end && text[pos] != '\n' && text[pos] != '\r') ++pos;
            } else if (at(pos) == '*') {
                ++pos;
                while (pos < end) {
                    if (text[pos] == '*' && at(pos + 1) == '/') {
                        pos += 2;
                        break;
                    }
                    ++pos;
                }
            } else {
                line += ch;
            }
            break;
        case '<':
            // A script block runs in the engine; here it is passed over whole.
            if (at(pos) == '?') {
                scanner.script();
                const char* close = nullptr;
                for (size_t p = pos + 1; p + 1 < end && !close; ++p)
                    if (text[p] == '?' && text[p + 1] == '>') close = text + p;
                pos = close ? size_t(close - text) + 2 : end;
            }
            break;
        case '$':
            // "$$" and two more characters that are not "$" start the binary section.
            if (at(pos) == '$' && at(pos + 1) != '$' && at(pos + 2) != '$') stop = true;
            break;
        default: line += ch; break;
        }
    }
    if (!stop) endLine();
    sum.binaryDropped = binarySectionDropped(text, end, length);
    return sum;
}

} // namespace qv_render
