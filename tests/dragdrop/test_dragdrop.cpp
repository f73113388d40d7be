// Drag and drop: the formats and rules of the platform core, the editor
// window's handler (what a drag out offers, the private temporary MIDI file,
// dropped files, leaving), a drag from our window onto itself through an
// in-process transport, and the build number export of the plug-in library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViewManFixture.h"
#include "platform/dragdrop/QV_DragData.h"
#include "platform/dragdrop/QV_DragTempFile.h"
#include "platform/dragdrop/QV_DragTransport.h"
#include "platform/dragdrop/QV_DropSource.h"
#include "platform/dragdrop/QV_DropTarget.h"
#include "platform/window/QV_KeyMap.h"
#include "support/LogCapture.h"
#include "view/QV_DragDropWin.h"
#include "view/QV_ViewControl.h"

namespace fs = std::filesystem;

namespace {

// Copies the characters as bytes, with no closing zero.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Reads the whole file in binary. A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// The platform core
// ---------------------------------------------------------------------------

TEST(DragFormats, TheFourTypesHaveTheirNamesAndStableDistinctNumbers)
{
    // Indexed by drag type, so names[type] is the name that type must report.
    const char* names[] = {"TESSIK_CLIPBOARD_UNKNOWN", "TESSIK_CLIPBOARD_PresetFile", "TESSIK_CLIPBOARD_MidiFile",
                           "TESSIK_CLIPBOARD_Text"};
    // For each type the format number must round-trip through lookup and nameOf. Registering the
    // same name again must return the existing number.
    for (int32_t type = 0; type < Num_QV_DragDropTypes; ++type) {
        EXPECT_STREQ(QV_DragFormats::nameOfType(type), names[type]);
        const uint32_t format = getClipboardFormat(type);
        EXPECT_GE(format, 0xC000u);
        EXPECT_EQ(format, QV_DragFormats::lookup(names[type]));
        EXPECT_EQ(QV_DragFormats::registerFormat(names[type]), format) << "the same name keeps its number";
        EXPECT_EQ(QV_DragFormats::nameOf(format), names[type]);
        if (type > 0) {
            EXPECT_EQ(format, getClipboardFormat(type - 1) + 1) << "registered in type order";
        }
    }
    // A type outside the range is a failed assertion.
    for (int32_t bad : {-1, 4}) {
        qv_test::LogCapture log;
        EXPECT_THROW(getClipboardFormat(bad), const char*) << bad;
        EXPECT_TRUE(log.has(bad < 0 ? "type >= QV_DragDropType_Unknown" : "type < Num_QV_DragDropTypes"));
    }
}

TEST(DragRules, EffectTable)
{
    struct Case
    {
        int32_t modifiers, allowed, effect;
    };
    const int32_t copy = k_dropEffectCopy, move = k_dropEffectMove, both = copy | move;
    // Control picks copy and shift picks move, but only when the allowed set contains that effect.
    // Otherwise the default applies: move if allowed, else copy, else none.
    const Case cases[] = {
        {k_dragModifierControl, both, copy}, // control asks for copy
        {k_dragModifierShift, both, move},   // shift asks for move
        {0, both, move},                     // no key: move when allowed
        {0, copy, copy},                     // else copy
        {k_dragModifierControl, move, move}, // copy not allowed: the default
        {k_dragModifierShift, copy, copy},   // move not allowed: the default
        {0, k_dropEffectNone, k_dropEffectNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QV_DragRules::chooseEffect(c.modifiers, c.allowed), c.effect)
            << "modifiers " << c.modifiers << " allowed " << c.allowed;
}

TEST(DragRules, DragTypeAndAcceptance)
{
    // Builds a data object with one entry per given format, each holding a single zero byte, so
    // only the formats decide the outcome.
    auto object = [](std::vector<uint32_t> formats) {
        std::vector<QV_DragEntry> entries;
        for (uint32_t f : formats) entries.push_back({f, {0}});
        return QV_DataObject(std::move(entries));
    };
    const uint32_t preset = getClipboardFormat(1), midi = getClipboardFormat(2), text = getClipboardFormat(3);
    struct Case
    {
        std::vector<uint32_t> formats;
        bool accepted;
        int32_t type;
    };
    // Among private formats the highest type number wins, so preset plus text gives 3. A file list
    // makes the type MIDI whatever private format comes with it. Type 0 and an unknown number are
    // refused.
    const Case cases[] = {
        {{preset}, true, 1},
        {{preset, text}, true, 3}, // the highest private type
        {{midi, k_formatFileList}, true, 2},
        {{text, k_formatFileList}, true, 2}, // a file list makes it MIDI
        {{getClipboardFormat(0)}, false, 0},
        {{12345}, false, 0},
    };
    for (const Case& c : cases) {
        const QV_DataObject data = object(c.formats);
        EXPECT_EQ(QV_DragRules::accepts(data), c.accepted);
        EXPECT_EQ(QV_DragRules::dragTypeOf(data), c.type);
    }
}

TEST(DragRules, FileListRoundTrip)
{
    const std::vector<std::string> paths = {"/tmp/a b.mid", "/x/ü.MID"};
    // Round-trips a path with a space and one with non-ASCII bytes. An empty buffer gives no
    // paths.
    EXPECT_EQ(QV_DragRules::decodeFileList(QV_DragRules::encodeFileList(paths)), paths);
    EXPECT_TRUE(QV_DragRules::decodeFileList({}).empty());
    // Bytes without a terminator still yield one path.
    EXPECT_EQ(QV_DragRules::decodeFileList({'a', 'b'}), std::vector<std::string>{"ab"}) << "unterminated";
}

TEST(DropSource, EscapeCancelsReleaseDrops)
{
    QV_DropSource source;
    // An escape press cancels whatever the button state. Without it, a released button drops and a
    // held one continues.
    EXPECT_EQ(source.queryContinueDrag(true, true), QV_DragContinue::Cancel);
    EXPECT_EQ(source.queryContinueDrag(false, false), QV_DragContinue::Drop);
    EXPECT_EQ(source.queryContinueDrag(false, true), QV_DragContinue::Continue);
}

// Records every call a drop target makes, copying each dropped block so the caller's buffer may go
// away.
struct RecordingSink : QV_DropSink
{
    void handleDragOver(int32_t type) override { overs.push_back(type); }
    void handleDragLeave() override { ++leaves; }
    void handleDrop(int32_t type, uint32_t size, void* data) override
    {
        drops.push_back({type, std::string(static_cast<const char*>(data), size)});
    }
    void handleDroppedFile(const char* path) override { files.push_back(path); }
    std::vector<int32_t> overs;
    int32_t leaves = 0;
    std::vector<std::pair<int32_t, std::string>> drops;
    std::vector<std::string> files;
};

TEST(DropTarget, DeliversPrivateFormatsInOrderAndTheFileListOnlyWithoutThem)
{
    const auto entry = [](uint32_t format, const std::string& text) {
        std::vector<uint8_t> b = bytesOf(text);
        return QV_DragEntry{format, b};
    };
    // Two paths, used to check that only the first reaches handleDroppedFile.
    const std::vector<uint8_t> fileList = QV_DragRules::encodeFileList({"/some/file.mid", "/second.mid"});
    {
        // Our MIDI drag: the private format and the file list of the same bytes.
        RecordingSink sink;
        QV_DropTarget target(&sink);
        // The file list carries a file of the same MIDI data. A target that delivered both would
        // hand the control the song twice.
        const QV_DataObject ours({entry(getClipboardFormat(2), "MThd"), {k_formatFileList, fileList}});
        EXPECT_EQ(target.dragEnter(&ours, 0, k_dropEffectCopy), k_dropEffectCopy);
        EXPECT_EQ(target.dragOver(0, k_dropEffectCopy), k_dropEffectCopy);
        EXPECT_EQ(target.drop(&ours, 0, k_dropEffectCopy), k_dropEffectCopy);
        EXPECT_EQ(sink.overs, std::vector<int32_t>{2});
        ASSERT_EQ(sink.drops.size(), 1u) << "delivered once";
        EXPECT_EQ(sink.drops[0].first, 2);
        EXPECT_TRUE(sink.files.empty());
    }
    {
        // Text and a preset at once: preset first, then text.
        RecordingSink sink;
        QV_DropTarget target(&sink);
        // Text is listed before the preset here, yet the preset is delivered first: delivery
        // follows type order, not entry order.
        const QV_DataObject both({entry(getClipboardFormat(3), "words"), entry(getClipboardFormat(1), "preset")});
        target.dragEnter(&both, 0, k_dropEffectCopy);
        target.drop(&both, 0, k_dropEffectCopy);
        ASSERT_EQ(sink.drops.size(), 2u);
        EXPECT_EQ(sink.drops[0], std::make_pair(1, std::string("preset")));
        EXPECT_EQ(sink.drops[1], std::make_pair(3, std::string("words")));
    }
    {
        // Files from outside: the first file only.
        RecordingSink sink;
        QV_DropTarget target(&sink);
        const QV_DataObject files({{k_formatFileList, fileList}});
        target.dragEnter(&files, 0, k_dropEffectCopy | k_dropEffectMove);
        // Both effects allowed and no modifier, so the effect table chooses move.
        EXPECT_EQ(target.drop(&files, 0, k_dropEffectCopy | k_dropEffectMove), k_dropEffectMove);
        EXPECT_EQ(sink.files, std::vector<std::string>{"/some/file.mid"});
    }
    {
        // Foreign formats only: not accepted, nothing delivered, no effect.
        RecordingSink sink;
        QV_DropTarget target(&sink);
        const QV_DataObject foreign({entry(getClipboardFormat(0), "x"), entry(777, "y")});
        EXPECT_EQ(target.dragEnter(&foreign, 0, k_dropEffectCopy), k_dropEffectNone);
        EXPECT_EQ(target.dragOver(0, k_dropEffectCopy), k_dropEffectNone);
        EXPECT_EQ(target.drop(&foreign, 0, k_dropEffectCopy), k_dropEffectNone);
        EXPECT_TRUE(sink.overs.empty());
        EXPECT_TRUE(sink.drops.empty());
        // A leave is passed on even though the drag was never accepted, and afterwards the target
        // holds no data object.
        target.dragLeave();
        EXPECT_EQ(sink.leaves, 1);
        EXPECT_EQ(target.getDataObject(), nullptr);
    }
}

// ---------------------------------------------------------------------------
// The editor window's handler
// ---------------------------------------------------------------------------

// A control that records what drags and drops reach it.
class DropControl : public QV_ViewControl
{
public:
    // Set up with no assets or values, so it behaves only through the overrides below.
    DropControl(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        controlFlags &= ~k_ctrlEditMode;
    }
    // Returns itself, so the window handler sees the control as the one that took the drag.
    void* dragEnter(const QV_Point& p, int32_t, int32_t type) override
    {
        enters.push_back(type);
        lastPoint = p;
        return this;
    }
    void* dragLeave() override
    {
        ++leaves;
        return this;
    }
    void drop(const QV_Point& p, int32_t modifiers, int32_t type, uint32_t size, void* data) override
    {
        drops.push_back({type, std::string(static_cast<const char*>(data), size)});
        lastPoint = p;
        lastModifiers = modifiers;
    }
    // Returns nullptr when there is nothing to drag. Otherwise it returns a pointer into
    // dragData's own buffer, valid only while dragData is not changed.
    void* getDragData(uint32_t* size, uint32_t) override
    {
        if (dragData.empty()) return nullptr;
        *size = uint32_t(dragData.size());
        return dragData.data();
    }
    std::vector<int32_t> enters;
    int32_t leaves = 0;
    std::vector<std::pair<int32_t, std::string>> drops;
    QV_Point lastPoint{0, 0};
    int32_t lastModifiers = -1;
    std::string dragData;
};

class DragDropWindow : public qv_test::ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        // Stops early if the base setup failed, since viewMan and editor would not be usable.
        if (HasFatalFailure()) return;
        target = new DropControl(viewMan, QV_Rect{10, 10, 100, 60});
        adopt(target);
        // A handler built directly on the editor's host window, so its drags and drops can be
        // driven without a platform transport.
        handler = std::make_unique<QV_DragDropWin>(viewMan, editor->hostWindow, nullptr);
        // The pointer over the control (the headless window sits at the
        // screen origin).
        QV_HeadlessInput::set(0, 40, 30);
    }
    void TearDown() override
    {
        // The handler goes first, then the private temporary folder is removed, so no later test
        // finds this test's MIDI file.
        handler.reset();
        QV_DragTempFile::removeFolder();
        ViewManFixture::TearDown();
    }
    // Writes content to a file in the fixture's folder and returns its path. An empty content
    // leaves an empty file.
    std::string tempFile(const std::string& name, const std::string& content)
    {
        const std::string path = folderRoot.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    DropControl* target = nullptr;
    std::unique_ptr<QV_DragDropWin> handler;
};

TEST_F(DragDropWindow, MidiDragOffersTheDataAndAFileInAPrivateFolder)
{
    // Built with an explicit length so the embedded zero bytes stay part of the 14-byte song.
    const std::string midi("MThd\0\0\0\6\0\0\0\1\1\xe0", 14);
    std::unique_ptr<QV_DataObject> object =
        handler->startDrag(QV_DragDropType_MidiFile, uint32_t(midi.size()), midi.data());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->size(), 2u);
    const QV_DragEntry& data = object->getEntries()[0];
    EXPECT_EQ(data.format, getClipboardFormat(2));
    // The private entry holds the song plus one closing zero: 14 + 1 = 15 bytes.
    ASSERT_EQ(data.bytes.size(), midi.size() + 1) << "a copy of size + 1 bytes";
    EXPECT_EQ(std::string(data.bytes.begin(), data.bytes.end() - 1), midi);
    EXPECT_EQ(data.bytes.back(), 0);
    EXPECT_EQ(object->getEntries()[1].format, k_formatFileList);

    const std::vector<std::string> files = QV_DragRules::decodeFileList(object->getEntries()[1].bytes);
    ASSERT_EQ(files.size(), 1u);
    const fs::path path = files[0];
    EXPECT_EQ(path.filename(), "tessik_midi.mid");
    EXPECT_EQ(readFile(path), midi);
    // In a folder of our own, under the (test's) temporary folder, open to us only.
    const fs::path folder = path.parent_path();
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    // Compared through weakly_canonical so that symlinks or trailing slashes in TMPDIR do not
    // matter.
    EXPECT_EQ(fs::weakly_canonical(folder.parent_path()), fs::weakly_canonical(tmp));
    struct stat st
    {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    // Owner-only access: read, write and search for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in the file's place is replaced, not followed.
    const std::string victim = tempFile("victim.txt", "keep me");
    fs::remove(path);
    fs::create_symlink(victim, path);
    object = handler->startDrag(QV_DragDropType_MidiFile, 4, "MTrk");
    ASSERT_EQ(object->size(), 2u);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(readFile(path), "MTrk");
    EXPECT_EQ(readFile(victim), "keep me");

    // The folder goes when the library unloads (the same clean-up).
    QV_DragTempFile::removeFolder();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DragDropWindow, PresetAndTextDragsOfferOneEntryAndABadTypeIsLogged)
{
    for (int32_t type : {QV_DragDropType_PresetFile, QV_DragDropType_Text}) {
        // Preset and text drags offer only their private entry, with no file list.
        std::unique_ptr<QV_DataObject> object = handler->startDrag(type, 6, "preset");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->size(), 1u) << type;
        EXPECT_EQ(object->getEntries()[0].format, getClipboardFormat(type));
    }
    // A drag of a type out of range stops at the assertion, inside the handler.
    qv_test::LogCapture log;
    // Type 9 is out of range. The assertion is caught inside doDragDrop, which logs both the
    // assertion and its own failure instead of throwing.
    EXPECT_NO_THROW(handler->doDragDrop(9, 3, "abc"));
    EXPECT_TRUE(log.has("type < Num_QV_DragDropTypes"));
    EXPECT_TRUE(log.has("doDragDrop failed"));
}

TEST_F(DragDropWindow, DroppedFiles)
{
    // 17 bytes including a zero, so the check below also shows the file is read in binary and in
    // full.
    const std::string content("MThd-file-bytes\0x", 17);
    std::string big = tempFile("big.mid", "");
    // A 17 MiB file, created by resizing rather than writing, to exceed the handler's size limit.
    fs::resize_file(big, 17u * 1024u * 1024u);
    struct Case
    {
        std::string path;
        bool delivered;
        const char* logged;
        int32_t type = QV_DragDropType_MidiFile;
    };
    // A preset file arrives as a preset drop of its path, for the browser to
    // copy in or refuse; the file itself is not read here.
    const std::string preset = tempFile("Warm.H2P", "state");
    // Upper-case ".MID" is taken like ".mid". A ".wav" file is logged on arrival but not
    // delivered.
    const Case cases[] = {
        {tempFile("song.mid", content), true, "GOT FILE"},
        {tempFile("SONG.MID", content), true, "GOT FILE"},
        {tempFile("sound.wav", content), false, "GOT FILE"},
        {big, false, "too large"},
        {folderRoot.path() + "/missing.mid", false, "cannot be opened"},
        {preset, true, "GOT FILE", QV_DragDropType_PresetFile},
    };
    for (const Case& c : cases) {
        target->drops.clear();
        qv_test::LogCapture log;
        handler->handleDroppedFile(c.path.c_str());
        EXPECT_TRUE(log.has(c.logged)) << c.path;
        if (!c.delivered) {
            EXPECT_TRUE(target->drops.empty()) << c.path;
            continue;
        }
        ASSERT_EQ(target->drops.size(), 1u) << c.path;
        EXPECT_EQ(target->drops[0].first, c.type);
        // MIDI drops carry the file's bytes. Preset drops carry the path text, without a
        // terminator.
        EXPECT_EQ(target->drops[0].second, c.type == QV_DragDropType_MidiFile ? content : c.path);
        // Drops land at the pointer position set in SetUp.
        EXPECT_FLOAT_EQ(target->lastPoint.x, 40);
        EXPECT_FLOAT_EQ(target->lastPoint.y, 30);
    }
}

TEST_F(DragDropWindow, DragOverFindsTheControlAndLeavingReportsMinusOne)
{
    // The modifier state is set with control held, and the type still reaches the control
    // unchanged.
    QV_HeadlessInput::set(QV_WindowState::k_control, 40, 30);
    handler->handleDragOver(QV_DragDropType_Text);
    EXPECT_EQ(target->enters, std::vector<int32_t>{3});
    qv_test::LogCapture log;
    handler->handleDragLeave();
    // Leaving is logged as type -1 at point (-1, -1), yet the control under the pointer still gets
    // dragLeave.
    EXPECT_TRUE(log.has("handle drag over type -1 (-1.00;-1.00)")) << log.text();
    EXPECT_EQ(target->leaves, 1) << "the control under the pointer hears the drag leave";
}

// An in-process transport: a drag out of a window is dropped at once on the
// drop target registered for the same window.
struct LoopbackTransport : QV_DragTransport
{
    // Keeps the window's drop target so runDrag can deliver to it straight away.
    bool registerTarget(QV_DropTarget* t) override
    {
        target = t;
        return true;
    }
    void revokeTarget() override { target = nullptr; }
    // Plays a whole drag synchronously: enter, over, then a release with no escape, which the
    // source answers with Drop. The effect chosen at dragOver is returned only when drop reports
    // one.
    int32_t runDrag(const QV_DataObject& data, const QV_DropSource& source, int32_t allowed) override
    {
        ++drags;
        if (!target) return k_dropEffectNone;
        int32_t effect = target->dragEnter(&data, 0, allowed);
        effect = target->dragOver(0, allowed);
        if (source.queryContinueDrag(false, false) != QV_DragContinue::Drop) return k_dropEffectNone;
        return target->drop(&data, 0, allowed) ? effect : k_dropEffectNone;
    }
    QV_DropTarget* target = nullptr;
    // Static, so the test can count drags without a pointer to the transport the window made.
    static inline int32_t drags = 0;
};

// Ignores the host window: each window gets its own loopback transport.
std::unique_ptr<QV_DragTransport> makeLoopback(QV_HostWindow*) { return std::make_unique<LoopbackTransport>(); }

TEST_F(DragDropWindow, OurMidiDragDroppedOnOurWindowArrivesOnce)
{
    // Without a transport the window keeps no handler and drags are only logged.
    EXPECT_EQ(editor->window->getDragDropHandler(), nullptr);
    {
        qv_test::LogCapture log;
        viewMan->initDragDrop(target, QV_DragDropType_MidiFile, 4, const_cast<char*>("MThd"));
        EXPECT_TRUE(log.has("NO DRAG AND DROP HANDLER!"));
    }

    // The factory is set only while the second editor opens and is cleared at once, so no other
    // window gets a loopback transport.
    QV_DragTransport::setFactory(&makeLoopback);
    Editor* second = openEditor(pluginInfo);
    QV_DragTransport::setFactory(nullptr);
    ASSERT_NE(second->window->getDragDropHandler(), nullptr);
    EXPECT_EQ(second->viewMan->dragDropHandler, second->window->getDragDropHandler());
    QV_ViewControl* rootPane = second->viewMan->createControl("Pane", nullptr);
    ASSERT_NE(rootPane, nullptr);
    *rootPane->getBounds() = QV_Rect{0, 0, 690, 464};
    second->viewMan->registerControl(rootPane, false);
    rootPane->visible = true;
    auto* control = new DropControl(second->viewMan, QV_Rect{10, 10, 100, 60});
    adopt(control, rootPane);
    control->dragData = "MThd-from-control";

    LoopbackTransport::drags = 0;
    // Size 0 and no data, so the bytes come from the control's getDragData.
    second->viewMan->initDragDrop(control, QV_DragDropType_MidiFile, 0, nullptr);
    EXPECT_EQ(LoopbackTransport::drags, 1);
    // The file list would also reach the target, but the private format wins and the file is not
    // delivered as well.
    ASSERT_EQ(control->drops.size(), 1u) << "the private format only, not the file as well";
    EXPECT_EQ(control->drops[0].first, QV_DragDropType_MidiFile);
    // The private block: the control's bytes and the closing zero.
    EXPECT_EQ(control->drops[0].second, std::string("MThd-from-control", 18));
    EXPECT_EQ(control->enters, std::vector<int32_t>{2});
    closeEditor(second);
}

// ---------------------------------------------------------------------------
// The plug-in library's build number
// ---------------------------------------------------------------------------

#ifdef QV_PLUGIN_LIBRARY
TEST(BuildNumber, TheLibraryExportsGetBuildNo)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here rather than on
    // first call.
    void* library = ::dlopen(QV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using BuildNo = int32_t (*)();
    auto getBuildNo = reinterpret_cast<BuildNo>(::dlsym(library, "getBuildNo"));
    ASSERT_NE(getBuildNo, nullptr);
    // The library's exported build number must equal this value.
    EXPECT_EQ(getBuildNo(), 3898);
    ::dlclose(library);
}
#endif

} // namespace
