// The window view manager: double clicks, dialogs through the dialog
// provider (text input, save preset, "Preset exists"), drags, the preset-name
// message and the image scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingGraphic.h"
#include "ViewManFixture.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_DialogProvider.h"
#include "render/QV_AGG_Context.h"
#include "support/LogCapture.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

using qv_test::LogCapture;

// Keeps the dialogs it is shown; the test answers them.
class ScriptedDialogs : public QV_DialogProvider
{
public:
    ScriptedDialogs() { install(this); }
    ~ScriptedDialogs() override { install(nullptr); }
    bool show(QV_Dialog& dialog) override
    {
        if (!canShow) return false;
        dialog.shownBy = this;
        open.push_back(&dialog);
        ++shown;
        return true;
    }
    void closed(QV_Dialog& dialog) override { open.erase(std::remove(open.begin(), open.end(), &dialog), open.end()); }
    int32_t askPresetExists(QV_HostWindow*) override { return existsAnswer; }
    // Answers the newest open dialog with field 0 (and the others) set.
    void answer(bool ok, const std::vector<std::string>& fields = {})
    {
        ASSERT_FALSE(open.empty());
        QV_Dialog* d = open.back();
        for (size_t i = 0; i < fields.size() && i < 4; ++i) d->fields[i] = fields[i];
        d->answer(ok);
    }
    std::vector<QV_Dialog*> open;
    bool canShow = true;
    int32_t shown = 0;
    int32_t existsAnswer = 0;
};

// Records the messages a control receives and what it was asked to drag.
class TextControl : public QV_ViewControl
{
public:
    TextControl(QV_ViewMan* viewMan, const QV_Rect& bounds) : QV_ViewControl(viewMan, bounds) {}
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        messages.push_back({message, value, data});
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    void* getDragData(uint32_t* size, uint32_t) override
    {
        ++dragDataAsked;
        if (size) *size = 3;
        return dragBlock;
    }
    struct Message
    {
        int32_t message, value;
        void* data;
    };
    std::vector<Message> messages;
    int32_t dragDataAsked = 0;
    char dragBlock[3] = {1, 2, 3};
    int32_t closedInputs() const
    {
        return int32_t(
            std::count_if(messages.begin(), messages.end(), [](const Message& m) { return m.message == 55; }));
    }
};

class WindowViewMan : public qv_test::ViewManFixture
{
protected:
    TextControl* makeControl(const QV_Rect& bounds = {40.7f, 12.2f, 50, 20})
    {
        auto* c = new TextControl(viewMan, bounds);
        adopt(c);
        return c;
    }
};

} // namespace

// Two presses at one place within the double-click time are a press and a
// double click; a third within the time of the first is a second double click.
namespace {
class ClickViewMan : public qv_test::TestViewMan
{
public:
    using TestViewMan::TestViewMan;
    void handleDoubleClick(const QV_Point& p, int32_t modifiers) override
    {
        doubleClicks.push_back({p.x, p.y, float(modifiers)});
    }
    std::vector<std::vector<float>> doubleClicks;
};
} // namespace

TEST_F(WindowViewMan, DoubleClicks)
{
    auto vm = std::make_unique<ClickViewMan>(fake);
    vm->detectDoubleClicks = true;
    EXPECT_FALSE(vm->handleMouseDown({5, 6}, 0));
    EXPECT_TRUE(vm->doubleClicks.empty());
    const uint32_t first = vm->lastMouseDownTime;
    EXPECT_FALSE(vm->handleMouseDown({5, 6}, 4));
    EXPECT_FALSE(vm->handleMouseDown({5, 6}, 0));
    ASSERT_EQ(vm->doubleClicks.size(), 2u);
    EXPECT_EQ(vm->doubleClicks[0], (std::vector<float>{5, 6, 4}));
    EXPECT_EQ(vm->lastMouseDownTime, first); // the first press keeps its time

    // Elsewhere, or too late: a plain press that starts a new count.
    vm->handleMouseDown({5, 7}, 0);
    EXPECT_EQ(vm->doubleClicks.size(), 2u);
    vm->lastMouseDownTime -= QV_AGG_ViewMan::k_doubleClickTime + 1;
    vm->handleMouseDown({5, 7}, 0);
    EXPECT_EQ(vm->doubleClicks.size(), 2u);
    vm->handleMouseDown({5, 7}, 0);
    EXPECT_EQ(vm->doubleClicks.size(), 3u);
    vm.reset();
}

TEST_F(WindowViewMan, TextInputLimitsAndLineBreaks)
{
    ScriptedDialogs dialogs;
    TextControl* control = makeControl();
    int marker = 0;

    // A 32-character name keeps at most 31 characters.
    char name[32] = "Knob";
    viewMan->startTextInput(control, 32, name, &marker, false);
    ASSERT_EQ(dialogs.open.size(), 1u);
    QV_Dialog* d = dialogs.open[0];
    EXPECT_EQ(d->kind, QV_DialogKind::TextLine);
    EXPECT_EQ(d->fields[0], "Knob");
    EXPECT_EQ(d->offsetX, 40); // moved by the control's position
    EXPECT_EQ(d->offsetY, 12);
    EXPECT_EQ(d->owner, editor->hostWindow);
    EXPECT_EQ(viewMan->openTextInputs, 1);
    {
        // A second input while one is open is refused.
        LogCapture log;
        char other[8] = "x";
        viewMan->startTextInput(control, 8, other, nullptr, false);
        EXPECT_TRUE(LogCapture::has("not starting new text input"));
        EXPECT_EQ(dialogs.open.size(), 1u);
    }
    dialogs.answer(true, {std::string(40, 'n')});
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    ASSERT_EQ(control->closedInputs(), 1);
    EXPECT_EQ(control->messages.back().data, &marker);
    EXPECT_EQ(viewMan->openTextInputs, 0);
    EXPECT_TRUE(dialogs.open.empty());
    EXPECT_EQ(viewMan->getDialog(), nullptr);

    // Line breaks: shown as "\r\n", back as "\n" whichever form the edit used.
    char text[64] = "one\ntwo\rthree";
    viewMan->startTextInput(control, 64, text, nullptr, true);
    ASSERT_EQ(dialogs.open.size(), 1u);
    EXPECT_EQ(dialogs.open[0]->kind, QV_DialogKind::TextMultiLine);
    EXPECT_EQ(dialogs.open[0]->fields[0], "one\r\ntwo\r\nthree");
    dialogs.answer(true, {"a\r\nb\n\rc\rd\ne"});
    EXPECT_STREQ(text, "a\nb\nc\nd\ne");

    // Cancel keeps the text, also an empty one (the edit showed "...").
    char empty[16] = "";
    viewMan->startTextInput(control, 16, empty, nullptr, false);
    EXPECT_EQ(dialogs.open[0]->fields[0], "...");
    dialogs.answer(false, {"typed"});
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(control->closedInputs(), 3);
    EXPECT_EQ(viewMan->openTextInputs, 0);
}

// Lengths the buffer cannot hold are cut, never written past.
TEST_F(WindowViewMan, TextInputLengthsAreClamped)
{
    ScriptedDialogs dialogs;
    TextControl* control = makeControl();
    std::vector<char> big(2000, 'z');
    big.back() = 0;
    viewMan->startTextInput(control, 100000, big.data(), nullptr, false);
    EXPECT_EQ(dialogs.open[0]->fields[0].size(), 511u);
    dialogs.answer(true, {std::string(1500, 'y')});
    EXPECT_EQ(std::strlen(big.data()), 511u);

    char one[1] = {'q'}; // room for the terminator only
    viewMan->startTextInput(control, 0, one, nullptr, false);
    dialogs.answer(true, {"long text"});
    EXPECT_EQ(one[0], 0);
}

// Without a dialog (the default provider) the input is cancelled at once.
TEST_F(WindowViewMan, TextInputWithoutADialogCancels)
{
    LogCapture log;
    TextControl* control = makeControl();
    char text[16] = "keep";
    viewMan->startTextInput(control, 16, text, nullptr, false);
    EXPECT_TRUE(LogCapture::has("no dialog can be shown here"));
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(control->closedInputs(), 1);
    EXPECT_EQ(viewMan->openTextInputs, 0);
    EXPECT_EQ(viewMan->getDialog(), nullptr);
}

// Two editors' inputs keep their own texts.
TEST_F(WindowViewMan, TwoEditorsKeepTheirInputsApart)
{
    ScriptedDialogs dialogs;
    Editor* second = openEditor(pluginInfo);
    TextControl* a = makeControl();
    auto* b = new TextControl(second->viewMan, {0, 0, 10, 10});
    adopt(b, nullptr);
    char textA[16] = "a", textB[16] = "b";
    viewMan->startTextInput(a, 16, textA, nullptr, false);
    second->viewMan->startTextInput(b, 16, textB, nullptr, false);
    ASSERT_EQ(dialogs.open.size(), 2u);
    QV_Dialog* forA = dialogs.open[0];
    QV_Dialog* forB = dialogs.open[1];
    forA->fields[0] = "first";
    forB->fields[0] = "second";
    forA->answer(true);
    forB->answer(true);
    EXPECT_STREQ(textA, "first");
    EXPECT_STREQ(textB, "second");
    closeEditor(second);
}

namespace {
// The fake interface with the three meta texts of a preset and a record of saves.
class MetaInterface : public qv_test::FakeViewInterface
{
public:
    MetaInterface()
    {
        const char* names[] = {"MetaA", "MetaD", "MetaH"};
        for (int i = 0; i < 3; ++i) {
            params_Info& p = meta[i];
            p = params_Info{};
            p.ParamID = k_first + i;
            std::strncpy(p.shortName, names[i], sizeof(p.shortName) - 1);
            std::strncpy(p.name, names[i], sizeof(p.name) - 1);
            p.type = k_complexText;
            p.maxValue = i == 0 ? 128 : 512;
            texts[i].assign(size_t(p.maxValue), 0);
        }
    }
    params_Info* findParameter(const char* moduleName, const char* parameterName) override
    {
        if (moduleName && std::strcmp(moduleName, "PCore") == 0)
            for (auto& p : meta)
                if (std::strcmp(p.shortName, parameterName) == 0) return &p;
        return FakeViewInterface::findParameter(moduleName, parameterName);
    }
    params_Info* getParameterInfo(int32_t index, bool automatable) override
    {
        if (index >= k_first && index < k_first + 3) return &meta[index - k_first];
        return FakeViewInterface::getParameterInfo(index, automatable);
    }
    void* getParameterValue(int32_t index) override
    {
        if (index >= k_first && index < k_first + 3) return texts[index - k_first].data();
        return FakeViewInterface::getParameterValue(index);
    }
    void setParameterFromView(int32_t index, const void* value) override
    {
        if (index >= k_first && index < k_first + 3) {
            std::vector<char>& t = texts[index - k_first];
            std::fill(t.begin(), t.end(), 0);
            std::strncpy(t.data(), static_cast<const char*>(value), t.size() - 1);
            ++metaSets;
            return;
        }
        FakeViewInterface::setParameterFromView(index, value);
    }
    bool savePresetOfSelectedModule(const char* name, bool) override
    {
        saved.push_back(name ? name : "");
        return true;
    }
    const char* getCurrentPresetName(const char*) override { return currentName.c_str(); }
    std::string text(int i) const { return texts[i].data(); }

    static constexpr int32_t k_first = 1000;
    params_Info meta[3];
    std::vector<char> texts[3];
    std::vector<std::string> saved;
    std::string currentName;
    int32_t metaSets = 0;
};
} // namespace

// An empty name stores the meta texts and saves nothing; an author with a
// tab and a quote is stored escaped and shown as typed next time.
TEST_F(WindowViewMan, SavePresetDialog)
{
    ScriptedDialogs dialogs;
    MetaInterface meta;
    auto vm = std::make_unique<qv_test::TestViewMan>(&meta);
    vm->showSavePresetDialog(nullptr);
    ASSERT_EQ(dialogs.open.size(), 1u);
    EXPECT_EQ(dialogs.open[0]->kind, QV_DialogKind::SavePreset);
    EXPECT_EQ(dialogs.open[0]->fields[0], "untitled");
    const std::string author = "Ann\t\"Q\" O'Neil";
    dialogs.answer(true, {"", author, "line one\nline two", "play it"});
    EXPECT_TRUE(meta.saved.empty());
    EXPECT_EQ(meta.metaSets, 3);
    EXPECT_EQ(meta.text(0), "Ann\\t\\\"Q\\\" O\\'Neil");
    EXPECT_EQ(meta.text(1), "line one\\nline two");
    EXPECT_EQ(meta.text(2), "play it");
    EXPECT_STREQ(vm->getDefaultAuthor(), meta.text(0).c_str());

    meta.currentName = "Bright";
    vm->showSavePresetDialog(nullptr);
    ASSERT_EQ(dialogs.open.size(), 1u);
    EXPECT_EQ(dialogs.open[0]->fields[0], "Bright");
    EXPECT_EQ(dialogs.open[0]->fields[1], author);
    EXPECT_EQ(dialogs.open[0]->fields[2], "line one\r\nline two"); // the edit's line breaks
    EXPECT_EQ(dialogs.open[0]->fields[3], "play it");
    dialogs.answer(true, {"Bright 2"});
    EXPECT_EQ(meta.saved, std::vector<std::string>{"Bright 2"});

    // Cancel saves nothing; an empty author takes the default author.
    meta.texts[0].assign(128, 0);
    vm->showSavePresetDialog(nullptr);
    EXPECT_EQ(dialogs.open[0]->fields[1], author);
    dialogs.answer(false);
    EXPECT_EQ(meta.saved.size(), 1u);
    // Opening one dialog closes the other.
    vm->showSavePresetDialog(nullptr);
    vm->showSavePresetDialog(nullptr);
    EXPECT_EQ(dialogs.open.size(), 1u);
    vm.reset();
    EXPECT_TRUE(dialogs.open.empty());
}

// A question that could not be asked overwrites nothing.
TEST_F(WindowViewMan, PresetExists)
{
    {
        LogCapture log;
        EXPECT_EQ(viewMan->askPresetExists(), 0);
        EXPECT_TRUE(LogCapture::has("could not be asked"));
    }
    ScriptedDialogs dialogs;
    const struct
    {
        int32_t answer, result;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 0}, {3, 0}};
    for (const auto& c : cases) {
        dialogs.existsAnswer = c.answer;
        EXPECT_EQ(viewMan->askPresetExists(), c.result) << c.answer;
    }
}

// A provider that must not block asks "Preset exists" as a dialog: the save
// stops, and runs again with the answer once the question is answered.
TEST_F(WindowViewMan, PresetExistsAskedLaterRunsTheSaveAgain)
{
    struct LaterDialogs : ScriptedDialogs
    {
        bool asksPresetExistsLater() const override { return true; }
    } dialogs;
    // Its save asks as the real one does when the file exists.
    struct AskingInterface : qv_test::FakeViewInterface
    {
        AskingInterface() : FakeViewInterface(true) {}
        bool savePreset(const char* name, const char* moduleName, bool) override
        {
            answers.push_back(viewMan->askPresetExistsFor(name, moduleName));
            return true;
        }
        std::vector<int32_t> answers;
    } asking;
    auto vm = std::make_unique<qv_test::TestViewMan>(&asking);
    struct Case
    {
        bool ok;
        int32_t choice;
        std::vector<int32_t> answers; // of the save run again
    };
    const Case cases[] = {{false, 0, {}}, {true, 1, {1}}, {true, 2, {2}}, {true, 7, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        asking.answers.clear();
        EXPECT_EQ(vm->askPresetExistsFor("Pad", "Filter"), 0) << "the save stops";
        ASSERT_EQ(dialogs.open.size(), 1u);
        EXPECT_EQ(dialogs.open[0]->kind, QV_DialogKind::PresetExists);
        dialogs.open[0]->choice = c.choice;
        dialogs.answer(c.ok);
        EXPECT_TRUE(dialogs.open.empty());
        EXPECT_EQ(asking.answers, c.answers);
        // The answer served that save alone: the next one asks again.
        EXPECT_EQ(vm->askPresetExistsFor("Pad", "Filter"), 0);
        EXPECT_EQ(dialogs.open.size(), 1u);
        dialogs.answer(false);
    }
    // A question still open when the editor goes calls nothing back.
    EXPECT_EQ(vm->askPresetExistsFor("Pad", nullptr), 0);
    vm.reset();
    EXPECT_TRUE(dialogs.open.empty());
    EXPECT_TRUE(asking.answers.empty());
}

TEST_F(WindowViewMan, DragPresetNameAndContexts)
{
    TextControl* control = makeControl();
    {
        LogCapture log;
        EXPECT_FALSE(viewMan->initDragDrop(control, 2, 0, nullptr));
        EXPECT_TRUE(LogCapture::has("init DragDrop Win"));
        EXPECT_TRUE(LogCapture::has("NO DRAG AND DROP HANDLER!"));
        EXPECT_EQ(control->dragDataAsked, 1);
        EXPECT_EQ(viewMan->getFocusControl(), control);
        EXPECT_TRUE(viewMan->mouseTracking);
    }
    viewMan->presetNameChanged(); // no display chain: nothing
    EXPECT_TRUE(control->messages.empty());
    viewMan->displayChain = control;
    viewMan->presetNameChanged();
    ASSERT_EQ(control->messages.size(), 1u);
    EXPECT_EQ(control->messages[0].message, 51);
    viewMan->displayChain = nullptr;

    QV_AGG_Context* offscreen = viewMan->QV_AGG_ViewMan::createOffscreenContext({3, 4, 30, 20});
    ASSERT_NE(offscreen, nullptr);
    ASSERT_NE(offscreen->getPixelMap(), nullptr);
    EXPECT_EQ(offscreen->getPixelMap()->width(), 30u);
    EXPECT_EQ(offscreen->getPixelMap()->height(), 20u);
    delete offscreen;

    viewMan->setFolder(k_pathFonts, "Fonts\\Here\\");
    viewMan->drawingRect = QV_Rect{0, 0, 200, 100};
    viewMan->applyViewport();
    EXPECT_STREQ(QV_AGG_Context::getFontFolder(), "Fonts\\Here\\");
    EXPECT_EQ(viewMan->getContext()->getViewport().width, 200);
    EXPECT_EQ(viewMan->getContext()->getPixelMap()->height(), 100u);
}

namespace {
// Records the graphics the scan asks for instead of decoding images.
class ScanViewMan : public qv_test::TestViewMan
{
public:
    using TestViewMan::TestViewMan;
    QV_Graphic* createGraphic(const char* path, const char* fileName, int32_t kind) override
    {
        paths.push_back(path);
        return new RecordingGraphic(&calls, fileName, kind);
    }
    std::vector<std::string> paths;
    std::vector<RecordingGraphic::Call> calls;
};

void touch(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}
} // namespace

// Animations and stickers become multi-frame graphics with their frames in
// name order; a folder of another edition is skipped; only ".png" counts.
TEST_F(WindowViewMan, ScanImages)
{
    const std::filesystem::path images = std::filesystem::path(folderRoot.path()) / "Images";
    for (const char* f : {"a.png", "b.PNG", ".png", "zz", "Animations/Knob/f2.png", "Animations/Knob/f1.png",
                          "Animations/Knob/f10.png", "Stickers/Star/s.png", "Knobs/direct.png",
                          "Knobs/VellumcrestTest/k.png", "Knobs/Other/o.png", "Knobs/Other/deeper/d.png"})
        touch(images / f);
    auto vm = std::make_unique<ScanViewMan>(fake);
    vm->setPluginInfo(&pluginInfo);
    vm->setFolder(k_pathImages, (QV_OsFiles::toFramework(images.string()) + "\\").c_str());
    vm->scanImages(nullptr, 7);

    std::vector<std::string> names;
    for (QV_Tree* n = vm->graphicsHead; n; n = n->nextSibling) {
        auto* g = static_cast<QV_Graphic*>(n);
        std::string entry = g->name;
        if (auto* strip = dynamic_cast<QV_MultiFrameGraphic*>(g)) {
            entry += " path " + std::to_string(strip->getPath()) + ":";
            for (QV_Tree* f = strip->firstChild; f; f = f->nextSibling) entry += " " + std::string(f->getName());
        }
        EXPECT_EQ(g->getKind(), 7) << entry;
        names.push_back(entry);
    }
    // Only the edition's own subfolder of a folder is scanned, but a folder
    // below another edition's is enabled again ("deeper").
    EXPECT_EQ(names, (std::vector<std::string>{"Knob path 4: f1.png f10.png f2.png", "d.png", "k.png", "direct.png",
                                               "Star path 6: s.png", "a.png"}));
    EXPECT_NE(std::find(vm->paths.begin(), vm->paths.end(),
                        QV_OsFiles::toFramework((images / "Animations" / "Knob" / "f1.png").string())),
              vm->paths.end());

    // A folder linked into itself ends the scan, not the process.
    std::filesystem::create_directory_symlink(images, images / "Knobs" / "VellumcrestTest" / "loop");
    auto looped = std::make_unique<ScanViewMan>(fake);
    looped->setPluginInfo(&pluginInfo);
    {
        LogCapture log;
        looped->scanImages((QV_OsFiles::toFramework(images.string()) + "\\").c_str(), 0);
        EXPECT_TRUE(LogCapture::has("nested too deep"));
    }
    looped.reset();

    // A folder that cannot be listed gives nothing.
    LogCapture log;
    auto empty = std::make_unique<ScanViewMan>(fake);
    empty->scanImages((QV_OsFiles::toFramework(images.string()) + "\\missing\\").c_str(), 0);
    EXPECT_EQ(empty->graphicsHead, nullptr);
    EXPECT_TRUE(LogCapture::has("cannot list images folder"));
    empty.reset();
    vm.reset();
}
