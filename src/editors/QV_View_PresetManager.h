// The preset browser: the folder tree ("PresetManager"), the preset list
// ("PresetSelector") and a module's preset button ("PresetSaver") with the
// process-wide scrapbook that copy and paste share. The preset data (folders,
// presets, tags, the current preset) belong to the module's preset list
// behind the editor interface, addressed by the module key; these views keep
// only what they show.
//
//   QV_View_PresetManager.cpp   the shared label-text part and the folder tree
//   QV_View_PresetSelector.cpp  the preset list
//   QV_View_PresetSaver.cpp     the preset button and the scrapbook
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class PresetFolder;
class PresetListItem;
class QV_View_PresetSaver;
class QV_View_Interface;

// What the tree and the list share: the label-text settings that lay out
// their rows (the text itself is stored and persisted, not drawn), and the
// module key under which the editor interface keeps the module's list.
class QV_View_PresetBrowser : public QV_ViewControl
{
public:
    static constexpr int32_t k_rowHeight = 16;
    static constexpr int32_t k_scrollWidth = 16;
    static constexpr int32_t k_keySize = 64;

    QV_View_PresetBrowser(QV_ViewMan* viewMan, const QV_Rect& bounds);

    void setLabelText(const char* text) override;
    const char* getLabelText() override;
    virtual void setLabelTextSize(float size);
    virtual void setLabelTextAlignment(int32_t alignment);
    virtual void setLabelTextVAlignment(int32_t alignment);
    virtual void setLabelTextVOffset(float offset);

    // Written by a preset saver (or the list's own port); null is "none",
    // which the interface reads as its first list.
    void setModuleKey(const char* key);
    const char* getModuleKey() const { return hasKey ? moduleKey : nullptr; }

    QV_ViewControl* clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // Sends a preset name to the text parameter bound to the control's port
    // 0 as a whole block of the parameter's size (the interface copies that
    // many bytes); an unbound port is skipped.
    static void sendPresetName(QV_ViewControl* control, const char* presetName);

    char labelText[64];
    int32_t labelAlignment;
    int32_t labelVAlignment;
    float labelSize;
    float labelVOffset;

protected:
    QV_View_Interface* editorInterface() const;
    // Width truncated to whole pixels, as rows and columns are laid out.
    int32_t wholeWidth() const { return static_cast<int32_t>(bounds.width); }
    int32_t wholeHeight() const { return static_cast<int32_t>(bounds.height); }

    char moduleKey[k_keySize];
    bool hasKey;
};

class QV_View_PresetManager : public QV_View_PresetBrowser
{
public:
    // "top level only" .. "all levels"; level 4 opens everything.
    static constexpr int32_t k_numLevels = 5;
    static constexpr int32_t k_levelAll = 4;
    static const char k_levelNames[k_numLevels + 1][32];
    static constexpr int32_t k_folderNameSize = 64;
    // Reveals open the tree to the chosen level only above this many folders.
    static constexpr uint32_t k_revealThreshold = 20;
    static constexpr int32_t k_maxCreateDepth = 5;

    QV_View_PresetManager(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_PresetManager() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;
    // The level of a preference value: 0 for none, -1 for an unknown name.
    static int32_t levelOfName(const char* value);

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    void* dragEnter(const QV_Point& point, int32_t modifiers, int32_t dragType) override;
    void* dragLeave() override;
    // Keeps the dropped paths; the files move on the next timer tick.
    void drop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;

    // The visible folder of the row under the point (rows counted from the
    // top of the bounds), or null.
    virtual PresetFolder* folderAtPoint(const QV_Point& point);
    virtual bool showFolderMenu(const QV_Point& point, PresetFolder* folder);
    virtual bool isCurrentFolderShown();
    virtual void revealCurrentFolder();

    // The folder after `folder` in the visible walk (collapsed sub-trees
    // passed over), or null.
    static PresetFolder* nextVisible(PresetFolder* folder);

    int32_t folderCount;
    int32_t scrollOffset;
    int32_t rowsPerPage;
    int32_t thumbDrag;
    QV_Point dragAnchor;
    QV_Rect trackRect;
    QV_Rect thumbRect;
    float thumbStep;
    PresetFolder* dropHover;
    PresetFolder* pendingTarget;
    bool pendingCopy;
    bool hasPendingDrop;
    std::string pendingData;
    int32_t expansionLevel;
    // The text input of "create new folder" edits this control's own buffer,
    // so two editors' inputs never share one.
    char folderName[k_folderNameSize];

private:
    bool isListed(PresetFolder* folder);
};

class QV_View_PresetSelector : public QV_View_PresetBrowser
{
public:
    QV_View_PresetSelector(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_PresetSelector() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // Shown by every list of the process while on; junk presets are left
    // out of listing, counting, hit tests and stepping while off. GUI
    // threads only.
    static uint8_t showJunk;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void mouseDragDropFinished() override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    // Presets dropped on the list go into the folder it shows, as a drop on
    // that folder's row of the tree would (moved, or copied with control;
    // files from outside are always copied) on the next timer tick; another
    // edition's are refused with a message, since the list hides them.
    void drop(const QV_Point& point, int32_t modifiers, int32_t dragType, uint32_t size, void* data) override;
    void timer() override;
    // The selected presets' full paths (UTF-8, native), one a line.
    void* getDragData(uint32_t* size, uint32_t dragType) override;
    bool handleKeyDown(int32_t keyCode, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    bool acceptsKeyFocus() override { return true; }
    QV_ViewControl* clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // The current preset of the module: the last exact match of name and
    // extension, else the last match of the name alone; count and index
    // (-1: none) are written only when the current preset is known.
    virtual PresetListItem* findCurrentItem(int32_t* count, int32_t* index, bool select);
    virtual PresetListItem* itemAtPoint(const QV_Point& point);
    virtual PresetListItem* itemAtPointPaged(const QV_Point& point);
    virtual void drawItem(QV_Context* context, const QV_Rect& cell, PresetListItem* item);
    virtual void drawPaged(QV_Context* context);
    void drawItemClipped(QV_Context* context, const QV_Rect& cell, PresetListItem* item);

    // The text a preset is listed as ("%s (VST3)" and the like).
    static std::string displayName(const PresetListItem* item);
    // Scrolls so that the preset at index is shown.
    void bringIntoView(int32_t index);
    // Loads the preset with a "preset" undo step and tells the port (and
    // the attached saver) its name.
    void loadItem(PresetListItem* item, bool touchSelection);

    int32_t presetCount;
    int32_t scrollOffset;
    uint8_t paged;
    int32_t columns;
    int32_t rowsNeeded;
    int32_t rowsPerColumn;
    int32_t thumbDrag;
    QV_Point dragAnchor;
    QV_Rect trackRect;
    QV_Rect thumbRect;
    float thumbStep;
    QV_View_PresetSaver* attachedSaver;
    PresetListItem* clickedItem;
    std::string dragBuffer;
    // A press selects; the preset it chose loads when the button comes up
    // without the pointer having moved, while moving the pointer with a
    // selected preset under it drags the selection out instead.
    PresetListItem* loadOnRelease = nullptr;
    bool dragOnMove = false;
    QV_Point pressPoint{0, 0};
    // A drop waiting for the next tick: the dropped paths and the folder
    // that was shown then (by its path, as a rescan replaces the folders).
    std::string pendingData;
    std::string pendingFolder;
    bool pendingCopy = false;

private:
    PresetListItem* firstShown();
    bool isListed(const PresetListItem* item);
    void startPresetDrag();
    void drawBackground(QV_Context* context);
};

class QV_View_PresetSaver : public QV_ViewControl
{
public:
    static constexpr int32_t k_textSize = 64;

    QV_View_PresetSaver(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_PresetSaver() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t, int32_t) override {}
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writePropertyLines(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    virtual void copy();
    virtual bool canPaste();
    virtual void paste();

    const char* getModuleKey() const { return hasKey ? moduleKey : nullptr; }

    // The scrapbook of every saver of the process (GUI threads only); the
    // last saver to go frees it.
    struct Scrapbook
    {
        char* text = nullptr;
        int32_t capacity = 0; // bytes the buffer was made with
        int32_t size = 0;     // bytes of the last copy, without its zero
        char presetName[64] = {};
        char folderName[64] = {};
        int32_t liveSavers = 0;
    };
    static Scrapbook scrapbook;

    QV_ViewControl* clientPane;
    char moduleKey[QV_View_PresetBrowser::k_keySize];
    bool hasKey;
    char shownText[k_textSize];
    int32_t saveOption;
    uint8_t tuning;

private:
    QV_View_Interface* editorInterface() const;
    void attachBrowser(const char* key);
};
