// A skin-authoring aid (type "Hotspot"): a small marker over a spot of the
// background picture. Pressing any hotspot writes an HTML page with an image
// map of the hotspots into the debug log, ready to be pasted into a page
// that documents the editor. Every hotspot answers the export message with
// its own lines.
//
// Names come from skins, so they are escaped for where they land: the
// picture name is percent-encoded as one path segment under "images/", the
// hotspot name keeps letters, digits, '-' and '_' in ids and selectors
// (other bytes become "_xx"), and shown texts are HTML-escaped.
#pragma once

#include <cstdint>
#include <string>

#include "view/QV_ViewControl.h"
#include "view/QV_View_ControlsRegistrar.h"

class QV_View_Hotspot : public QV_ViewControl
{
public:
    QV_View_Hotspot(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_View_Hotspot() override;

    static QV_ViewControl* create(QV_ViewMan* viewMan, const QV_Rect& bounds);
    static const ControlTypeInfo typeInfo;

    // The export message (value: which part of the page) writes this
    // hotspot's lines.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    const ControlTypeInfo* getControlTypeInfo() const override;
    bool mouseDown(const QV_Point& point, int32_t modifiers) override;
    void draw(QV_Context* context) override;

    // The address of the folder of the skin's pictures, relative to the page.
    static constexpr const char* k_pictureFolder = "images/";

    static std::string idOf(const char* name);
    static std::string htmlText(const char* text);
    static std::string pathSegment(const char* name);

private:
    void writeLines(int32_t part);
};
