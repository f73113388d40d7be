// The skin editor's colour view (type "ColourView"): a swatch of one skin
// colour or gradient that edits it in place. Red, green, blue and alpha come
// in through four listener ports (usually sliders); the view's menu creates
// colours and gradients, adds gradient stops, renames the colour and picks
// any colour of the skin. An edit changes the skin's colour object itself,
// so every control drawn with it follows.
//
// Views coordinate through message 91: a broadcast (index -1) makes every
// attached view (one whose "Red" listener is connected) and the main view
// edit the colour; with an index the sender becomes the requester, which a
// later pick answers with message 92 (the shape view and the inspector put
// the colour into that slot). The main view ("MainEditor") also lays out
// the inspector's rows of component fields, one row per gradient stop.
#pragma once

#include <cstdint>
#include <cstdio>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_ColourView : public QV_ViewControl
{
public:
    QV_View_ColourView(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_ColourView() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // A component (0 red .. 3 alpha) arrived from a listener, 0..1.
    void colourChanged(int32_t listener, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseWheel(int32_t direction, int32_t modifiers) override;
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void writeSetupText(FILE* file) override;
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;

    // After a colour was chosen or created: the listeners' sources show its
    // components, the hint shows it, its users redraw; the main view lays
    // out one row of component fields per stop.
    virtual void validateColourChange();

    // Whether the "Red" listener is connected.
    bool isAttached() const;
    QV_Colour* getEditedColour() const { return editedColour; }
    // "RGBA: %X" of the colour, each component clamped to 0..1.
    static void formatRgba(const QV_Colour* colour, char* out, size_t size);

    QV_Colour* editedColour;
    QV_Object* requester; // the last sender of message 91 with an index
    int32_t requesterSlot;
    bool mainEditor;

private:
    // Edits the colour (or none): label, validation, redraw.
    void takeColour(QV_Colour* colour);
    // Announces the colour to the attached and main views (an unattached,
    // non-main view only).
    void broadcastChoice();
    void publishColourHint();
    void layoutComponentRows();
    // The colour (or one of its stops) or a requester leaves: drop it.
    void forget(QV_Object* going);

    char renameBuffer[32];
    char renameText[48]; // the menu's "Rename %s" entry
    QV_Colour* renaming; // the colour the text input renames
    bool validating;     // the listeners' echoes of our own values are not edits
};
