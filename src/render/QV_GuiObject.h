// Base of everything the editor keeps in trees and finds by name (controls,
// colours, graphics, fonts, undo steps), and the base of one undo step.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/QV_Tree.h"

class QV_Colour;

// What a control or shape shows it is changing: the editor's two feedback
// records, read by the controls of the display chain (message 50).
struct QV_FeedbackRecord
{
    void* source;
    uint8_t value;
    char tag[31];
    char text[40];
};
static_assert(sizeof(QV_FeedbackRecord) == 80, "feedback records are 80 bytes");

// What a GUI object needs of the editor that owns it. The view manager
// implements it; objects made outside an editor have none.
class QV_GuiOwner
{
public:
    virtual ~QV_GuiOwner() = default;
    // The next instance number (post-increment: the first object gets 0).
    virtual int32_t takeInstanceNumber() = 0;
    // The editor's colour of that name, null when none.
    virtual QV_Colour* findColour(const char*) { return nullptr; }
    // Feedback record n (0 or 1), null outside an editor.
    virtual QV_FeedbackRecord* getFeedbackRecord(int32_t) { return nullptr; }
    // Stores the value byte in record n and shows the record.
    virtual void publishFeedback(int32_t, uint8_t) {}
    // The editor's Graphics Gamma level: 0 brighter, 1 bright, 2 neutral,
    // 3 dark, 4 darker.
    virtual int32_t getGraphicsGamma() { return 2; }
    // The same level for the image-loader thread: an owner whose level comes
    // from a store the GUI thread writes answers a copy taken on the GUI
    // thread; any thread may ask.
    virtual int32_t getLoaderGammaLevel() { return getGraphicsGamma(); }
    // Whether the skin editor is on.
    virtual bool isEditMode() { return false; }
    // An image of the skin that does not load (damaged, no PNG, too large).
    // Any thread may tell it: the image loader finds most of them.
    virtual void imageDoesNotLoad(const char* /*fullPath*/, const char* /*fileName*/) {}
};

// Flag-word bits shared by the GUI classes (the flag word is also the mask
// under which an object receives broadcasts).
enum : int32_t {
    k_guiFlagObject = 0x400,
    k_guiFlagControl = 0x800,
    k_guiFlagGraphic = 0x1000,
    k_guiFlagColour = 0x2000,
    k_guiFlagTimerChain = 0x80000,
    k_guiFlagListed = 0x100000,
    k_guiFlagImmutable = 0x200000,
    k_guiFlagDisplayChain = 0x800000,
    k_guiFlagsDefault = 0x100400,
};

// Messages of the GUI classes.
enum : int32_t {
    k_msgGuiDump = 5,
    k_msgWriteSkin = 29,
    k_msgGraphicChanged = 44,
    k_msgColourChanged = 46,
    k_msgViewInitialized = 60,
    k_msgLoadImages = 96,
};

// Names are 32-character fields: at most 31 characters and a terminator.
inline constexpr int32_t k_guiNameSize = 32;

// Copies at most size - 1 bytes of text (null counts as empty), never part of
// a UTF-8 character, and terminates; answers the length copied.
int32_t copyNameBounded(char* target, int32_t size, const char* text);

class QV_GuiObject : public QV_Tree
{
public:
    explicit QV_GuiObject(QV_GuiOwner* owner);
    ~QV_GuiObject() override;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const char* getName() const override;

    // Longer names are cut to 31 characters.
    virtual void setName(const char* newName);
    // This object, else its subtree (depth first), else its later siblings;
    // only GUI objects match.
    QV_GuiObject* findByName(const char* name) override;
    // Sets or clears the listed and immutable bits here, on all children
    // (with their siblings) and, with withSiblings, on the later siblings.
    virtual void setEditorFlags(bool listed, bool immutable, bool withSiblings);
    virtual bool isListed() const;
    virtual bool isMutable() const;
    virtual int32_t getFlags() const;
    // Inter-instance text message; nothing here.
    virtual void receiveCom(const char* name, const char* text);
    // "name @ address" for this object, its children and its later siblings.
    virtual void dump();
    virtual QV_GuiOwner* getViewMan() const;

    int32_t getInstanceNumber() const { return instanceNumber; }

    QV_GuiOwner* viewMan;
    int32_t instanceNumber;
    char name[k_guiNameSize];
};

// One step of the editor's undo history. Children are sub-steps that belong
// to the step; next siblings are the steps that follow it in the history.
class QV_UndoObject : public QV_GuiObject
{
public:
    explicit QV_UndoObject(const char* stepName);

    // Hooks for subclasses.
    virtual void begin();
    // Capture the state after the change; true when something changed.
    virtual bool end(bool single);
    virtual void undo();
    virtual void redo();

    // Walkers over a step with its sub-steps ("single": not the following steps).
    static void __begin(QV_UndoObject* step, bool single);
    bool __end(bool single);
    void __undo(bool single);
    void __redo(bool single);

    // The last done step of a history (walking while the next step is done),
    // null when the first is not done.
    static QV_UndoObject* lastDone(QV_UndoObject* history);
    // The first step whose done flag is clear, or null.
    static QV_UndoObject* firstUndone(QV_UndoObject* history);

    bool isDone() const { return done; }

    bool done;
};

// Index of name in a table of 32-character names ended by an empty name; -1
// when absent (or without a table or name).
int32_t findNameInTable(const char (*table)[32], const char* name);
