// Vector shapes: parameters, colour slots, nudging, setup lines, the
// descriptor cache, the outline routines and what each kind draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "PngDump.h"
#include "RenderTestUtil.h"
#include "core/QV_ObjectHost.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"

using namespace render_test;

namespace {

// An editor stand-in: named colours, the two feedback records, and a count
// of publications.
class ShapeOwner : public QV_GuiOwner
{
public:
    // Deletes every colour created through add, so the map owns them and tests compare against the
    // returned pointers without freeing them.
    ~ShapeOwner() override
    {
        for (auto& entry : colours) delete entry.second;
    }
    // Hands out 0, 1, 2 and so on, one number per call, for the shapes built against this owner.
    int32_t takeInstanceNumber() override { return next++; }
    QV_Colour* findColour(const char* name) override
    {
        // A null name is looked up as the empty string, so it finds nothing unless a colour was
        // added under that name; an unknown name gives nullptr.
        auto it = colours.find(name ? name : "");
        return it == colours.end() ? nullptr : it->second;
    }
    // Only records 0 and 1 exist; any other number gives nullptr.
    QV_FeedbackRecord* getFeedbackRecord(int32_t n) override { return n == 0 || n == 1 ? &records[n] : nullptr; }
    // Counts every call, even for a record number outside 0..1, but stores the value only in
    // records 0 and 1; tests compare this count against the nudges that publish.
    void publishFeedback(int32_t n, uint8_t value) override
    {
        ++published;
        if (n == 0 || n == 1) records[n].value = value;
    }
    // Registers the colour under its name, with no parent, so shapes and setup lines can resolve
    // it through findColour.
    QV_Colour* add(const char* name, uint32_t rgba)
    {
        auto* c = new QV_Colour(nullptr, name, rgba);
        colours[name] = c;
        return c;
    }

    // Next instance number to hand out.
    int32_t next = 0;
    // Colours by name, owned by this object.
    std::map<std::string, QV_Colour*> colours;
    // Feedback records 0 and 1, zero-initialised so their text starts empty.
    QV_FeedbackRecord records[2] = {};
    // Number of publishFeedback calls.
    int32_t published = 0;
};

// Counts message 44 sent to the controls.
class ControlListener : public QV_Object
{
public:
    ControlListener() { messageMask = 0x800; }
    // Counts message 44 and then passes every message on to QV_Object, so the base handling still
    // runs.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        if (message == 44) ++changed;
        QV_Object::receiveMessage(sender, message, value, data);
    }
    int32_t changed = 0;
};

// Builds each kind with instance 0 from its type name; an unknown name gives nullptr, and the
// callers here pass only the names listed in kAllKinds or in the tables below.
std::unique_ptr<QV_Shape> makeShape(const std::string& type, QV_GuiOwner* owner)
{
    if (type == "rotate tri") return std::make_unique<QV_ShapeRotateTri>(owner, 0);
    if (type == "tick ring") return std::make_unique<QV_ShapeTickRing>(owner, 0);
    if (type == "lolli rect") return std::make_unique<QV_LolliRect>(owner, 0);
    if (type == "circ") return std::make_unique<QV_ShapeCirc>(owner, 0);
    if (type == "rounded rect") return std::make_unique<QV_RoundRect>(owner, 0);
    if (type == "star shape") return std::make_unique<QV_ShapeStar>(owner, 0);
    if (type == "captioned rect") return std::make_unique<QV_CaptionRect>(owner, 0);
    return nullptr;
}

// The seven type names makeShape knows, in the order the loops below walk them.
const char* const kAllKinds[] = {"rotate tri",   "tick ring",  "lolli rect",    "circ",
                                 "rounded rect", "star shape", "captioned rect"};

// Captures writeSkinLines output as a string through a POSIX memory stream.
std::string skinLines(QV_Graphic& g)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    g.writeSkinLines(f);
    // The buffer and its size are only final once the stream is closed, so the string is built
    // after fclose.
    std::fclose(f);
    // The size excludes the terminating zero, so the string holds exactly the written text.
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Applies skin lines as the setup reader does: GR_PROPERTY name id value.
void applyLines(QV_Graphic& g, const std::string& text)
{
    // Finds each GR_PROPERTY in turn and passes that line's name, id and value to setProperty.
    size_t at = 0;
    while ((at = text.find("GR_PROPERTY", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        // The last line may end without a newline, so a missing newline takes the rest of the
        // text.
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        auto field = [&](const char* key) {
            // The leading space ties the key to a whole word, so a key never matches the end of a
            // longer key such as graphic.
            const std::string k = std::string(" ") + key + "='";
            const size_t p = line.find(k);
            // A missing key gives an empty string, which atoi turns into id 0.
            if (p == std::string::npos) return std::string();
            const size_t s = p + k.size();
            // The value runs to the next quote; without a closing quote find gives npos and substr
            // takes the rest of the line.
            return line.substr(s, line.find('\'', s) - s);
        };
        g.setProperty(field("name").c_str(), std::atoi(field("id").c_str()), field("value").c_str());
        // 11 is the length of GR_PROPERTY, so the next search starts just past this tag.
        at += 11;
    }
}

// A context that records what the shapes ask of it.
class RecordingContext : public QV_Context
{
public:
    // One kind for each drawing call this context overrides.
    enum Kind { Polygon, Polyline, FillRect, FrameRect, Arc, Line };
    // One recorded call; the fields that do not apply to its kind stay zero.
    struct Call
    {
        Kind kind;
        std::vector<QV_Point> points;
        // Holds the rectangle for FillRect and FrameRect, but for Arc packs inner radius, outer
        // radius, start and end angle into x, y, width and height.
        QV_Rect rect;
        // Line width for Polyline, FrameRect and Line.
        float width;
        bool closed;
        // The context's solid colour at the moment of the call.
        float rgba[4];
    };

    // Returns 1 after recording and paints nothing.
    int32_t fillPolygon(const QV_Point* points, int32_t count, QV_PixelCallback*) override
    {
        record(Polygon, points, count);
        return 1;
    }
    void drawPolyline(const QV_Point* points, int32_t count, float width, bool closed) override
    {
        record(Polyline, points, count).width = width;
        // record returned this same element, so back() is the call just made.
        calls.back().closed = closed;
    }
    void fillRect(const QV_Rect& r) override { record(FillRect, nullptr, 0).rect = r; }
    void frameRect(const QV_Rect& r, float width) override
    {
        record(FrameRect, nullptr, 0).rect = r;
        calls.back().width = width;
    }
    // The last argument is not recorded; the centre is kept as the single point.
    void drawArc(QV_Point centre, float inner, float outer, float start, float end, int32_t) override
    {
        Call& c = record(Arc, &centre, 1);
        c.rect = QV_Rect{inner, outer, start, end};
    }
    void drawLine(QV_Point from, QV_Point to, float width) override
    {
        const QV_Point p[2] = {from, to};
        record(Line, p, 2).width = width;
    }

    std::vector<Call> calls;

private:
    // Snapshots the current solid colour with each call, so tests can tell which colour slot the
    // shape set before each step.
    Call& record(Kind kind, const QV_Point* points, int32_t count)
    {
        Call c{};
        c.kind = kind;
        if (points) c.points.assign(points, points + count);
        const QV_Colour* s = getSolidColour();
        c.rgba[0] = s->red;
        c.rgba[1] = s->green;
        c.rgba[2] = s->blue;
        c.rgba[3] = s->alpha;
        calls.push_back(c);
        // The reference stays valid only until the next push_back, so each caller writes its extra
        // fields at once.
        return calls.back();
    }
};

// Checks both coordinates within the tolerance, 0.01 by default.
void expectPoint(const QV_Point& p, float x, float y, float tolerance = 0.01f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

} // namespace

// Checks roundRectOutline on a rectangle spanning x 10..110 and y 20..70, at several radii and
// array capacities.
TEST(ShapeTest, RoundRectOutline)
{
    QV_Point points[k_roundRectMaxPoints];
    const QV_Rect rect{10, 20, 100, 50};

    // Radius 1 gives only the four plain corners.
    ASSERT_EQ(roundRectOutline(rect, 1.0f, points, k_roundRectMaxPoints), 4);
    expectPoint(points[0], 10, 20);
    expectPoint(points[1], 10, 70);
    expectPoint(points[2], 110, 70);
    expectPoint(points[3], 110, 20);

    // r 10: ten points per corner, top corners first, clockwise from the left
    // edge.
    ASSERT_EQ(roundRectOutline(rect, 10.0f, points, k_roundRectMaxPoints), 40);
    expectPoint(points[0], 10, 30);   // left edge, where the top-left arc starts
    expectPoint(points[9], 20, 20);   // top edge
    expectPoint(points[19], 110, 30); // end of the top half: right edge
    expectPoint(points[20], 110, 60);
    expectPoint(points[39], 10, 60);

    // A radius far beyond the rectangle gives 252 points, 63 per corner.
    EXPECT_EQ(roundRectOutline(rect, 500.0f, points, k_roundRectMaxPoints), 252);
    // A smaller array gets coarser corners, never more points than it holds.
    EXPECT_EQ(roundRectOutline(rect, 500.0f, points, 40), 40);
    // Three entries cannot hold even the four plain corners, so nothing is produced.
    EXPECT_EQ(roundRectOutline(rect, 10.0f, points, 3), 0);
    // A radius that is not a number falls back to the four plain corners.
    EXPECT_EQ(roundRectOutline(rect, std::nanf(""), points, k_roundRectMaxPoints), 4);
}

// Each kind's type name, generated name, colour slot count and parameter count.
TEST(ShapeTest, KindsNamesAndSlots)
{
    ShapeOwner owner;
    // Resets the shared name counter so the names below are numbered 0 to 6 in creation order,
    // whatever earlier tests built; only rotate tri is named "Shape 0" without a kind title.
    QV_Graphic::setShapeCounter(0);
    struct Case
    {
        const char* type;
        const char* name;
        int32_t slots;
        int32_t parameters;
    };
    const Case cases[] = {
        {"rotate tri", "Shape 0", 1, 5},
        {"tick ring", "Tick Ring #1", 1, 10},
        {"lolli rect", "Lolli Rect #2", 4, 4},
        {"circ", "Circ #3", 9, 8},
        {"rounded rect", "Rounded Rect #4", 2, 2},
        {"star shape", "Star Shape #5", 2, 6},
        {"captioned rect", "Captioned Rect #6", 4, 3},
    };
    for (const Case& k : cases) {
        auto shape = makeShape(k.type, &owner);
        SCOPED_TRACE(k.type);
        EXPECT_STREQ(shape->getTypeName(), k.type);
        EXPECT_STREQ(shape->getName(), k.name);
        EXPECT_EQ(shape->getNumColourSlots(), k.slots);
        EXPECT_EQ(shape->getNumParameters(), k.parameters);
        EXPECT_EQ(shape->bitmap, 2);
        // Only these bits are checked; other flag bits may be set or not.
        EXPECT_EQ(shape->getFlags() & 0x401000, 0x401000);
    }
}

// A circle resolves defaultCirc1 into slot 0 and defaultCirc9 into slot 8 when it is built, so
// both colours must be registered on the owner first.
TEST(ShapeTest, CircleTakesTheDefaultColours)
{
    ShapeOwner owner;
    QV_Colour* one = owner.add("defaultCirc1", 0xff0000ff);
    QV_Colour* nine = owner.add("defaultCirc9", 0x00ff00ff);
    QV_ShapeCirc circ(&owner, 0);
    EXPECT_EQ(circ.getColourSlot(0), one);
    EXPECT_EQ(circ.getColourSlot(8), nine);
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(circ.getColourSlot(i), nullptr);
}

// Each row nudges one parameter from its starting value and expects the value after clamping, plus
// the feedback text for the kinds that publish it.
TEST(ShapeTest, NudgeTable)
{
    struct Case
    {
        const char* type;
        int32_t index;
        float delta;
        float expected;
        const char* feedback; // null: nothing published
    };
    // Rows with a null feedback belong to the kinds that publish nothing, so both counters must
    // stay at zero.
    const Case cases[] = {
        {"rounded rect", 0, 200, 1.0f, "border: 1.00"},
        {"rounded rect", 0, -200, 0.0f, "border: 0.00"},
        {"rounded rect", 1, 5, 0.15f, "radius: 0.15"},
        {"lolli rect", 3, -10, 0.9f, "shadowAlpha: 0.90"},
        {"star shape", 2, 30, 23.0f, "numEdges: 23.00"},
        {"star shape", 2, -30, 3.0f, "numEdges: 3.00"},
        {"star shape", 5, 4, 4.0f, "outline: 4.00"},
        {"captioned rect", 2, -100, 5.0f, "caption: 5.00"},
        {"circ", 0, -1000, -360.0f, "minAngleStart: -360.00"},
        {"circ", 1, 1000, 359.0f, "minAngleArc: 359.00"},
        {"circ", 2, 10, 0.4f, "minRadiusInner: 0.40"}, // stops at the outer radius
        {"circ", 3, 10, 0.499f, "minRadiusOuter: 0.50"},
        {"circ", 7, -10, 0.45f, "maxRadiusOuter: 0.45"}, // stops at the inner radius
        {"circ", 6, -100, 0.0f, "maxRadiusInner: 0.00"},
        {"rotate tri", 0, 1000, 360.0f, nullptr},
        {"rotate tri", 4, -100, 1.0f, nullptr},
        {"tick ring", 6, 3, 2.3f, nullptr}, // tickWidth steps by 0.1
        {"tick ring", 2, 2, 7.0f, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + std::to_string(k.index));
        // A fresh owner, host and listener for each row keep the published and changed counts at
        // zero before the nudge.
        ShapeOwner owner;
        QV_ObjectHost host(16);
        ControlListener listener;
        listener.setHost(&host);
        auto shape = makeShape(k.type, &owner);
        shape->setHost(&host);
        shape->nudgeParameter(k.index, k.delta);
        int32_t count = 0;
        float value = 0;
        // A kind keeps its parameters either in a table read through getParameterField or behind
        // property descriptors whose value points at a float field, so the value is read back
        // through whichever one it has.
        if (shape->getParameterTable(&count))
            value = *shape->getParameterField(k.index);
        else {
            QV_PropertyDescriptor list[k_maxPropertyDescriptors];
            shape->getPropertyDescriptors(list);
            value = *static_cast<float*>(list[k.index].value);
        }
        EXPECT_NEAR(value, k.expected, 1e-4);
        if (k.feedback) {
            EXPECT_STREQ(owner.records[1].text, k.feedback);
            // Circle rows carry the tag CircParam; every other publishing kind carries RRParam.
            EXPECT_STREQ(owner.records[1].tag, std::string(k.type) == "circ" ? "CircParam" : "RRParam");
            EXPECT_EQ(owner.records[1].source, shape.get());
            EXPECT_EQ(owner.published, 1);
            EXPECT_EQ(listener.changed, 1);
        } else {
            EXPECT_EQ(owner.published, 0);
            EXPECT_EQ(listener.changed, 0);
        }
        // Both objects leave the host before the row ends, so no registration is left when the
        // host goes out of scope.
        shape->setHost(nullptr);
        listener.setHost(nullptr);
    }
}

// A star has six parameters and a rotate tri five, so index 6 is past the end for both; the two
// kinds answer with different placeholder names.
TEST(ShapeTest, ParameterNamesAndIndicesPastTheEnd)
{
    ShapeOwner owner;
    QV_ShapeStar star(&owner, 0);
    QV_ShapeRotateTri tri(&owner, 0);
    EXPECT_STREQ(star.getParameterName(6), "huh?");
    EXPECT_STREQ(star.getParameterName(5), "outline");
    EXPECT_STREQ(tri.getParameterName(6), "none");
    EXPECT_STREQ(tri.getParameterName(4), "arrowAngle");

    // Past the end: the text stays, the record is still published.
    std::snprintf(owner.records[1].text, sizeof(owner.records[1].text), "before");
    // Seeded with "before" just above, so any overwrite of the text would show.
    star.nudgeParameter(9, 1);
    EXPECT_STREQ(owner.records[1].text, "before");
    EXPECT_EQ(owner.published, 1);
    // An index past the end changes no field; numEdges keeps its starting value of 5.
    EXPECT_FLOAT_EQ(star.numEdges, 5);
}

// Parameter descriptors are cached for one shape at a time, and asking a shape for its parameters
// rebinds the cache to that shape.
TEST(ShapeTest, DescriptorCacheFollowsItsShape)
{
    ShapeOwner owner;
    auto a = std::make_unique<QV_ShapeTickRing>(&owner, 0);
    auto b = std::make_unique<QV_ShapeRotateTri>(&owner, 0);
    EXPECT_EQ(a->getNumParameters(), 10);
    EXPECT_EQ(QV_Shape::getCachedDescriptorOwner(), a.get());
    EXPECT_EQ(b->getNumParameters(), 5);
    EXPECT_EQ(QV_Shape::getCachedDescriptorOwner(), b.get());
    // Nudging goes through the cache into the right shape.
    b->nudgeParameter(1, -10);
    // Rotate tri starts at maxAngle 150, as its skin line below shows, so a nudge of -10 gives
    // 140.
    EXPECT_FLOAT_EQ(b->maxAngle, 140);
    a->nudgeParameter(1, -10);
    // The nudge on a rebinds the cache to a, so b keeps the 140 it already had.
    EXPECT_FLOAT_EQ(a->maxAngle, 140);
    EXPECT_FLOAT_EQ(b->maxAngle, 140);
    // Destroying the cache's owner clears it, leaving no pointer to the freed shape.
    a.reset();
    EXPECT_EQ(QV_Shape::getCachedDescriptorOwner(), nullptr);
    // The next shape rebuilds the cache on its first nudge.
    auto c = std::make_unique<QV_ShapeTickRing>(&owner, 0);
    c->nudgeParameter(2, 1);
    EXPECT_FLOAT_EQ(c->numTicks, 6);
}

// Controls are told about colour changes only for colours in the kind's own slots; a rounded rect
// has two.
TEST(ShapeTest, ColourChangesReachTheControls)
{
    ShapeOwner owner;
    QV_ObjectHost host(16);
    ControlListener listener;
    listener.setHost(&host);
    QV_RoundRect rect(&owner, 0);
    rect.setHost(&host);
    QV_Colour used, unused;
    rect.setColourSlot(1, &used);
    // Writing the slot array directly skips setColourSlot, so this sends nothing to the controls.
    rect.colourSlots[5] = &unused; // beyond the kind's two slots
    EXPECT_EQ(listener.changed, 1);
    // Message 46 naming a colour held in one of the two used slots tells the controls once more.
    rect.receiveMessage(nullptr, 46, 0, &used);
    EXPECT_EQ(listener.changed, 2);
    // This colour sits only in slot 5, beyond the kind's slots, so nothing is sent.
    rect.receiveMessage(nullptr, 46, 0, &unused);
    EXPECT_EQ(listener.changed, 2);
    // Slot 16 is outside the slot array, so the call is ignored.
    rect.setColourSlot(16, &used); // outside the slots: ignored
    EXPECT_EQ(listener.changed, 2);
    rect.setHost(nullptr);
    listener.setHost(nullptr);
}

TEST(ShapeTest, SkinLines)
{
    ShapeOwner owner;
    QV_ShapeRotateTri tri(&owner, 0);
    tri.setName("arrow");
    // Two blank lines, the GRAPHIC line, then width, height and scalable; a rotate tri with no
    // colours adds only its maxAngle line.
    EXPECT_EQ(skinLines(tri), "\n\nGRAPHIC name='arrow' path='0' type='rotate tri'"
                              "\nGR_PROPERTY graphic='arrow' name='width' id='0' value='256.00'"
                              "\nGR_PROPERTY graphic='arrow' name='height' id='0' value='256.00'"
                              "\nGR_PROPERTY graphic='arrow' name='scalable' id='0' value='yes'"
                              "\nGR_PROPERTY graphic='arrow' name='maxAngle' id='0' value='150.00'");

    QV_Colour* red = owner.add("red", 0xff0000ff);
    // This owner has no defaultCirc colours, so only slot 3 is filled and only it gets a colour
    // line.
    QV_ShapeCirc circ(&owner, 0);
    circ.setName("c");
    circ.setPath(2);
    circ.setColourSlot(3, red);
    circ.colourSlots[12] = red; // not a slot of the circle: never written
    // The eight circle parameters are written as four angles and four radii, each numbered 0..3.
    const std::string expected = "\n\nGRAPHIC name='c' path='2' type='circ'"
                                 "\nGR_PROPERTY graphic='c' name='width' id='0' value='256.00'"
                                 "\nGR_PROPERTY graphic='c' name='height' id='0' value='256.00'"
                                 "\nGR_PROPERTY graphic='c' name='scalable' id='0' value='yes'"
                                 "\nGR_PROPERTY graphic='c' name='colour' id='3' value='red'"
                                 "\nGR_PROPERTY graphic='c' name='angles' id='0' value='-135.00'"
                                 "\nGR_PROPERTY graphic='c' name='angles' id='1' value='1.00'"
                                 "\nGR_PROPERTY graphic='c' name='angles' id='2' value='-135.00'"
                                 "\nGR_PROPERTY graphic='c' name='angles' id='3' value='270.00'"
                                 "\nGR_PROPERTY graphic='c' name='radius' id='0' value='0.40'"
                                 "\nGR_PROPERTY graphic='c' name='radius' id='1' value='0.40'"
                                 "\nGR_PROPERTY graphic='c' name='radius' id='2' value='0.45'"
                                 "\nGR_PROPERTY graphic='c' name='radius' id='3' value='0.45'";
    EXPECT_EQ(skinLines(circ), expected);

    // Every own-style kind writes all its own lines, even at initial values.
    struct Own
    {
        const char* type;
        std::vector<std::string> keys;
    };
    const Own own[] = {
        {"lolli rect", {"border", "radius", "shadowSize", "shadowAlpha"}},
        {"rounded rect", {"border", "radius"}},
        {"star shape", {"minAngle", "maxAngle", "numEdges", "cornerRadius", "edgeBow", "outlineWidth"}},
        {"captioned rect", {"border", "radius", "caption"}},
    };
    // Each key is searched from the previous hit, so the keys must also appear in the listed
    // order.
    for (const Own& k : own) {
        auto shape = makeShape(k.type, &owner);
        const std::string text = skinLines(*shape);
        size_t at = 0;
        for (const std::string& key : k.keys) {
            const size_t p = text.find("name='" + key + "' id='0'", at);
            EXPECT_NE(p, std::string::npos) << k.type << " " << key;
            at = p;
        }
    }
}

TEST(ShapeTest, ReadingLines)
{
    ShapeOwner owner;
    QV_Colour* red = owner.add("red", 0xff0000ff);
    QV_CaptionRect rect(&owner, 0);
    // A colour line resolves its value by name through the owner.
    rect.setProperty("colour", 2, "red");
    EXPECT_EQ(rect.getColourSlot(2), red);
    // An unknown name empties the slot instead of keeping red.
    rect.setProperty("colour", 2, "no such colour");
    EXPECT_EQ(rect.getColourSlot(2), nullptr);
    // Id 15 is stored even though a captioned rect uses only four slots; 16 and beyond, and
    // negative ids, are dropped.
    rect.setProperty("colour", 15, "red");
    EXPECT_EQ(rect.getColourSlot(15), red);
    for (int32_t id : {16, -1, 1000000}) rect.setProperty("colour", id, "red"); // ignored, nothing written outside
    // The id of a caption line plays no part.
    rect.setProperty("caption", 7, "30");
    EXPECT_FLOAT_EQ(rect.caption, 30);
    // Text that is not a number leaves border at its starting 0.1.
    rect.setProperty("border", 0, "not a number");
    EXPECT_FLOAT_EQ(rect.border, 0.1f);
    // A negative width is ignored and keeps 256, while a height of 40 is taken.
    rect.setProperty("width", 0, "-3"); // ignored
    rect.setProperty("height", 0, "40");
    EXPECT_FLOAT_EQ(rect.getWidth(), 256);
    EXPECT_FLOAT_EQ(rect.getHeight(), 40);

    QV_ShapeCirc circ(&owner, 0);
    // As these checks show, angles id k maps to params[k] for k 0..1 and params[k + 2] for 2..3;
    // radius id k to params[k + 2] and params[k + 4].
    circ.setProperty("angles", 3, "90");
    circ.setProperty("radius", 1, "7.5"); // not clamped
    EXPECT_FLOAT_EQ(circ.params[5], 90);
    EXPECT_FLOAT_EQ(circ.params[3], 7.5f);
    float before[8];
    std::copy(circ.params, circ.params + 8, before);
    // Ids outside 0..3 change no parameter.
    circ.setProperty("angles", 4, "12");
    circ.setProperty("radius", -1, "12");
    for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(circ.params[i], before[i]);
}

TEST(ShapeTest, LinesReadBackAsWritten)
{
    // Each kind, changed everywhere, written, read into a fresh shape that
    // first takes its descriptor defaults (as the setup reader does), and
    // written again: the same lines.
    ShapeOwner owner;
    // Two colours, so neighbouring slots name different colours in their lines.
    owner.add("c1", 0x11223344);
    owner.add("c2", 0x55667788);
    for (const char* type : kAllKinds) {
        SCOPED_TRACE(type);
        auto a = makeShape(type, &owner);
        a->setName("s");
        // Width 64 and not scalable move the common lines off their defaults too.
        a->setWidth(64);
        a->setScalable(false);
        for (int32_t i = 0; i < a->getNumColourSlots(); ++i) a->setColourSlot(i, owner.findColour(i % 2 ? "c2" : "c1"));
        // A nudge of -3 moves every parameter off its start, clamped where the kind clamps.
        for (int32_t i = 0; i < a->getNumParameters(); ++i) a->nudgeParameter(i, -3);
        const std::string first = skinLines(*a);
        auto b = makeShape(type, &owner);
        b->setName("s");
        // Starting from the same defaults, b differs from a only in what the lines set.
        b->applyPropertyDefaults();
        applyLines(*b, first);
        // Equal text means every written property reads back into the same value.
        EXPECT_EQ(skinLines(*b), first);
    }
    // A shape read from setup text with no property lines keeps its
    // descriptor defaults, so a default maxAngle survives the round trip.
    QV_ShapeTickRing ring(&owner, 0);
    // Without property lines the tick ring ends at its defaults: maxAngle -150, divWidth 90,
    // divLen 50.
    ring.applyPropertyDefaults();
    EXPECT_FLOAT_EQ(ring.maxAngle, -150);
    EXPECT_FLOAT_EQ(ring.divWidth, 90);
    EXPECT_FLOAT_EQ(ring.divLen, 50);
}

// How a rounded rect's relative radius and border turn into pixels, and how it falls back to plain
// rectangles.
TEST(ShapeDrawTest, RoundRectRadiusAndSquareCorners)
{
    ShapeOwner owner;
    QV_Colour fillColour(nullptr, "f", 0xff0000ff), borderColour(nullptr, "b", 0x0000ffff);
    QV_RoundRect rect(&owner, 0);
    rect.setColourSlot(0, &fillColour);
    rect.setColourSlot(1, &borderColour);

    // Radius 1 (100 pixels) on 40 x 20 becomes 10: a pill.
    rect.border = 0;
    // Radius 1 asks for 100 pixels, but 40 x 20 limits it to half the shorter side, 10: ten points
    // per corner, 40 in all.
    rect.radius = 1;
    RecordingContext pill;
    rect.draw(&pill, QV_Rect{0, 0, 40, 20});
    ASSERT_EQ(pill.calls.size(), 2u);
    EXPECT_EQ(pill.calls[0].kind, RecordingContext::Polygon);
    // Point 0 is at (0, 10) where the top-left arc leaves the left edge, and point 9 reaches the
    // top edge at (10, 0).
    ASSERT_EQ(pill.calls[0].points.size(), 40u);
    expectPoint(pill.calls[0].points[0], 0, 10);
    expectPoint(pill.calls[0].points[9], 10, 0);
    EXPECT_EQ(pill.calls[1].kind, RecordingContext::Polyline);
    EXPECT_TRUE(pill.calls[1].closed);

    // Radius under one pixel: a filled and a framed rectangle.
    rect.radius = 0.005f;
    // With a 5 pixel border the fill is inset by the whole border: x 10 + 5 = 15, width 40 - 10 =
    // 30, height 20 - 10 = 10.
    rect.border = 0.2f; // 5 pixels
    RecordingContext square;
    rect.draw(&square, QV_Rect{10, 10, 40, 20});
    ASSERT_EQ(square.calls.size(), 2u);
    EXPECT_EQ(square.calls[0].kind, RecordingContext::FillRect);
    EXPECT_FLOAT_EQ(square.calls[0].rect.x, 15);
    EXPECT_FLOAT_EQ(square.calls[0].rect.width, 30);
    EXPECT_FLOAT_EQ(square.calls[0].rect.height, 10);
    EXPECT_FLOAT_EQ(square.calls[0].rgba[0], 1);
    EXPECT_EQ(square.calls[1].kind, RecordingContext::FrameRect);
    // The frame runs along the middle of the border, 10 + 2.5 = 12.5, with the full 5 pixel width.
    EXPECT_FLOAT_EQ(square.calls[1].rect.x, 12.5f);
    EXPECT_FLOAT_EQ(square.calls[1].width, 5);
    EXPECT_FLOAT_EQ(square.calls[1].rgba[2], 1);

    // Overrides replace both slots; without colours nothing is drawn.
    QV_Colour green(nullptr, "g", 0x00ff00ff);
    RecordingContext over;
    // The last two arguments override the fill and border colours, so green is used although the
    // slots hold red and blue.
    rect.drawFrame(&over, QV_Rect{0, 0, 40, 20}, 0, 0, 1, &green, &green);
    ASSERT_EQ(over.calls.size(), 2u);
    EXPECT_FLOAT_EQ(over.calls[1].rgba[1], 1);
    // A rounded rect with no colours in its slots draws nothing.
    QV_RoundRect bare(&owner, 0);
    RecordingContext none;
    bare.draw(&none, QV_Rect{0, 0, 40, 20});
    EXPECT_TRUE(none.calls.empty());
}

TEST(ShapeDrawTest, LolliRectShadow)
{
    ShapeOwner owner;
    QV_Colour body(nullptr, "f", 0xff0000ff), shade(nullptr, "s", 0x00ff00ff);
    QV_LolliRect lolli(&owner, 0);
    lolli.setColourSlot(0, &body);
    lolli.setColourSlot(2, &shade);
    // Relative shadow size 0.5 becomes s = 5 pixels here.
    lolli.shadowSize = 0.5f; // 5 pixels
    lolli.shadowAlpha = 0.8f;

    // Under 16 pixels wide no shadow is drawn, only the body polygon, whose bounds are 15 - 2.5 =
    // 12.5 wide.
    RecordingContext small;
    lolli.draw(&small, QV_Rect{0, 0, 15, 40});
    ASSERT_EQ(small.calls.size(), 1u); // no shadow under 16 pixels, the full rectangle
    QV_Rect box;
    boundingRectOfPoints(&box, small.calls[0].points.data(), static_cast<int32_t>(small.calls[0].points.size()));
    EXPECT_NEAR(box.width, 15 - 2.5f, 0.01f);

    RecordingContext big;
    lolli.draw(&big, QV_Rect{0, 0, 40, 40});
    // The shadow at 1.5 s, then rings k = 1, 2 (k < s / 2), then the body.
    ASSERT_EQ(big.calls.size(), 4u);
    // The shadow is offset by 1.5 s = 7.5 and 40 - 2 x 5 = 30 wide, drawn in slot 2's green at
    // shadowAlpha 0.8.
    boundingRectOfPoints(&box, big.calls[0].points.data(), static_cast<int32_t>(big.calls[0].points.size()));
    EXPECT_NEAR(box.x, 7.5f, 0.01f);
    EXPECT_NEAR(box.width, 30, 0.01f);
    EXPECT_FLOAT_EQ(big.calls[0].rgba[1], 1);
    EXPECT_FLOAT_EQ(big.calls[0].rgba[3], 0.8f);
    // Ring k = 2 fades the alpha by 0.707 per step, 0.8 x 0.707 x 0.707, and grows 2 pixels each
    // side: x 7.5 - 2 = 5.5, width 30 + 4 = 34.
    EXPECT_NEAR(big.calls[2].rgba[3], 0.8f * 0.707f * 0.707f, 1e-5);
    boundingRectOfPoints(&box, big.calls[2].points.data(), static_cast<int32_t>(big.calls[2].points.size()));
    EXPECT_NEAR(box.x, 5.5f, 0.01f);
    EXPECT_NEAR(box.width, 34, 0.01f);
    EXPECT_FLOAT_EQ(big.calls[3].rgba[0], 1);

    // A huge shadow from setup text stays within the rectangle.
    lolli.shadowSize = 1e9f;
    // A shadow of 1e9 relative to a 40 pixel rectangle still gives at most 22 calls.
    RecordingContext huge;
    lolli.draw(&huge, QV_Rect{0, 0, 40, 40});
    EXPECT_LE(huge.calls.size(), 22u);
}

// Tick ring geometry, colour ramp, tick count bounds and the dot and other tick shapes.
TEST(ShapeDrawTest, TickRingTicksAndGradient)
{
    ShapeOwner owner;
    QV_Colour gradient(nullptr, "g", 0xff0000ff);
    // A two-stop gradient: red at the start, blue at location 1.
    auto* stop = new QV_Colour(nullptr, "g2", 0x0000ffff);
    stop->setLocation(1);
    gradient.addChild(stop);
    QV_ShapeTickRing ring(&owner, 0);
    // Defaults first, so divLen 50 and the other fields not set below have their descriptor
    // values.
    ring.applyPropertyDefaults();
    ring.maxAngle = 150;
    ring.numTicks = 5;
    ring.numDivs = 1;
    ring.setColourSlot(0, &gradient);

    RecordingContext c;
    ring.draw(&c, QV_Rect{0, 0, 100, 100});
    // Five ticks with one division between each pair: five long and four short ticks, nine lines.
    ASSERT_EQ(c.calls.size(), 9u);
    EXPECT_FLOAT_EQ(c.calls[0].rgba[0], 1);
    EXPECT_FLOAT_EQ(c.calls[0].rgba[2], 0);
    EXPECT_FLOAT_EQ(c.calls[8].rgba[0], 0);
    EXPECT_FLOAT_EQ(c.calls[8].rgba[2], 1);
    // Long and short ticks alternate: outer ends at 35 and 35 x divLen 50%
    // from the centre.
    for (size_t i = 0; i < 9; ++i) {
        // Each tick's second point is its outer end.
        const QV_Point& outer = c.calls[i].points[1];
        const float d = std::hypot(outer.x - 50, outer.y - 50);
        // In a 100 pixel box long ticks end 35 from the centre, short ones 35 x 0.5 = 17.5.
        EXPECT_NEAR(d, i % 2 == 0 ? 35.0f : 17.5f, 0.6f) << i;
    }
    // The first tick points at minAngle (-150 degrees: lower left).
    const QV_Point& first = c.calls[0].points[1];
    // At -150 degrees the first tick leans left of and below the centre, as y grows downwards.
    EXPECT_LT(first.x, 50);
    EXPECT_GT(first.y, 50);

    // Fewer than two ticks: one tick at minAngle; a huge count is bounded.
    for (float ticks : {1.0f, 0.0f, -5.0f}) {
        // One, zero or a negative count all draw a single tick.
        ring.numTicks = ticks;
        RecordingContext one;
        ring.draw(&one, QV_Rect{0, 0, 100, 100});
        ASSERT_EQ(one.calls.size(), 1u);
    }
    ring.numTicks = 1e9f;
    ring.numDivs = 1e9f;
    // Huge tick and division counts are held to k_maxTicks.
    EXPECT_EQ(ring.getTickCount(), QV_ShapeTickRing::k_maxTicks);

    // Dots: 5 to 30 points around the inner point; other shapes draw nothing.
    ring.numTicks = 2;
    ring.numDivs = 0;
    ring.shape = 1;
    // An outer radius of 4 is 2 pixels, which gives the smallest dot of five points.
    ring.outerRadius = 4; // 2 pixels: the fewest points
    RecordingContext dots;
    ring.draw(&dots, QV_Rect{0, 0, 100, 100});
    ASSERT_EQ(dots.calls.size(), 2u);
    // Two ticks, two dots, each a polygon of five points.
    EXPECT_EQ(dots.calls[0].points.size(), 5u);
    // Shape 2 draws nothing at all.
    ring.shape = 2;
    RecordingContext nothing;
    ring.draw(&nothing, QV_Rect{0, 0, 100, 100});
    EXPECT_TRUE(nothing.calls.empty());
}

// Ramp colours fall back from missing slots, and the arc and pointer follow the parameters.
TEST(ShapeDrawTest, CircleRampFallbacks)
{
    ShapeOwner owner;
    QV_Colour red(nullptr, "r", 0xff0000ff), green(nullptr, "g", 0x00ff00ff), blue(nullptr, "b", 0x0000ffff);
    QV_ShapeCirc circ(&owner, 0);
    float rgba[4];
    // With no colour in any slot the ramp is opaque black at every value.
    for (float v : {0.0f, 0.3f, 0.5f, 1.0f}) {
        circ.rampColour(v, rgba);
        EXPECT_FLOAT_EQ(rgba[0], 0);
        EXPECT_FLOAT_EQ(rgba[3], 1); // opaque black
    }
    // With only slot 1 set, that colour holds along the whole ramp.
    circ.setColourSlot(1, &green);
    for (float v : {0.0f, 0.3f, 0.5f, 1.0f}) {
        circ.rampColour(v, rgba);
        EXPECT_FLOAT_EQ(rgba[1], 1);
        EXPECT_FLOAT_EQ(rgba[0], 0);
    }
    circ.setColourSlot(0, &red);
    circ.setColourSlot(2, &blue);
    // Slot 0 sits at 0, slot 1 at 0.5 and slot 2 at 1, so 0.25 is half red, half green.
    circ.rampColour(0.25f, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.5f);
    EXPECT_FLOAT_EQ(rgba[1], 0.5f);
    circ.rampColour(1.0f, rgba);
    EXPECT_FLOAT_EQ(rgba[2], 1);

    // The arc morphs between the two sets; the pointer line ends at the arc's end.
    circ.setColourSlot(3, &red);
    RecordingContext c;
    // Value 1 takes the second parameter set: start -135, arc 270, inner radius 0.45 of the
    // shorter side 50, so 22.5.
    circ.drawFrame(&c, QV_Rect{0, 0, 100, 50}, 1.0f, 0, 1, nullptr, nullptr);
    ASSERT_EQ(c.calls.size(), 2u);
    EXPECT_EQ(c.calls[0].kind, RecordingContext::Arc);
    expectPoint(c.calls[0].points[0], 50, 25);
    // For an arc, rect.x carries the inner radius, rect.width the start angle and rect.height the
    // end angle.
    EXPECT_NEAR(c.calls[0].rect.x, 22.5f, 1e-4);    // inner 0.45 x 50
    EXPECT_NEAR(c.calls[0].rect.width, -135, 1e-4); // start
    EXPECT_NEAR(c.calls[0].rect.height, 135, 1e-4); // end = start + 270
    EXPECT_EQ(c.calls[1].kind, RecordingContext::Line);
    // At 135 degrees (lower right).
    EXPECT_NEAR(c.calls[1].points[1].x, 50 + 22.5f * std::sin(135 * M_PI / 180), 1e-3);
    // Angles are clockwise from straight up with y growing downwards: x = cx + r sin a, y = cy - r
    // cos a, so 135 degrees lands lower right.
    EXPECT_NEAR(c.calls[1].points[1].y, 25 - 22.5f * std::cos(135 * M_PI / 180), 1e-3);
}

// The rotate tri outline points along the value's angle; with no colour it draws nothing.
TEST(ShapeDrawTest, RotateTriOutline)
{
    ShapeOwner owner;
    QV_ShapeRotateTri tri(&owner, 0);
    QV_Point p[4];
    // Value 0.5 of -150..150 points straight up.
    ASSERT_EQ(tri.getOutline(p, QV_Rect{0, 0, 100, 100}, 0.5f, 0, 4), 3);
    // The tip sits 35 pixels above the centre of the 100 pixel box.
    expectPoint(p[1], 50, 50 - 35);
    EXPECT_NEAR(p[0].y, p[2].y, 1e-4);
    EXPECT_NEAR(p[0].x + p[2].x, 100, 1e-4);
    // The fourth entry repeats the third point's x.
    EXPECT_FLOAT_EQ(p[3].x, p[2].x);
    // A capacity of 2 cannot hold the three points, so none are returned.
    EXPECT_EQ(tri.getOutline(p, QV_Rect{0, 0, 100, 100}, 0.5f, 0, 2), 0);
    RecordingContext c;
    tri.draw(&c, QV_Rect{0, 0, 100, 100});
    EXPECT_TRUE(c.calls.empty()); // no colour
}

// Star outlines with plain, rounded and bowed corners, and the edge count bounds.
TEST(ShapeDrawTest, StarOutlines)
{
    ShapeOwner owner;
    QV_ShapeStar star(&owner, 0);
    QV_Point p[k_starMaxPoints];
    ASSERT_EQ(star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, k_starMaxPoints), 5);
    // Five edges, radius 32: the first vertex at three o'clock, the next 72 degrees further on.
    expectPoint(p[0], 64, 32); // three o'clock
    expectPoint(p[1], 32 + 32 * std::cos(2 * M_PI / 5), 32 + 32 * std::sin(2 * M_PI / 5));

    // Corner radius 20 gives six points on each of the five corners, 30 in all.
    star.cornerRadius = 20; // min(int(32 x 0.2 x 1), 10) = 6 points per corner
    EXPECT_EQ(star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, k_starMaxPoints), 30);
    // Too small a capacity gets the plain polygon; below numEdges nothing.
    EXPECT_EQ(star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, 30), 5);
    // A capacity below the five edges gives nothing, while a capacity of exactly 30 already falls
    // back to the plain polygon.
    EXPECT_EQ(star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, 4), 0);

    // A bowed edge starts at its corner's last point and ends at the next
    // corner's first.
    star.edgeBow = 50; // bow 1.5: int(6.4 x 1.5) = 9 points per corner and edge
    // Five corners and five bowed edges of nine points each: 5 x 18 = 90.
    const int32_t n = star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, k_starMaxPoints);
    ASSERT_EQ(n, 90);
    // Point 9, the first of the edge, coincides with point 8, the corner's last.
    expectPoint(p[9], p[8].x, p[8].y, 1e-3);
    // Point 17, the last of the edge, coincides with point 18, the next corner's first.
    expectPoint(p[17], p[18].x, p[18].y, 1e-3);

    // Edge counts from setup text are drawn within 3..23.
    star.numEdges = 1000;
    // Edge counts are held to 3..23 when drawn, so 1000 becomes 23.
    EXPECT_EQ(star.getEdgeCount(), 23);
    // 23 edges with ten points on each corner and edge: 23 x 20 = 460.
    EXPECT_EQ(star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, k_starMaxPoints), 460);
    // A negative count gives three edges: 3 x (8 + 8) = 48.
    star.numEdges = -4; // 3 edges, bow 1.3: 8 points each
    EXPECT_EQ(star.getOutline(p, QV_Rect{0, 0, 64, 64}, 0, 0, k_starMaxPoints), 48);
}

// A captioned rect draws a band and a body, then a border split into a light and a dark half.
TEST(ShapeDrawTest, CaptionedRectSplitBorder)
{
    ShapeOwner owner;
    QV_Colour body(nullptr, "b", 0x808080ff), band(nullptr, "c", 0xffff00ff), light(nullptr, "l", 0xffffffff),
        dark(nullptr, "d", 0x000000ff);
    QV_CaptionRect rect(&owner, 0);
    // On 60 x 40 radius 0.1 is 10 pixels; border 0.08 is 2 pixels, so the outline runs 1 pixel in,
    // with corners of 10 - 1 = 9.
    rect.radius = 0.1f;  // 10 pixels
    rect.border = 0.08f; // 2 pixels: e = 9
    for (int32_t i = 0; i < 4; ++i) rect.setColourSlot(i, i == 0 ? &body : i == 1 ? &band : i == 2 ? &light : &dark);

    RecordingContext c;
    rect.draw(&c, QV_Rect{0, 0, 60, 40});
    ASSERT_EQ(c.calls.size(), 4u);
    // The band: top corners and two points 12 - 9 = 3 below their ends.
    EXPECT_EQ(c.calls[0].points.size(), 18u + 2);
    // The band is cut 12 pixels below the inner top: 12 - 9 = 3 below where the top corners end,
    // at y 10.
    expectPoint(c.calls[0].points[18], 59, 10 + 3);
    expectPoint(c.calls[0].points[19], 1, 10 + 3);
    EXPECT_FLOAT_EQ(c.calls[0].rgba[1], 1);
    EXPECT_EQ(c.calls[1].points.size(), 2u + 18);
    // Two open halves of N/2 + 1 points, split at the middle of the bottom-left
    // and top-right corners.
    const int32_t N = 36, q = N / 8;
    QV_Point outline[k_roundRectMaxPoints];
    // The outline the border follows: 36 points on the rectangle 1 pixel in, nine per corner.
    ASSERT_EQ(roundRectOutline(QV_Rect{1, 1, 58, 38}, 9, outline, k_roundRectMaxPoints), N);
    for (int32_t k = 2; k < 4; ++k) {
        EXPECT_EQ(c.calls[k].kind, RecordingContext::Polyline);
        EXPECT_FALSE(c.calls[k].closed);
        EXPECT_EQ(c.calls[k].points.size(), static_cast<size_t>(N / 2 + 1));
        EXPECT_FLOAT_EQ(c.calls[k].width, 2);
    }
    // With N 36 and q 4 the light half runs from outline[32] to outline[14], and the dark half
    // back to outline[32].
    expectPoint(c.calls[2].points.front(), outline[N - q].x, outline[N - q].y);
    expectPoint(c.calls[2].points.back(), outline[N / 2 - q].x, outline[N / 2 - q].y);
    expectPoint(c.calls[3].points.front(), outline[N / 2 - q].x, outline[N / 2 - q].y);
    expectPoint(c.calls[3].points.back(), outline[N - q].x, outline[N - q].y);
    // The light half takes slot 2's white, the dark half slot 3's black.
    EXPECT_FLOAT_EQ(c.calls[2].rgba[0], 1);
    EXPECT_FLOAT_EQ(c.calls[3].rgba[0], 0);

    // Square corners: band over the top 12 pixels of the inner rectangle,
    // then the two borders as open polylines.
    rect.radius = 0;
    // With square corners both band and body become plain rectangles.
    RecordingContext s;
    rect.draw(&s, QV_Rect{0, 0, 60, 40});
    ASSERT_EQ(s.calls.size(), 4u);
    // The band is 12 pixels high; the body starts just below it at 14 and is 24 high.
    EXPECT_FLOAT_EQ(s.calls[0].rect.height, 12);
    EXPECT_FLOAT_EQ(s.calls[1].rect.y, 14);
    EXPECT_FLOAT_EQ(s.calls[1].rect.height, 24);
    expectPoint(s.calls[2].points[1], 1, 1);
    expectPoint(s.calls[3].points[1], 59, 39);
}

// Paints each kind into a real 64 x 64 context at value 0.6 and counts the touched pixels.
TEST(ShapeDrawTest, PixelsOfEveryKind)
{
    // Each kind drawn at 64 x 64 into a real context; the pictures go to
    // QV_TEST_PNG_DIR when it is set.
    ShapeOwner owner;
    QV_Colour* a = owner.add("a", 0xd04020ff);
    QV_Colour* b = owner.add("b", 0x2040d0ff);
    QV_Colour* c = owner.add("c", 0x20d040ff);
    QV_Colour* d = owner.add("d", 0x202020ff);
    // Nine entries fill even the circle's nine slots; other kinds take the first few.
    QV_Colour* slots[] = {a, b, c, d, a, b, c, d, a};
    for (const char* type : kAllKinds) {
        SCOPED_TRACE(type);
        auto shape = makeShape(type, &owner);
        for (int32_t i = 0; i < shape->getNumColourSlots(); ++i) shape->setColourSlot(i, slots[i]);
        // A visible shadow size, so the shadow ring is painted too.
        if (auto* lolli = dynamic_cast<QV_LolliRect*>(shape.get())) lolli->shadowSize = 0.4f;
        // Inner radii of 0.2 and 0.3 turn each arc into a ring.
        if (auto* circ = dynamic_cast<QV_ShapeCirc*>(shape.get())) {
            circ->params[2] = 0.2f; // a ring, not a hairline
            circ->params[6] = 0.3f;
        }
        if (auto* star = dynamic_cast<QV_ShapeStar*>(shape.get())) {
            star->cornerRadius = 15;
            star->edgeBow = 20;
            star->outlineWidth = 2;
        }
        // A fresh context per kind, cleared so only this shape's pixels count.
        QV_AGG_Context context(64, 64);
        context.clear();
        shape->drawFrame(&context, QV_Rect{0, 0, 64, 64}, 0.6f, 0, 1, nullptr, nullptr);
        // Spaces in the type name become underscores in the picture's name.
        std::string name = std::string("shape_") + type;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        qv_test::dumpContext(context, name);
        int32_t painted = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) painted += alpha(pixelAt(context, x, y)) != 0;
        // At least 21 painted pixels but not the whole square.
        EXPECT_GT(painted, 20);
        EXPECT_LT(painted, 64 * 64);
    }
}

// Stores each extreme in every parameter of every kind, then draws and asks for outlines; the
// checks are that nothing fails on the way and that no outline exceeds its array.
TEST(ShapeDrawTest, ValuesBeyondAnyNumberDrawSafely)
{
    // Setup texts are not clamped: every parameter of every kind at infinity,
    // minus infinity, not a number and 1e30, drawn into a real context.
    ShapeOwner owner;
    QV_Colour* a = owner.add("a", 0xd04020ff);
    const float extremes[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::nanf(""), 1e30f, -1e30f};
    // Every kind against every extreme value, each on a fresh shape.
    for (const char* type : kAllKinds)
        for (float extreme : extremes) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(extreme));
            auto shape = makeShape(type, &owner);
            for (int32_t i = 0; i < shape->getNumColourSlots(); ++i) shape->setColourSlot(i, a);
            int32_t count = 0;
            // Writes go through whichever parameter storage the kind has, as in NudgeTable.
            if (shape->getParameterTable(&count)) {
                for (int32_t i = 0; i < count; ++i) *shape->getParameterField(i) = extreme;
            } else {
                QV_PropertyDescriptor list[k_maxPropertyDescriptors];
                count = shape->getPropertyDescriptors(list);
                for (int32_t i = 0; i < count; ++i) *static_cast<float*>(list[i].value) = extreme;
            }
            QV_AGG_Context context(64, 64);
            context.clear();
            for (float value : {0.0f, 0.5f, 1.0f}) {
                shape->drawFrame(&context, QV_Rect{0, 0, 64, 64}, value, 0, 1, nullptr, nullptr);
                // A second frame with the extreme as its width stresses the rectangle as well as
                // the parameters.
                shape->drawFrame(&context, QV_Rect{0, 0, extreme, 64}, value, 0, 1, nullptr, nullptr);
                QV_Point points[k_starMaxPoints];
                // The array holds k_starMaxPoints points and that is the capacity passed, so a
                // larger count would mean writes past its end.
                EXPECT_LE(shape->getOutline(points, QV_Rect{0, 0, 64, 64}, value, 0, k_starMaxPoints), k_starMaxPoints);
            }
        }
    // The filler itself passes over an edge without a place.
    QV_AGG_Context context(64, 64);
    context.clear();
    context.setColour(1, 0, 0, 1);
    // One vertex has no x coordinate; the filler must still pass over it.
    const QV_Point bad[4] = {{10, 10}, {std::nanf(""), 30}, {50, 50}, {10, 50}};
    context.fillPolygon(bad, 4, nullptr);
    // The top-right pixel lies outside the other vertices, so it stays empty.
    EXPECT_EQ(alpha(pixelAt(context, 60, 5)), 0u);
}
