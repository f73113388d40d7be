/*
 * Checks an opened editor's skin against its edition's parameters and reports what a user cannot
 * reach or what is laid out wrongly. `Walk` descends the control tree from the root pane,
 * switching each multi-layer container through its layers and opening listed hidden panes. It
 * records which parameter IDs some shown control binds, and snapshot dials then extend that set to
 * their other slots. `layoutOf` separately checks bounds, overlaps and clipped text, and the
 * setup-file readers supply pane names and `PARAMETER` lines. `checkSkin` runs all of this in one
 * editor, and the format functions turn the results into report text.
 */
#include "SkinCoverage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "EngineViewInterface.h"
#include "Snapshot.h"
#include "controls/QV_View_Button.h"
#include "controls/QV_View_Display.h"
#include "controls/QV_View_Label.h"
#include "controls/QV_View_SnapshotDial.h"
#include "module/QV_AudioObject.h"
#include "module/params_Info.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_AGG_Context.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_SetupText.h"

namespace {

bool userParameter(const params_Info* p)
{
    // A parameter counts only when its kind is int, float or float table. It must carry neither
    // flag, and its range must not be empty: one with min 0 and max 0 is left out.
    const int32_t kind = paramKind(p->type);
    if (kind != k_int && kind != k_float && kind != k_floatTable) return false;
    if (p->flags & (k_control | k_displayOnly)) return false;
    return p->minValue != p->maxValue;
}

// Walk state shared across the recursion. `openable` is filled once before `control(root, true)`.
// `reached` and `boundSomewhere` grow as controls are visited, and `dials` keeps the shown
// snapshot dials for the slot pass afterwards.
struct Walk
{
    std::set<std::string> openable;
    std::set<int32_t> reached;
    std::map<int32_t, std::string> boundSomewhere;
    std::vector<QV_View_SnapshotDial*> dials;

    // Every port with parameter info marks its ID as bound, naming the control, but as reached
    // only when the control is shown. `emplace` keeps the first control's name when several
    // controls bind the same ID.
    void record(QV_ViewControl* c, bool shown)
    {
        if (auto* dial = dynamic_cast<QV_View_SnapshotDial*>(c); dial && shown) dials.push_back(dial);
        for (int32_t port = 0; port < c->getNumPorts(); ++port)
            if (const params_Info* p = c->getParamInfo(port)) {
                if (shown) reached.insert(p->ParamID);
                boundSomewhere.emplace(p->ParamID, c->getName());
            }
    }

    // Children of a shown control: visible ones are shown; a hidden pane that
    // a button opens is shown for the walk; a container with several layers
    // shows each in turn.
    void children(QV_ViewControl* parent, bool shown)
    {
        for (QV_ViewControl* c = parent->getFirstChildControl(); c; c = c->getNextSiblingControl()) {
            bool opened = false;
            // Only a pane whose parent is shown is opened. It is hidden again after its subtree is
            // walked, so the tree is left as it was found.
            if (shown && !c->visible && openable.count(c->getName())) {
                c->setVisible(true, k_allLayers, false);
                opened = true;
            }
            // A hidden child is still walked with `shown` false, so its bindings land in
            // `boundSomewhere` and can name a control that cannot be reached.
            control(c, shown && c->visible);
            if (opened) c->setVisible(false, k_allLayers, false);
        }
    }

    void control(QV_ViewControl* c, bool shown)
    {
        record(c, shown);
        const int32_t layers = c->getNumLayers();
        // A hidden control or one with fewer than two layers walks its children once, in whatever
        // layer is current.
        if (!shown || layers < 2) {
            children(c, shown);
            return;
        }
        const int32_t current = c->getCurrentLayer();
        // At most 32 layers are tried. The container is set to each in turn and its children
        // walked as shown, then the original layer is restored.
        for (int32_t layer = 0; layer < layers && layer < 32; ++layer) {
            c->setLayer(layer);
            children(c, true);
        }
        c->setLayer(current);
    }
};

} // namespace

// A function-local static, built on first call; the returned reference stays valid for the whole
// program.
const std::vector<CoverageException>& coverageExceptions()
{
    // The page number is what hosts and MIDI page changes set (the editor
    // follows it with its own page selector, whose page is a preference); the
    // LED colour only picks frames of "_LED" image strips, which no default
    // skin has.
    static const std::vector<CoverageException> exceptions = {
        {"PCore:PAGE", "set by hosts and MIDI page changes; the editor follows it with its own page selector"},
        {"PCore:LED", "picks frames of \"_LED\" image strips, which no default skin has"},
    };
    return exceptions;
}

namespace {

const CoverageException* exceptionFor(const CoverageGap& gap)
{
    const std::string id = gap.moduleShort + ":" + gap.parameter;
    for (const CoverageException& e : coverageExceptions())
        if (id == e.parameter) return &e;
    return nullptr;
}

} // namespace

CoverageReport skinCoverage(SnapshotEditor& editor, const std::vector<std::string>& openablePanes)
{
    CoverageReport report;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    qv_test::EngineViewInterface* vi = editor.getEditorInterface();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    // Without a root pane or an interface the report stays at zero parameters and no gaps.
    if (!root || !vi) return report;
    Walk walk;
    walk.openable.insert(openablePanes.begin(), openablePanes.end());
    walk.control(root, true);
    // A snapshot dial re-binds the controls of its snapshot parameters to the
    // slot it selects: every slot's copy is as reachable as the slot-0 control.
    for (QV_View_SnapshotDial* dial : walk.dials) {
        // The dial's float slot count is rounded to nearest: 3.0 or 2.6 both give 3, so slots 1
        // and 2 are added.
        const int32_t slots = static_cast<int32_t>(dial->slotCount + 0.5f);
        for (int32_t i = 0; i < dial->snapshotCount && i < QV_View_SnapshotDial::k_maxSnapshotParameters; ++i) {
            // Only parameters whose slot-0 copy was reached pass their reachability on. A slot ID
            // of 0 is skipped as no parameter.
            if (!walk.reached.count(dial->getSlotParameter(i, 0))) continue;
            for (int32_t slot = 1; slot < slots; ++slot)
                if (const int32_t id = dial->getSlotParameter(i, slot)) walk.reached.insert(id);
        }
    }
    for (int32_t i = 0; i < vi->getNumAllParameters(); ++i) {
        const params_Info* p = vi->getParameterInfo(i, false);
        // Every user parameter is counted, reached or not, and this total is the first number
        // `formatCoverage` prints.
        if (!p || !userParameter(p)) continue;
        ++report.userParameters;
        if (walk.reached.count(p->ParamID)) continue;
        CoverageGap gap;
        if (const QV_ModuleEntry* m = vi->getModuleInfo(p->moduleID)) {
            // The names are fixed-size char arrays. `strnlen` with their size stops at the array's
            // end when no terminator is present.
            gap.moduleShort.assign(m->shortName, strnlen(m->shortName, sizeof m->shortName));
            gap.module.assign(m->longName, strnlen(m->longName, sizeof m->longName));
        }
        gap.parameter.assign(p->shortName, strnlen(p->shortName, sizeof p->shortName));
        gap.name.assign(p->name, strnlen(p->name, sizeof p->name));
        // The first control bound to the parameter, if any, is kept. The gap then goes to
        // `exceptions` when it matches a documented entry and to `gaps` otherwise.
        if (auto it = walk.boundSomewhere.find(p->ParamID); it != walk.boundSomewhere.end()) gap.control = it->second;
        (exceptionFor(gap) ? report.exceptions : report.gaps).push_back(gap);
    }
    return report;
}

namespace {

bool inside(const QV_Rect& inner, const QV_Rect& outer)
{
    // Half a pixel of tolerance: an inner rectangle starting at x = -0.4 inside an outer one at x
    // = 0 still counts as inside.
    constexpr float slack = 0.5f;
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.x + inner.width <= outer.x + outer.width + slack &&
           inner.y + inner.height <= outer.y + outer.height + slack;
}

bool overlap(const QV_Rect& a, const QV_Rect& b)
{
    // Width and height of the intersection. Rectangles that merely touch give 0, and anything up
    // to 0.5 in either direction is not reported.
    const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0.5f && h > 0.5f;
}

std::string describe(const QV_ViewControl* c)
{
    const QV_Rect& r = c->bounds;
    char text[64];
    // Gives the control's name followed by, for example, ` (10, 20, 40 x 12)`, with `%g` dropping
    // trailing zeros.
    std::snprintf(text, sizeof text, " (%g, %g, %g x %g)", r.x, r.y, r.width, r.height);
    return std::string(c->getName()) + text;
}

// The first of texts that the window context, at the editor's scale and the
// control's font and size, measures wider than the control's bounds; the
// text is drawn into those bounds and loses its ends there.
std::string cutText(QV_Context& context, const QV_ViewControl* c, QV_Font* font, float size,
                    const std::vector<std::string>& texts)
{
    context.setFont(font);
    context.setFontSize(size);
    // The bounds are scaled to window pixels with one pixel of slack: a 40-wide control at scale
    // 1.5 allows text up to 61 pixels. Empty texts are never reported.
    const float room = c->bounds.width * context.getScale() + 1.0f;
    for (const std::string& text : texts)
        if (!text.empty() && context.getTextWidth(text.c_str()) > room) return text;
    return {};
}

// The texts a control draws in its bounds, where they are fixed by the skin:
// a label's caption (bound and wrapped texts fit themselves), a button's two
// captions, every step name of a value display.
std::string textCutIn(QV_Context& context, QV_ViewControl* c)
{
    if (auto* label = dynamic_cast<QV_View_Label*>(c)) {
        // Labels bound to a parameter, fitting their text, or showing meta text are not checked;
        // only a fixed caption is.
        if (label->ports[0].parameter || label->fitTextToRect || label->metaDisplay) return {};
        return cutText(context, c, label->font, label->FontSize, {label->getText()});
    }
    if (auto* button = dynamic_cast<QV_View_Button*>(c)) {
        // A button is checked only when it has a third colour set. Its captions are measured with
        // no font and size 9.
        if (button->numColours < 3 || !button->colours[2]) return {};
        return cutText(context, c, nullptr, 9.0f, {button->offText, button->onText});
    }
    if (auto* display = dynamic_cast<QV_View_Display*>(c)) {
        // A display with a second graphic is skipped. Steps named `#hidden` are left out, and the
        // rest are measured in order, so the first too-wide one is reported.
        if (display->numGraphics > 1 && display->graphics[1]) return {};
        std::vector<std::string> steps;
        for (int32_t i = 0; i < display->valueTexts.size(); ++i)
            if (const char* text = display->valueTexts.entry(i); std::strcmp(text, "#hidden") != 0)
                steps.emplace_back(text);
        return cutText(context, c, display->font, display->FontSize, steps);
    }
    return {};
}

void layoutOf(QV_ViewControl* parent, const std::set<std::string>& popups, QV_Context* context,
              std::vector<std::string>& problems)
{
    std::vector<QV_ViewControl*> children;
    for (QV_ViewControl* c = parent->getFirstChildControl(); c; c = c->getNextSiblingControl()) {
        // Zero-size controls are skipped entirely. They are neither checked nor recursed into, and
        // they take no part in the overlap pairs.
        if (c->bounds.width <= 0 || c->bounds.height <= 0) continue;
        if (!inside(c->bounds, parent->bounds)) problems.push_back(describe(c) + " sticks out of " + describe(parent));
        if (context)
            if (const std::string cut = textCutIn(*context, c); !cut.empty())
                problems.push_back(describe(c) + " cuts its text \"" + cut + "\"");
        children.push_back(c);
        // Depth-first, so a child's own descendants' problems follow its own in the list.
        layoutOf(c, popups, context, problems);
    }
    // Siblings on a shared layer and at one level must not cover each other;
    // a pane that opens over the rest (a popup) or a raised level is meant to.
    for (size_t i = 0; i < children.size(); ++i)
        for (size_t j = i + 1; j < children.size(); ++j) {
            QV_ViewControl* a = children[i];
            QV_ViewControl* b = children[j];
            // Each unordered pair is compared once. A pair is skipped when either side is a popup
            // pane, when the two lie at different levels, or when they share no layer bit.
            if (popups.count(a->getName()) || popups.count(b->getName())) continue;
            if (a->getLevel() != b->getLevel()) continue;
            if ((a->getLayerMask() & b->getLayerMask()) == 0) continue;
            if (overlap(a->bounds, b->bounds)) problems.push_back(describe(a) + " overlaps " + describe(b));
        }
}

} // namespace

std::vector<std::string> skinLayoutProblems(SnapshotEditor& editor, const std::vector<std::string>& popupPanes)
{
    std::vector<std::string> problems;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!root) return problems;
    // The error pane is found by name anywhere in the tree, and its text becomes the first
    // problem.
    if (root->findByName("MsgPane")) problems.push_back("the error pane shows: " + snapshotErrorPaneText(vm));
    const std::set<std::string> popups(popupPanes.begin(), popupPanes.end());
    // A null context leaves out the text measurements; bounds and overlaps are still checked.
    layoutOf(root, popups, editor.getContext(), problems);
    return problems;
}

std::vector<std::string> skinClientPanes(const std::vector<std::string>& setupFiles)
{
    std::vector<std::string> names;
    for (const std::string& file : setupFiles) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            // A matching line must begin with `PROPERTY` and contain `name='clientpane'`. For `...
            // value='Pane2'` the 7 skipped characters are `value='`, giving `Pane2`. A line
            // without a closing quote adds nothing, and duplicates across files are kept.
            if (line.rfind("PROPERTY", 0) != 0 || line.find("name='clientpane'") == std::string::npos) continue;
            const size_t at = line.find("value='");
            const size_t end = at == std::string::npos ? at : line.find('\'', at + 7);
            if (end != std::string::npos) names.push_back(line.substr(at + 7, end - at - 7));
        }
    }
    return names;
}

namespace {

// One entry of a module's line: a parameter, or all the snapshot copies
// ("B1G#0", "B1G#1", ...) of one parameter as a single entry.
struct GapEntry
{
    // `key` groups snapshot copies, as in `B1G# Gain`. `text` is what is printed, and `slots`
    // holds the suffixes after `#` and is empty for a plain entry.
    std::string key;
    std::string text;
    std::vector<std::string> slots;
};

std::string moduleLine(const std::vector<const CoverageGap*>& gaps)
{
    std::vector<GapEntry> entries;
    for (const CoverageGap* gap : gaps) {
        const size_t hash = gap->parameter.find('#');
        // For parameter `B1G#2` the hash sits at 3 and the prefix is `S#2`. A name `S#2: Gain`
        // with no bound control then joins entry `B1G# Gain` as slot `2`.
        const std::string prefix = "S" + (hash == std::string::npos ? std::string() : gap->parameter.substr(hash));
        if (hash != std::string::npos && gap->control.empty() && gap->name.rfind(prefix + ": ", 0) == 0) {
            // The key drops the slot number, so `B1G#0`, `B1G#1` and `B1G#2` with the same long
            // name share one entry, kept at the position of its first copy.
            const std::string key = gap->parameter.substr(0, hash + 1) + " " + gap->name.substr(prefix.size() + 2);
            auto it = std::find_if(entries.begin(), entries.end(), [&](const GapEntry& e) { return e.key == key; });
            if (it == entries.end()) {
                entries.push_back({key, "snapshots of " + gap->name.substr(prefix.size() + 2), {}});
                it = entries.end() - 1;
            }
            it->slots.push_back(gap->parameter.substr(hash + 1));
            continue;
        }
        std::string text = gap->name;
        if (!gap->control.empty()) text += " [only on " + gap->control + ", which cannot be reached]";
        entries.push_back({gap->parameter, text, {}});
    }
    std::string line;
    for (const GapEntry& e : entries) {
        if (!line.empty()) line += ",";
        if (e.slots.empty()) {
            line += " " + e.key + " " + e.text;
            continue;
        }
        // Printed as the short name up to `#`, then the slots joined by `/`, as in ` B1G#0/1/2
        // snapshots of Gain`.
        line += " " + e.key.substr(0, e.key.find(' '));
        for (size_t i = 0; i < e.slots.size(); ++i) line += (i ? "/" : "") + e.slots[i];
        line += " " + e.text;
    }
    return line;
}

} // namespace

std::string formatCoverage(const std::string& edition, const CoverageReport& report)
{
    size_t unbound = 0;
    std::string lines;
    // The gaps come in parameter order, so a module's gaps follow each other.
    std::vector<const CoverageGap*> module;
    // Writes the collected module's line only when it holds gaps. The extra call after the loop
    // writes the last module.
    const auto flush = [&] {
        if (module.empty()) return;
        lines += "  " + module[0]->moduleShort + " (" + module[0]->module + "):" + moduleLine(module) + "\n";
        module.clear();
    };
    for (const CoverageGap& gap : report.gaps) {
        if (gap.control.empty()) ++unbound;
        // A new module begins whenever either name changes. Gaps of one module that are not
        // adjacent would give two lines for it.
        if (!module.empty() && (module[0]->moduleShort != gap.moduleShort || module[0]->module != gap.module)) flush();
        module.push_back(&gap);
    }
    flush();
    for (const CoverageGap& gap : report.exceptions)
        if (const CoverageException* e = exceptionFor(gap))
            lines += "  " + std::string(e->parameter) + " (" + gap.name +
                     "): a documented exception, not a finding: " + e->reason + "\n";
    // The gaps split into unbound ones and those only on unreachable controls. The two counts
    // always add up to the number of gaps, and exceptions are counted apart.
    return edition + ": " + std::to_string(report.userParameters) + " parameters a user can change, " +
           std::to_string(unbound) + " without a control, " + std::to_string(report.gaps.size() - unbound) +
           " only on controls that cannot be reached, " + std::to_string(report.exceptions.size()) +
           (report.exceptions.size() == 1 ? " documented exception\n" : " documented exceptions\n") + lines;
}

std::string formatSkinProblems(const std::string& edition, const std::vector<std::string>& problems)
{
    std::string message = edition + ": " + std::to_string(problems.size()) + " layout problems\n";
    for (const std::string& problem : problems) message += "  " + problem + "\n";
    return message;
}

namespace {

// The value of name='value' in a setup line, empty when the line has none.
std::string attribute(const std::string& line, const std::string& name)
{
    // The leading space means an attribute at the very start of the line is not found. In `INCLUDE
    // filename='a.txt'` the `filename` value is `a.txt`, and a missing closing quote gives an
    // empty value.
    const std::string key = " " + name + "='";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = line.find('\'', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

} // namespace

std::vector<std::string> skinSetupFiles(SnapshotEditor& editor)
{
    std::vector<std::string> files;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    const char* setup = vm ? vm->getFolder(k_pathEditionSetup) : nullptr;
    const char* scripts = vm ? vm->getFolder(k_pathScripts) : nullptr;
    // Without an edition setup folder the list is empty, and every later check that reads setup
    // files finds nothing.
    if (!setup || !setup[0]) return files;
    std::string folder = QV_OsFiles::toNative(scripts ? scripts : "");
    if (!folder.empty() && folder.back() != '/') folder += '/';
    files.push_back(QV_OsFiles::toNative(setup));
    // The list grows while it is read; the loader's own bound holds here too.
    for (size_t i = 0; i < files.size() && files.size() <= size_t(k_maxSetupIncludesPerLoad); ++i) {
        std::ifstream in(files[i]);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("INCLUDE", 0) != 0) continue;
            const std::string name = attribute(line, "filename");
            // Names are joined to the scripts folder. One is added only when it passes the name
            // check, is not already listed and is a regular file, so a cycle of `INCLUDE` lines
            // ends.
            if (!isSafeSetupFileName(name.c_str())) continue;
            const std::string path = folder + name;
            std::error_code probe;
            if (std::find(files.begin(), files.end(), path) == files.end() &&
                std::filesystem::is_regular_file(path, probe))
                files.push_back(path);
        }
    }
    return files;
}

std::vector<std::string> skinUnboundParameterLines(SnapshotEditor& editor, const std::vector<std::string>& setupFiles)
{
    std::vector<std::string> problems;
    QV_AGG_ViewMan* vm = editor.getViewMan();
    QV_View_Interface* vi = editor.getEditorInterface();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    if (!root || !vi) return problems;
    for (const std::string& file : setupFiles) {
        const std::filesystem::path path(file);
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.rfind("PARAMETER ", 0) != 0) continue;
            const std::string control = attribute(line, "control");
            auto* target = dynamic_cast<QV_ViewControl*>(root->findByName(control.c_str()));
            const char* fault = nullptr;
            // Checks go in order: control, then its port, then module and parameter. Only the
            // first failure is reported, as in `Edition.txt:12: <line>: no such parameter`.
            if (!target)
                fault = "no such control";
            else if (!target->findPortByName(attribute(line, "port").c_str()))
                fault = "the control has no such port";
            else if (!vi->findParameter(attribute(line, "module").c_str(), attribute(line, "parameter").c_str()))
                fault = "no such parameter";
            if (fault)
                problems.push_back(path.filename().string() + ":" + std::to_string(number) + ": " + line + ": " +
                                   fault);
        }
    }
    return problems;
}

namespace {

// Filled only while `checkSkin` opens the editor; `keepLogLine` turns a null line into an empty
// entry.
std::vector<std::string> g_loadLog;
void keepLogLine(const char* line) { g_loadLog.emplace_back(line ? line : ""); }
void dropLogLine(const char*) {}

// The edition code checked, and the per-user data folder's skins found under
// the user's own root, before the root moves to the temporary folder.
int checkedOptions(const std::string& edition, const std::string& skinFolder, SnapshotOptions& options,
                   std::string& message)
{
    // An unknown code returns the usage exit code before any folder root or editor exists. The
    // default skin folder is taken here, before the caller changes the root.
    if (!snapshotEditionCode(edition)) {
        message = "unknown edition code '" + edition + "' (QVEQ, RID9 or DEZE)";
        return k_snapshotExitUsage;
    }
    options.edition = edition;
    options.skinFolder = skinFolder.empty() ? snapshotInstalledSkinFolder() : skinFolder;
    return k_snapshotExitOk;
}

} // namespace


int runWhereCommand(const std::string& edition, const std::string& control, const std::string& skinFolder,
                    std::string& message)
{
    SnapshotOptions options;
    const int code = checkedOptions(edition, skinFolder, options, message);
    if (code != k_snapshotExitOk) return code;
    PrivateFolderRoot root;
    if (!root.made()) {
        message = "cannot make a temporary folder";
        return k_snapshotExitFailed;
    }
    SnapshotEditor editor;
    // `open` fills `message` itself on failure.
    if (!editor.open(options, message)) return k_snapshotExitFailed;
    QV_ViewControl* top = editor.getViewMan()->getRootPane();
    // Found anywhere in the tree; a control that exists but is hidden still yields its bounds.
    auto* found = top ? dynamic_cast<QV_ViewControl*>(top->findByName(control.c_str())) : nullptr;
    if (!found) {
        message = "the skin has no control named '" + control + "'";
        return k_snapshotExitFailed;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g %g\n", found->bounds.x, found->bounds.y, found->bounds.width,
                  found->bounds.height);
    message = text;
    return k_snapshotExitOk;
}

bool checkSkin(const SnapshotOptions& options, SkinCheck& result, std::string& error)
{
    SnapshotEditor editor;
    g_loadLog.clear();
    // The sink catches only the opening. It is switched to the dropping sink straight after, so
    // the log holds just the load's lines.
    QV_Os::setDebugOutputSink(&keepLogLine);
    const bool opened = editor.open(options, error);
    QV_Os::setDebugOutputSink(&dropLogLine);
    if (!opened) return false;
    // Only the edition's own setup files: installed, the other editions'
    // setups lie in the same Scripts folder, and their lines bind nothing here.
    const std::vector<std::string> setupFiles = skinSetupFiles(editor);
    // The client panes serve twice: as panes the walk may open, and as popups exempt from the
    // overlap check.
    const std::vector<std::string> panes = skinClientPanes(setupFiles);
    result.coverage = skinCoverage(editor, panes);
    result.problems = skinLayoutProblems(editor, panes);
    result.errorPane = snapshotErrorPaneText(editor.getViewMan());
    // Only log lines containing one of the two markers become problems, each one prefixed.
    for (const std::string& line : g_loadLog)
        if (line.find("CONSISTENCY ERROR") != std::string::npos || line.find("Crazy Bounds") != std::string::npos)
            result.problems.push_back("the skin's log: " + line);
    for (std::string& line : skinUnboundParameterLines(editor, setupFiles)) result.problems.push_back(std::move(line));
    return true;
}

int runCoverageCommand(const std::string& edition, const std::string& skinFolder, std::string& report,
                       std::string& error)
{
    // Cleared first, so every early failure returns with an empty report.
    report.clear();
    SnapshotOptions options;
    const int code = checkedOptions(edition, skinFolder, options, error);
    if (code != k_snapshotExitOk) return code;
    PrivateFolderRoot root;
    if (!root.made()) {
        error = "cannot make a temporary folder";
        return k_snapshotExitFailed;
    }
    SkinCheck check;
    if (!checkSkin(options, check, error)) return k_snapshotExitFailed;
    // The report is always written when the editor opened, even when the exit code then says it
    // found something.
    report = formatCoverage(edition, check.coverage) + formatSkinProblems(edition, check.problems);
    // A broken skin is said on standard error as well, as the picture mode says it.
    if (!check.errorPane.empty()) error = "the skin shows the error pane: " + check.errorPane;
    // The documented exceptions are no finding.
    return check.coverage.gaps.empty() && check.problems.empty() ? k_snapshotExitOk : k_snapshotExitFailed;
}
