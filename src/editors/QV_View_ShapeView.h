// The skin editor's shape view (type "ShapeEditView"): creates the skin's
// vector shapes, picks one for editing, previews it at values 0, the
// "Value" listener's value and 1, and edits its numeric parameters by
// dragging up and down in the strip of parameter cells along the bottom.
// The shape's colour slots are offered in the menu and shown in the
// inspector's colour views named "*i*Col_Co1" .. "*i*Col_Co16", which
// answer a pick for a slot with message 92.
#pragma once

#include <cstdint>
#include <memory>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_AGG_Context;
class QV_Shape;

class QV_View_ShapeView : public QV_ViewControl
{
public:
    QV_View_ShapeView(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_ShapeView() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    // 0 "Value", 1 "Preview Width", 2 "Preview Height".
    void colourChanged(int32_t listener, const void* value) override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void mouseDrag(const QV_Point& point, int32_t modifiers) override;
    void mouseUp(const QV_Point& point, int32_t modifiers) override { mouseDrag(point, modifiers); }
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    bool createMenu(const QV_Point& point, bool open) override;
    void draw(QV_Context* context) override;
    void boundsChanged() override;

    // Points the inspector's colour views at the shape's colour slots.
    virtual void updateColourViews();

    // Edits the shape (or none): its parameter count and the label.
    void editShape(QV_Shape* shape);
    QV_Shape* getShape() const { return shape; }
    // The centre preview: the centre square shrunk by the preview factors.
    QV_Rect centrePreview() const;
    // The parameter cell under x in the strip, -1 when there is none.
    int32_t parameterAt(float x) const;

    QV_Shape* shape;
    int32_t parameterCount;
    float previewValue;
    float previewWidth;
    float previewHeight;
    int32_t selectedParameter; // -1: none
    QV_Point lastPoint;
    bool preferNative;
    QV_Rect leftSquare;
    QV_Rect centreSquare;
    QV_Rect rightSquare;
    QV_Rect strip;

private:
    void openMenu(const QV_Point& point);
    void drawInto(QV_Context* context);

    std::unique_ptr<QV_AGG_Context> offscreen;
    char slotTexts[16][12];
};
