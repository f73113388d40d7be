// Patch cables: selector parameters shown and edited as cables between
// sockets. A target socket ("Wire In") is bound to an integer selector; the
// source socket ("Wire Out") named "Wire@" + the value text of v stands for
// the value v. A cable hangs from the source to every target whose value
// names it; value 0 means no cable. A target may also take its source from
// another target (its proxy), which chains the cables.
//
// One target socket, the wire boss, is also bound to the two text
// parameters "WireSequence" (which sockets are chained to which) and
// "WireColorMap" (the colour of every cable), so both travel with presets,
// undo and the host. The boss keeps a table of all target sockets with a
// three-character key each.
//
// Everything here runs on the editor thread; the process-wide counters and
// gesture flags are shared by all editors of the process without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editors/QV_StringMap.h"
#include "editors/QV_WirePaint.h"
#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_Colour;
class QV_Context;
class QV_Graphic;
class QV_View_WireIn;

// A cable's sampled curve from P to Q: a quadratic curve hanging below the
// upper point (a straight line when both x are equal), 16 to 64 points by
// length. Answers the count before thinning; out holds 64 points.
int32_t sampleCablePath(const QV_Point& p, const QV_Point& q, QV_Point* out);
// The curve's control point (the sag): half way across, at most 60 below the
// lower end.
QV_Point cableControlPoint(const QV_Point& p, const QV_Point& q);
// The sampled curve thinned for drawing; answers the count.
int32_t buildCablePath(const QV_Point& p, const QV_Point& q, QV_Point* out);
// A socket's face: the plug graphic, the ring colour filled, the inner
// colour framed half a unit inside.
void drawSocketFace(QV_Context* context, const QV_Rect& bounds, QV_Graphic* plug, QV_Colour* ring, QV_Colour* inner);

// Process-wide cable state (all editors of the process, editor thread only).
struct QV_WireGlobals
{
    int32_t colourCounter = 0;
    int32_t seed = 0;
    bool seeded = false;
    bool gestureInProgress = false;
    bool cloning = false;
    bool newFromEmptySocket = false;
    // The target socket whose source menu was built last.
    QV_View_WireIn* menuSocket = nullptr;
};
QV_WireGlobals& wireGlobals();
// Tests: the constructor seed (the next socket takes (seed >> 4) + 1).
void setWireColourSeed(int32_t seed);

inline constexpr int32_t k_numWireColours = 6;

class QV_View_WireOut : public QV_ViewControl
{
public:
    QV_View_WireOut(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_WireOut() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // --- new operations, in slot order ------------------------------------------
    virtual void setWireColour(QV_Colour* colour);
    virtual QV_Colour* getWireColour();
    virtual void updatePath(bool recompute);

    // --- overrides ----------------------------------------------------------------
    // Sources answer no message, not even the base's.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void drawTopLayer(QV_Context* context, const QV_Rect* dirty) override;
    void getTopLayerRect(QV_Rect* out) override;
    // Shown or hidden (a page switched): the cables hanging from here are
    // redrawn along their whole length, not only inside the switched page.
    void setVisible(bool show, int32_t mask, bool withSiblings) override;

    // The cable colour "WireC" + (index + 1) into the "Wire" slot; the index
    // follows (a target hands its colour to its source this way).
    void setWireColourIndex(int32_t index);

    enum Mode : int32_t { k_modeNewCable = 0, k_modeMoveCables = 1 };
    enum ColourSlot : int32_t { k_ring = 0, k_inner = 1, k_wire = 2 };
    static constexpr int32_t k_maxPath = 128;

    int32_t mode;
    QV_Point start;
    QV_Point end;
    int32_t pathCount;
    QV_Point path[k_maxPath];
    int32_t colourIndex;
    // A new cable was started by a press on this socket (its own or a
    // target's Shift-press handed on) and is not released yet.
    bool drawing;
};

class QV_View_WireIn : public QV_ViewControl
{
public:
    QV_View_WireIn(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_WireIn() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // --- new operations, in slot order ------------------------------------------
    virtual int32_t addSourceMenuItems();
    virtual void updateWireTexts(QV_View_WireIn* socket);
    virtual void storeWireColour(QV_View_WireIn* socket);
    virtual void notifyBossAboutWireColourRemoval(QV_View_WireIn* socket);
    virtual QV_View_WireIn* findWireByKey(const char* key);
    virtual void reSequenceWires();
    virtual void setWireColour(QV_Colour* colour);
    virtual void takeNextColour();
    virtual void drawShadedCable(QV_Context* context);
    virtual void startWireCacheUpdater();
    virtual void updatePath(bool recompute);
    virtual void invalidateCable();
    virtual const QV_Point* getPath(int32_t* count);
    virtual void setRepaintPending(bool on);
    virtual bool isRepaintPending();

    // --- overrides ----------------------------------------------------------------
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    void connectParameterPort(int32_t port, params_Info* parameter) override;
    void setParameterValue(int32_t port, const void* value) override;
    void mouseDoubleClick(const QV_Point& point, int32_t modifiers) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override;
    void timer() override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void drawTopLayer(QV_Context* context, const QV_Rect* dirty) override;
    void boundsChanged() override;
    void topLayerChanged(QV_ViewControl** list, void* scratch, bool on, int32_t argument) override;
    void getTopLayerRect(QV_Rect* out) override;
    // Shown or hidden: this socket's cable and those chained to it are
    // redrawn along their whole length.
    void setVisible(bool show, int32_t mask, bool withSiblings) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;
    void getPreferenceDefinitions(std::vector<const QV_PreferenceDefinition*>& list) override;

    // Has every cable that ends at socket (a source, a proxy or a target)
    // redrawn: a cable is drawn only while the sockets at both its ends are
    // shown, and its stretch outside their pages must go when they go.
    static void invalidateCablesAt(const QV_ViewControl* socket);

    // The boss's non-virtual part: cuts every chain that no longer ends at a
    // real source, as one undo step.
    void removeOrphanWires();

    // --- plain helpers --------------------------------------------------------------
    bool hasTable() const { return valueTexts != nullptr; }
    bool isBoss() const;
    QV_View_WireOut* getSource() const { return source; }
    QV_View_WireIn* getProxy() const { return proxy; }
    QV_View_WireIn* getBoss() const { return boss; }
    const char* getKey() const { return key; }
    int32_t getValue() const { return value; }
    int32_t getColourIndex() const { return colourIndex; }
    bool isRegistered() const { return registered; }
    // Whether this selector and other's name the same source now. Selectors
    // may list one source under different numbers, so their texts are
    // compared, not their values.
    bool namesSameSourceAs(const QV_View_WireIn* other) const;
    // The value of this selector that names the source socket, or -1 when
    // it offers none.
    int32_t valueNaming(const QV_View_WireOut* socket) const;
    // Ends this socket's chain: its cable hangs from its own source again,
    // and the boss drops the entry from the chain text at the next write.
    void endChain();
    // The value text of v, or null outside the selector's range.
    const char* valueText(int32_t v) const;
    // What the boss holds (tests).
    const char* getChainText() const { return chainBuffer; }
    const QV_StringMap* getColourMap() const { return colourMap.get(); }
    int32_t getTableSize() const { return tableSize; }
    WirePaintState& getPaintState() { return paint; }

    // Reads both "Wire In" preferences; answers whether the transparency
    // text matched a choice.
    static bool readWirePreferences(QV_ViewMan* viewMan);
    // The clock of the click test in milliseconds (steady); tests replace it.
    static uint64_t (*clockSource)();

    enum Port : int32_t { k_wireParam = 0, k_seqText = 1, k_colourText = 2 };
    enum ColourSlot : int32_t { k_ring = 0, k_inner = 1, k_outer = 2, k_wire = 3 };
    static constexpr int32_t k_maxPath = 256;
    static constexpr int32_t k_usedPath = 64;
    static constexpr int32_t k_clickMs = 250;

    // One entry of the boss's table (16 bytes): the key and its socket.
    struct TableEntry
    {
        char key[8];
        QV_View_WireIn* socket;
    };

private:
    friend class QV_WireBossAccess;
    void runCommandWireUp(const char* text);
    void runCommandWireColour(const char* text);
    void setPortValue(int32_t v, bool withUndo);
    void dropCable();
    QV_View_WireOut* findSourceOf(int32_t v) const;
    void electBoss();
    void startUp();
    void connectBossPort(int32_t port, params_Info* parameter);
    void receiveBossText(int32_t port, const void* text);
    void writeColourMap();
    // The chain text of the sockets' proxies as they are now.
    std::string composeChainText() const;
    // Sends the chain text again when the chains no longer match it.
    void writeChainTextIfChanged();
    void registerWith(QV_View_WireIn* newBoss, TableEntry* table, int32_t entries);
    void forgetControl(QV_Object* going);
    void giveSourceMyColour();
    // Takes candidate (or none) as proxy; a proxy whose chain leads back to
    // this socket would close a loop and is refused (false, logged).
    bool chainTo(QV_View_WireIn* candidate);
    bool wouldCloseLoop(const QV_View_WireIn* candidate) const;
    // Sockets chained to this one take their cable from their own source
    // again: all of them, or only those whose value now differs.
    // Answers whether any was unchained.
    bool unchainFollowers(bool all);
    // Whether this selector offers the source other's cable hangs from (a
    // socket without a source can always be chained to); refusals are logged.
    bool canShareSourceOf(const QV_View_WireIn* other) const;
    void unchain();
    void setColourIndex(int32_t index, bool toSlot);
    bool inNaturalRegistered() const;
    void freeBossBuffers();

    char (*valueTexts)[32];
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
    int32_t value;
    QV_View_WireOut* source;
    QV_View_WireIn* proxy;
    QV_View_WireIn* boss;
    QV_Point start;
    QV_Point end;
    QV_Point lastStart;
    QV_Point lastEnd;
    int32_t pathCount;
    QV_Point path[k_maxPath];
    char key[4];
    int32_t colourIndex;
    bool registered;
    bool sourceMissing;
    bool unhooked;
    bool dragging;
    // The cached picture of the "natural" weight; destroying it stops the
    // painting thread and drops this cable's queued job.
    WirePaintState paint;
    // The picture of the cable in the other weights, stamped while it stays
    // as it was drawn.
    WireTubePicture tube;
    uint64_t lastMouseDown;

    // Wire boss only.
    TableEntry* table;
    int32_t tableSize; // entries, the zeroed end entry not counted
    char* chainBuffer;
    int32_t chainCapacity;
    char* colourBuffer;
    int32_t colourCapacity;
    std::unique_ptr<QV_StringMap> colourMap;
    bool resequencePending;
    // A selector set from outside ended a chain: on the next tick the chain
    // text is written again without the entries it ended.
    bool chainCheckPending;
};
