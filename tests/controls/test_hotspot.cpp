// Hotspots: the image-map page written to the log when one is pressed, the
// lines of every hotspot in registration order, and names from the skin
// escaped for each place they land in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Hotspot.h"
#include "render/QV_Graphic.h"
#include "support/LogCapture.h"

using namespace qv_test;

namespace {

// A named graphic that draws nothing. Its name is what the page uses for the image map's
// background: "panel_bg" becomes images/panel_bg.jpg in the first test.
class Picture : public QV_Graphic
{
public:
    explicit Picture(const char* pictureName) : QV_Graphic(nullptr, 0) { setName(pictureName); }
    void drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) override {}
};

class HotspotTest : public WidgetFixture
{
protected:
    QV_View_Hotspot* makeHotspot(const char* hotspotName, const QV_Rect& r, QV_ViewControl* parent)
    {
        // The hotspot becomes a child of parent. The page places it by its offset inside that
        // parent, not by its window position.
        auto* hotspot = dynamic_cast<QV_View_Hotspot*>(addControl("Hotspot", r, parent));
        EXPECT_NE(hotspot, nullptr);
        // A failed cast is already recorded by EXPECT_NE. Returning null lets the test go on, and
        // the missing lines then show up in the page comparison.
        if (!hotspot) return nullptr;
        hotspot->setEditMode(false);
        hotspot->setName(hotspotName);
        return hotspot;
    }
    // The page: count log lines from its first line on (the editor's own
    // log lines may follow).
    static std::vector<std::string> page(size_t count)
    {
        // Everything before the page's first line is skipped, and so is everything after count
        // lines. If the marker never appears, the result is empty and the comparison fails with
        // the whole expected page shown.
        std::vector<std::string> lines;
        std::istringstream in(LogCapture::text());
        bool started = false;
        // The loop reads to the end of the log even once count lines are kept. A second page
        // further down therefore adds nothing.
        for (std::string line; std::getline(in, line);) {
            if (line == "<HTML><HEAD></HEAD><BODY>") started = true;
            if (started && lines.size() < count) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(HotspotTest, EveryHotspotAddsItsLinesInRegistrationOrder)
{
    // The pane's origin (10, 20) is subtracted from each hotspot. For example, alpha at (40, 70)
    // appears as left 30px, top 50px, and beta at (60, 40) as left 50px, top 20px.
    QV_ViewControl* pane = addControl("Pane", {10, 20, 200, 100});
    pane->setEditMode(false);
    Picture picture("panel_bg");
    pane->setGraphic(&picture, 0);
    makeHotspot("alpha", {40, 70, 24, 24}, pane);
    makeHotspot("beta", {60, 40, 20, 10}, pane);
    LogCapture log;
    // The point (45, 75) lies inside alpha (40..64, 70..94). Pressing it writes the whole page,
    // and the page lists beta as well.
    click(45, 75);
    // The page is in the log by now. The graphic is cleared before the local picture ends with the
    // test.
    pane->setGraphic(nullptr, 0);
    const std::vector<std::string> expected = {
        "<HTML><HEAD></HEAD><BODY>",
        "<style type=\"text/css\">",
        "DIV.image_map {display:block; width:200px; height:100px; background:url(images/panel_bg.jpg); "
        "position:relative; margin:2px auto 2px auto;}",
        "a.HotSpot { display:block;width: 24px; height: 24px; background:url(images/HotSpot.png); padding-top:2px; "
        "overflow:visible; }",
        "#hotspot_alpha { display:block; left: 30px; top: 50px; width: 24px; height: 24px; padding-top:2px; "
        "overflow:hidden; position:absolute;}",
        "#hotspot_beta { display:block; left: 50px; top: 20px; width: 20px; height: 10px; padding-top:2px; "
        "overflow:hidden; position:absolute;}",
        "</style>",
        "<DIV class=\"image_map\">",
        "\t<DIV id=\"hotspot_alpha\"><a class=\"HotSpot\" "
        "rel=\"{content:'tipContainer_alpha',position:-1}\"></a></DIV>",
        "\t<DIV id=\"hotspot_beta\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_beta',position:-1}\"></a></DIV>",
        "</DIV>",
        "\t<DIV id=\"tipContainer_alpha\" class=\"tipContainer\">",
        "\t\t<H3>alpha</H3>",
        "\t\tsome text about alpha",
        "\t</DIV>",
        "\t<DIV id=\"tipContainer_beta\" class=\"tipContainer\">",
        "\t\t<H3>beta</H3>",
        "\t\tsome text about beta",
        "\t</DIV>",
    };
    EXPECT_EQ(page(expected.size()), expected);
}

TEST_F(HotspotTest, NamesCannotLeaveThePictureFolderOrTheMarkup)
{
    // A pane without a picture: the hotspot's own name names the picture.
    QV_ViewControl* pane = addControl("Pane", {10, 20, 200, 100});
    pane->setEditMode(false);
    // One name goes through three escapings. In ids each other character becomes _ plus two
    // lowercase hex digits, so '"' becomes _22 and '/' becomes _2f. In visible text HTML entities
    // are used. In the picture URL percent-encoding is used: '/' becomes %2F while the dots stay.
    makeHotspot("a\"<b>/../x", {30, 50, 24, 24}, pane);
    LogCapture log;
    // The point (35, 55) falls inside the hotspot, which spans 30..54 by 50..74.
    click(35, 55);
    const std::string id = "a_22_3cb_3e_2f_2e_2e_2fx";
    const std::string text = "a&quot;&lt;b&gt;/../x";
    const std::vector<std::string> expected = {
        "<HTML><HEAD></HEAD><BODY>",
        "<style type=\"text/css\">",
        "DIV.image_map {display:block; width:200px; height:100px; background:url(images/a%22%3Cb%3E%2F..%2Fx.jpg); "
        "position:relative; margin:2px auto 2px auto;}",
        "a.HotSpot { display:block;width: 24px; height: 24px; background:url(images/HotSpot.png); padding-top:2px; "
        "overflow:visible; }",
        "#hotspot_" + id +
            " { display:block; left: 20px; top: 30px; width: 24px; height: 24px; padding-top:2px; "
            "overflow:hidden; position:absolute;}",
        "</style>",
        "<DIV class=\"image_map\">",
        "\t<DIV id=\"hotspot_" + id + "\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_" + id +
            "',position:-1}\"></a></DIV>",
        "</DIV>",
        "\t<DIV id=\"tipContainer_" + id + "\" class=\"tipContainer\">",
        "\t\t<H3>" + text + "</H3>",
        "\t\tsome text about " + text,
        "\t</DIV>",
    };
    EXPECT_EQ(page(expected.size()), expected);
    // pathSegment is checked on its own with characters the name above lacks. A backslash becomes
    // %5C, a space %20 and '&' %26, while ".." is kept.
    EXPECT_EQ(QV_View_Hotspot::pathSegment("..\\x y&z"), "..%5Cx%20y%26z");
}

} // namespace
