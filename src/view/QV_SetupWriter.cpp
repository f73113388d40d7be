// Writing setup texts: the whole edited skin back into the current setup
// file, and the children of one control as a block that loads into any pane.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "files/QV_PreferencesView.h"
#include "platform/os/QV_OsFiles.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

// Each title starts with a line end, so it sits on its own line between the banner's two blank
// boxed lines.
const char* const k_bannerColours = "\n*\t\t\t\t\t   Colours                           *";
const char* const k_bannerGraphics = "\n*\t\t\t\t\t Graphics                            *";
const char* const k_bannerControls = "\n*\t\t\t\t\t Controls                            *";
const char* const k_bannerBlockControls = "\n*\t\t\t\t\t Controls                           *";
const char* const k_bannerProperties = "\n*\t\t\t\t\tProperties                           *";

// Writes "/" and 56 stars, a boxed blank line, the title, another boxed blank line, then 56 stars
// and "/", so the banner forms one block comment. A null file writes nothing.
void writeSetupBanner(FILE* file, const char* titleLine)
{
    if (!file) return;
    const std::string stars(56, '*');
    const std::string blankLine = "\n*" + std::string(55, ' ') + "*";
    std::fputs(("\n\n/" + stars + blankLine).c_str(), file);
    std::fputs(titleLine, file);
    std::fputs((blankLine + "\n" + stars + "/").c_str(), file);
}

// Null, empty and ".." are refused, as is any byte below 32, or 127. For example, "Pane 12" passes
// and "a/b" fails. Bytes above 127 pass, because of the unsigned cast.
bool isUsableBlockName(const char* name)
{
    if (!name || !name[0] || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 32 || *p == 127) return false;
    return true;
}

// A null text passes. One hit is enough to fail, so "a=b" is logged and gives false. The caller
// only learns the result; nothing here stops the value from being written.
bool checkSetupValue(const char* what, const char* text)
{
    if (!text) return true;
    const bool unreadable = std::strchr(text, '\'') || std::strstr(text, "//") || std::strstr(text, "/*") ||
                            std::strchr(text, '\t') || std::strchr(text, '=') || std::strchr(text, '\n') ||
                            std::strchr(text, '\r');
    if (unreadable)
        QV_STD::debugPrint("WARNING: %s '%s' holds a quote, comment, tab, '=' or line end and will not read back "
                           "as written",
                           what ? what : "value", text);
    return !unreadable;
}

namespace {

// The control under which the skin lives (setup texts name it "root").
QV_ViewControl* skinRoot(QV_ViewMan* vm)
{
    QV_ViewControl* rootPane = vm->getRootPane();
    // Null when there is no root pane, or when what is named "root" is not a QV_ViewControl.
    return rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName("root")) : nullptr;
}

std::FILE* openForWriting(const std::string& path)
{
    QV_STD::debugPrint("saving to %s", path.c_str());
    QV_OsFiles::FileErr err = QV_OsFiles::kOk;
    // "wb+" empties an existing file or creates a new one.
    std::FILE* file = QV_OsFiles::openStream(QV_OsFiles::toNative(path), "wb+", &err);
    if (!file) {
        QV_STD::debugPrint("can't write %s: %s", path.c_str(), QV_OsFiles::describe(err));
        QV_STD::debugPrint("Contact us - I'll have our support team assigned to you");
    }
    return file;
}

} // namespace

// Writes in a fixed order: preferences defaults, colours, graphics, the controls and then their
// properties, and last the instance counter line. Returns false only when the file cannot be
// opened.
bool QV_ViewMan::writeSetupFile()
{
    QV_ViewControl* root = skinRoot(this);
    // Controls deleted in the editor give up the clones that use them.
    if (root)
        root->sendMessage(k_maskControls, k_msgDisposedAnnounce, 0, nullptr);
    else
        sendMessage(k_maskControls, k_msgDisposedAnnounce, 0, nullptr);

    std::FILE* file = openForWriting(currentSetupPath);
    if (!file) return false;

    if (QV_PreferencesView* preferences = getPreferencesView()) preferences->writeDefaults(file);

    // Names are checked only so that problems are logged; each is written as it stands.
    if (coloursHead) {
        for (QV_Tree* c = coloursHead; c; c = c->nextSibling) checkSetupValue("colour name", c->getName());
        writeSetupBanner(file, k_bannerColours);
        sendMessage(k_maskColours, k_msgWriteSkin, 0, file);
    }
    if (graphicsHead) {
        for (QV_Tree* g = graphicsHead; g; g = g->nextSibling) checkSetupValue("graphic name", g->getName());
        writeSetupBanner(file, k_bannerGraphics);
        sendMessage(k_maskGraphics, k_msgWriteSkin, 0, file);
    }
    // The controls section and the properties section are written only when root exists and has a
    // child control.
    if (QV_ViewControl* first = root ? root->getFirstChildControl() : nullptr) {
        writeSetupBanner(file, k_bannerControls);
        first->writeSetupTextTree(file);
        writeSetupBanner(file, k_bannerProperties);
        root->sendMessage(k_maskControls, k_msgWritePropertyLines, 0, file);
    }
    // The fixed text is about 50 characters and an int32 adds at most 11 more, so 96 bytes holds
    // the line.
    char line[96];
    QV_STD::Sprintf(line, "\n\nV_PROPERTY name='ObjectInstance' id='0' value='%d'", instanceCounter);
    std::fputs(line, file);
    std::fclose(file);

    // Runs only after the file is closed, so the deleted controls stay in place while the skin is
    // written. Afterwards nothing saved can be undone.
    if (undoHistory) {
        // The history still holds the controls deleted in the editor.
        flushUndo();
        updateTimerChain();
    }
    return true;
}

// Returns false for a null control, an unusable name, a current path shorter than four characters,
// an overlong path or a file that cannot be opened. A control with no children leaves an empty
// file and returns true.
bool QV_ViewMan::saveSetup(QV_ViewControl* control)
{
    if (!control) return false;
    // The block's file is named after the control, beside the current setup
    // file: "/x/Skin.txt" and "Pane 12" give "/x/SkinPane 12.txt".
    const char* controlName = control->getName();
    if (!isUsableBlockName(controlName)) {
        QV_STD::debugPrint("saveSetup: the name '%s' cannot name a file; nothing saved", controlName);
        return false;
    }
    // The last four characters are dropped as the extension without being checked.
    if (currentSetupPath.size() < 4) {
        QV_STD::debugPrint("saveSetup: no setup file to save beside ('%s'); nothing saved", currentSetupPath.c_str());
        return false;
    }
    const std::string path =
        currentSetupPath.substr(0, currentSetupPath.size() - 4) + std::string(controlName) + ".txt";
    // The path must fit a buffer of k_setupPathCapacity including its terminator, so at most 511
    // characters.
    if (path.size() > static_cast<size_t>(k_setupPathCapacity - 1)) {
        QV_STD::debugPrint("saveSetup: the path of block '%s' is longer than %d characters; nothing saved", controlName,
                           k_setupPathCapacity - 1);
        return false;
    }
    std::FILE* file = openForWriting(path);
    if (!file) return false;
    if (QV_ViewControl* first = control->getFirstChildControl()) {
        // The name is copied before setName replaces it and is restored after writing. controlName
        // is not read after the rename.
        char kept[k_guiNameSize];
        QV_STD::copyText(kept, sizeof(kept), controlName);
        // The block's top controls name their parent "*placeholder*": loaded
        // with a pane's name as replacement, the block lands in that pane.
        control->setName("*placeholder*");
        writeSetupBanner(file, k_bannerBlockControls);
        first->writeSetupTextTree(file);
        writeSetupBanner(file, k_bannerProperties);
        // Only this block's property lines are written, walking from its first child, instead of a
        // message to the whole skin.
        first->writePropertyLinesTree(file);
        control->setName(kept);
    }
    std::fclose(file);
    return true;
}
