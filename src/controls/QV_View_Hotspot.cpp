/*
 * Turns hotspot markers into an HTML image-map export, written line by line to the debug log. A
 * press on any hotspot writes the page head and the style rules for the map and the marker class.
 * It then has the parent control broadcast the export message three times, once per page part:
 * styles, markers, tips. Each hotspot answers in receiveMessage by writing its own lines for that
 * part through writeLines, using the three static escapers to shape its name for ids, HTML text
 * and URL path segments. The order of the broadcasts matters: style lines must land inside the
 * style element and markers inside the image-map DIV.
 */
#include "controls/QV_View_Hotspot.h"

#include <cstdio>

#include "core/QV_STD.h"
#include "render/QV_Graphic.h"

namespace {

const char k_hotspotGraphics[1][32] = {"HotSpotBackground"};
constexpr int32_t k_labelBelowCentre = 23 << 8;

enum : int32_t { k_partStyles = 0, k_partMarkers = 1, k_partTips = 2 };

// ASCII ranges only, with no locale lookup, so the escaped ids come out the same on every system.
bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Writes the lead character, then the byte as two digits from the given table, high nibble first:
// byte 0x2F with '%' and the uppercase table gives "%2F".
void appendHex(std::string& out, char lead, unsigned char c, const char* digits)
{
    out.push_back(lead);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
}

// Each page line goes out as one debug print and is passed as the argument to "%s", so a '%' in an
// escaped name is not read as a format.
void log(const std::string& line) { QV_STD::debugPrint("%s", line.c_str()); }

} // namespace

const ControlTypeInfo QV_View_Hotspot::typeInfo = {"Hotspot", 24, 24, k_labelBelowCentre, &QV_View_Hotspot::create,
                                                   nullptr,   0};

QV_ViewControl* QV_View_Hotspot::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Hotspot(viewMan, bounds);
}

QV_View_Hotspot::QV_View_Hotspot(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_ViewControl(viewMan, rect)
{
    char hotspotName[k_guiNameSize];
    QV_STD::Snprintf(hotspotName, sizeof(hotspotName), "Hotspot %d", instanceNumber);
    setName(hotspotName);
    creator = &QV_View_Hotspot::create;
    // Registers no ports and no colours, and one graphic: the marker picture that draw paints.
    initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 1, k_hotspotGraphics, false);
}

QV_View_Hotspot::~QV_View_Hotspot() = default;

const ControlTypeInfo* QV_View_Hotspot::getControlTypeInfo() const { return &typeInfo; }

// Keeps ASCII letters, digits, '-' and '_', and turns every other byte into '_' plus two lowercase
// hex digits, so "Hot spot" becomes "Hot_20spot". Null gives an empty string.
std::string QV_View_Hotspot::idOf(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (isAlnum(c) || c == '-' || c == '_')
            out.push_back(static_cast<char>(c));
        else
            appendHex(out, '_', c, "0123456789abcdef");
    }
    return out;
}

// Replaces the five characters that have meaning in HTML text and quoted attributes with entities.
// All other bytes, non-ASCII included, pass unchanged.
std::string QV_View_Hotspot::htmlText(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(*p);
        }
    }
    return out;
}

// Percent-encodes every byte outside the unreserved set (letters, digits, '-', '.', '_', '~') with
// uppercase hex, so "my pic/a" gives "my%20pic%2Fa" and the name stays one path segment.
std::string QV_View_Hotspot::pathSegment(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            appendHex(out, '%', c, "0123456789ABCDEF");
    }
    return out;
}

bool QV_View_Hotspot::mouseDown(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    QV_ViewControl* parent = getParentControl();
    // Offsets and the picture size come from the parent, the control the hotspots sit on. Without
    // a parent, the hotspot's own bounds are used.
    const QV_Rect& picture = parent ? parent->bounds : bounds;
    std::string pictureName = name;
    // The picture is the parent's first graphic. A graphic with a null or empty name yields
    // "bg_graphicname", and no graphic at all keeps the hotspot's own name.
    if (parent && parent->numGraphics > 0 && parent->graphics[0]) {
        const char* graphicName = parent->graphics[0]->getName();
        pictureName = graphicName && graphicName[0] ? graphicName : "bg_graphicname";
    }
    const std::string folder = k_pictureFolder;
    char size[64];
    std::snprintf(size, sizeof size, "width:%dpx; height:%dpx;", static_cast<int32_t>(picture.width),
                  static_cast<int32_t>(picture.height));
    log("<HTML><HEAD></HEAD><BODY>");
    log("<style type=\"text/css\">");
    log(std::string("DIV.image_map {display:block; ") + size + " background:url(" + folder +
        pathSegment(pictureName.c_str()) + ".jpg); position:relative; margin:2px auto 2px auto;}");
    log("a.HotSpot { display:block;width: 24px; height: 24px; background:url(" + folder +
        "HotSpot.png); padding-top:2px; overflow:visible; }");
    // Every hotspot but the parent hears the parent's broadcast, this one
    // included.
    if (parent) parent->sendMessage(0, k_msgHotspotExport, k_partStyles, nullptr);
    log("</style>");
    log("<DIV class=\"image_map\">");
    // Markers must fall inside the image-map DIV and tips after it, so each broadcast sits between
    // the matching log lines.
    if (parent) parent->sendMessage(0, k_msgHotspotExport, k_partMarkers, nullptr);
    log("</DIV>");
    if (parent) parent->sendMessage(0, k_msgHotspotExport, k_partTips, nullptr);
    return true;
}

void QV_View_Hotspot::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // The value picks the page part. The message is consumed here and not passed on to the base
    // control.
    if (message == k_msgHotspotExport) {
        writeLines(value);
        return;
    }
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

void QV_View_Hotspot::writeLines(int32_t part)
{
    const QV_ViewControl* parent = getParentControl();
    // Positions are relative to the parent's top-left corner, matching the position:relative map
    // DIV.
    const auto left = static_cast<int32_t>(parent ? bounds.x - parent->bounds.x : bounds.x);
    const auto top = static_cast<int32_t>(parent ? bounds.y - parent->bounds.y : bounds.y);
    const std::string id = idOf(name);
    const std::string text = htmlText(name);
    char line[256];
    switch (part) {
    case k_partStyles:
        // The fixed buffer holds only the rule body with its four numbers. The variable-length id
        // is joined as a std::string, so a long name is not cut off.
        std::snprintf(line, sizeof line,
                      " { display:block; left: %dpx; top: %dpx; width: %dpx; height: %dpx; padding-top:2px; "
                      "overflow:hidden; position:absolute;}",
                      left, top, static_cast<int32_t>(bounds.width), static_cast<int32_t>(bounds.height));
        log("#hotspot_" + id + line);
        break;
    case k_partMarkers:
        // The rel of each marker names its tip container by the same id, which pairs the marker
        // with the block written for the tips part.
        log("\t<DIV id=\"hotspot_" + id + "\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_" + id +
            "',position:-1}\"></a></DIV>");
        break;
    case k_partTips:
        log("\t<DIV id=\"tipContainer_" + id + "\" class=\"tipContainer\">");
        log("\t\t<H3>" + text + "</H3>");
        log("\t\tsome text about " + text);
        log("\t</DIV>");
        break;
    // Any other part value writes nothing.
    default: break;
    }
}

void QV_View_Hotspot::draw(QV_Context* context)
{
    // Paints the marker picture only when there is both a context and a graphic.
    if (context && graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
}
