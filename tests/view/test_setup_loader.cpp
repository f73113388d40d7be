// Reading setup texts: the keyword handlers and their anchors, colours and
// graphics, files, replacements, includes and themes, and the refusals that
// keep an include inside the scripts folder and finite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "SetupTestControls.h"
#include "core/QV_ObjectHost.h"
#include "files/QV_File.h"
#include "render/QV_Colour.h"
#include "render/QV_Shape.h"
#include "view/QV_SetupText.h"
#include "view/QV_View_ILabel.h"

using namespace setup_test;
using qv_test::GuiLogCapture;

namespace {

// Fixture for the loader tests: each test gets its own GuiLogCapture member, and a helper reads a
// label control's text by name on top of the SetupFixture helpers.
class SetupLoaderTest : public SetupFixture
{
protected:
    std::string labelText(const char* name) const
    {
        auto* label = dynamic_cast<QV_View_ILabel*>(find(name));
        return label ? label->getText() : "<none>";
    }

    GuiLogCapture log;
};

// Counts only direct children, by following the first-child link and then the sibling links. For
// the skin in ControlLines it gives 3 (Panel, Flat, the unnamed widget), because Knob 1 sits under
// Panel and is not counted.
int32_t childCount(QV_ViewControl* control)
{
    int32_t n = 0;
    for (QV_ViewControl* c = control->getFirstChildControl(); c; c = c->getNextSiblingControl()) ++n;
    return n;
}

} // namespace

// Six CONTROL lines: a pane, a child of that pane, two root widgets (one with no name), one line
// of an unknown type and one line with no type. Only the first four become controls.
TEST_F(SetupLoaderTest, ControlLines)
{
    parse("CONTROL type='TestPane' name='Panel' bounds='100 50 300 200' parent='root'\n"
          "CONTROL type='TestWidget' name='Knob 1' bounds='10 20 28 28' parent='Panel' layerMask='1'\n"
          "CONTROL type='TestWidget' name='Flat' bounds='10 20 30 5' parent='root'\n"
          "CONTROL type='TestWidget' bounds='1 2 3 4' parent='root'\n"
          "CONTROL type='NoSuchType' name='Ghost' bounds='1 2 3 4' parent='root'\n"
          "CONTROL name='Typeless' bounds='1 2 3 4' parent='root'\n");
    QV_ViewControl* knob = find("Knob 1");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getParentControl(), find("Panel"));
    // Stored bounds are absolute: the parent's 100,50 plus the line's 10,20 gives 110,70. Width
    // passes through unchanged, and getRelativeX gives back the 10 written in the line.
    EXPECT_FLOAT_EQ(knob->bounds.x, 110); // relative to the parent
    EXPECT_FLOAT_EQ(knob->bounds.y, 70);
    EXPECT_FLOAT_EQ(knob->bounds.width, 28);
    EXPECT_FLOAT_EQ(knob->getRelativeX(), 10);
    // layerMask='1' is read as given. Flat has no layerMask attribute and gets k_allLayers, as
    // checked below.
    EXPECT_EQ(knob->getLayerMask(), 1);
    // A plain parse() makes controls that are in edit mode and mutable. ColoursAndGradients shows
    // that parse(..., false) makes objects that are not mutable.
    EXPECT_TRUE(knob->isInEditMode());
    EXPECT_FLOAT_EQ(widget("Knob 1")->gain, 1); // the descriptor default, not the constructor's value
    EXPECT_TRUE(knob->isMutable());
    // The last number of a list is read even with one digit.
    ASSERT_NE(find("Flat"), nullptr);
    EXPECT_FLOAT_EQ(find("Flat")->bounds.height, 5);
    EXPECT_EQ(find("Flat")->getLayerMask(), k_allLayers);
    // A line whose type is unknown and a line with no type both create nothing, and neither adds a
    // child to the root.
    EXPECT_EQ(find("Ghost"), nullptr);
    EXPECT_EQ(find("Typeless"), nullptr);
    EXPECT_EQ(childCount(skinRoot), 3); // Panel, Flat and the unnamed widget
    // Without a name the control keeps the one its constructor gave it.
    EXPECT_EQ(std::string(skinRoot->getFirstChildControl()->getNextSiblingControl()->getNextSiblingControl()->getName())
                  .rfind("TestWidget ", 0),
              0u);
}

// Covers a missing parent attribute, an unknown parent, a fractional coordinate and a width of 45
// nines.
TEST_F(SetupLoaderTest, MissingParentAndCrazyBounds)
{
    // The Endless line is built by concatenation so that its width is 45 nines. That is far past
    // the 16384 size limit that the skin-problem test reports as refused.
    parse("CONTROL type='TestWidget' name='Orphan' bounds='1 2 3 4'\n"
          "CONTROL type='TestWidget' name='Lost' bounds='1 2 3 4' parent='Nobody'\n"
          "CONTROL type='TestWidget' name='Odd' bounds='1.5 2 3 4' parent='root'\n"
          "CONTROL type='TestWidget' name='Endless' bounds='1 2 " +
          std::string(45, '9') + " 4' parent='root'\n");
    // With no parent attribute, the logged message holds an empty parent name, which is why
    // "parent ," appears with nothing between the word and the comma.
    EXPECT_TRUE(GuiLogCapture::has("CONSISTENCY ERROR: Control Orphan wants parent , but couldn't find it"));
    EXPECT_TRUE(GuiLogCapture::has("CONSISTENCY ERROR: Control Lost wants parent Nobody, but couldn't find it"));
    ASSERT_NE(find("Orphan"), nullptr);
    // Neither an absent parent nor an unknown one drops the control: both fall back to root().
    EXPECT_EQ(find("Orphan")->getParentControl(), root());
    EXPECT_EQ(find("Lost")->getParentControl(), root());
    // A fractional coordinate only produces the "Crazy Bounds" log line. The control is still
    // created, and x keeps 1.5.
    EXPECT_TRUE(GuiLogCapture::has("Crazy Bounds - Odd"));
    EXPECT_FLOAT_EQ(find("Odd")->bounds.x, 1.5f); // kept as read
    EXPECT_EQ(find("Endless"), nullptr);
}

// Shows how the value text of a line is cleaned: an '=' and a tab each become a space, and '//'
// ends the value, so "x//y" is read as "x".
TEST_F(SetupLoaderTest, QuotesCommentsAndKeywords)
{
    parse("CONTROL type='TestWidget' name='W' bounds='0 0 10 10' parent='root'\n"
          "PROPERTY control='W' name='label' id='0' value='a=b'\n");
    EXPECT_STREQ(widget("W")->label, "a b");
    parse("PROPERTY control='W' name='label' id='0' value='x//y'\n");
    EXPECT_STREQ(widget("W")->label, "x");
    parse("PROPERTY control='W' name='label' id='0' value='tab\there'\n");
    EXPECT_STREQ(widget("W")->label, "tab here");

    parse("// CONTROL type='TestWidget' name='C1' parent='root'\n"
          "# CONTROL type='TestWidget' name='C2' parent='root'\n"
          "control type='TestWidget' name='C3' parent='root'\n"
          "  /* CONTROL type='TestWidget' name='C4' parent='root'\n"
          "CONTROL type='TestWidget' name='C5' parent='root' */ CONTROL type='TestWidget' name='C6' parent='root'\r\n"
          "UNKNOWN type='TestWidget' name='C7' parent='root'\n"
          "CONTROL type='TestWidget' name='C8' parent='root' /* never closed\n"
          "CONTROL type='TestWidget' name='C9' parent='root'\n");
    for (const char* gone : {"C1", "C2", "C3", "C4", "C5", "C7", "C9"}) EXPECT_EQ(find(gone), nullptr) << gone;
    EXPECT_NE(find("C6"), nullptr);
    EXPECT_NE(find("C8"), nullptr);
}

TEST_F(SetupLoaderTest, PropertyAnchors)
{
    // "dup" exists twice: first inside Panel, then under root. The lines after
    // the second CONTROL reach the second one, which a search from the root
    // pane would miss.
    parse("CONTROL type='TestPane' name='Panel' bounds='0 0 100 100' parent='root'\n"
          "CONTROL type='TestWidget' name='dup' bounds='0 0 10 10' parent='Panel'\n"
          "CONTROL type='TestWidget' name='dup' bounds='50 0 10 10' parent='root'\n"
          "PROPERTY control='dup' name='speed' id='0' value='4.5'\n"
          "PROPERTY control='dup' name='mode' id='0' value='hard'\n"
          "PROPERTY control='dup' name='count' id='0' value='17'\n"
          "PROPERTY control='dup' name='hidden' id='0' value='YES'\n"
          "PROPERTY control='dup' name='colours' id='1' value='red'\n"
          "PROPERTY control='dup' name='colours' id='5' value='red'\n"
          "PROPERTY control='Nobody' name='speed' id='0' value='9'\n"
          "PROPERTY name='speed' id='0' value='9'\n");
    // The first "dup" is Panel's first child. The second is the root's second child, after Panel
    // itself.
    auto* first = dynamic_cast<TestWidget*>(find("Panel")->getFirstChildControl());
    auto* second = dynamic_cast<TestWidget*>(skinRoot->getFirstChildControl()->getNextSiblingControl());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first dup keeps its default speed of 1, which proves the PROPERTY lines reached only the
    // second.
    EXPECT_FLOAT_EQ(first->speed, 1);
    EXPECT_FLOAT_EQ(second->speed, 4.5f);
    // Text values are stored as numbers: mode 'hard' reads as 2 and hidden 'YES' reads as 1.
    // Colour id 1 fills slot 1 and leaves slot 0 empty.
    EXPECT_EQ(second->mode, 2);
    EXPECT_EQ(second->count, 17);
    EXPECT_EQ(second->hidden, 1);
    EXPECT_EQ(second->getColour(1), viewMan->findColour("red"));
    EXPECT_EQ(second->getColour(0), nullptr);

    // A control found only from the root pane makes its container the current
    // parent: the next CONTROL line finds "Inner" there, not in Right.
    parse("CONTROL type='TestPane' name='Left' bounds='0 0 10 10' parent='root'\n"
          "CONTROL type='TestPane' name='Inner' bounds='0 0 10 10' parent='Left'\n"
          "CONTROL type='TestWidget' name='w' bounds='0 0 10 10' parent='Inner'\n"
          "CONTROL type='TestPane' name='Right' bounds='0 0 10 10' parent='root'\n"
          "CONTROL type='TestPane' name='Inner' bounds='0 0 10 10' parent='Right'\n"
          "PROPERTY control='w' name='speed' id='0' value='2'\n"
          "CONTROL type='TestWidget' name='x' bounds='0 0 10 10' parent='Inner'\n"
          "CONTROL type='TestWidget' name='y' bounds='0 0 10 10' parent='Right'\n"
          "CONTROL type='TestWidget' name='z' bounds='0 0 10 10' parent='Inner'\n");
    // After Right's Inner exists, the PROPERTY line still reaches w, which lives under Left's
    // Inner.
    EXPECT_FLOAT_EQ(widget("w")->speed, 2);
    // x names 'Inner' right after the PROPERTY line, so it lands in Left's Inner, the container of
    // w. Then y under Right moves the current parent, so z lands in Right's Inner.
    EXPECT_EQ(find("x")->getParentControl()->getParentControl(), find("Left"));
    EXPECT_EQ(find("z")->getParentControl()->getParentControl(), find("Right"));
}

// Redefines the built-in red, and uses colours with rgba 00000000, without rgba, defined twice,
// and as a gradient with stop lines, one of them without a gradient and one with rgba '0'.
TEST_F(SetupLoaderTest, ColoursAndGradients)
{
    QV_Colour* red = viewMan->findColour("red");
    ASSERT_NE(red, nullptr);
    const uint32_t redValue = red->getPacked();
    parse("COLOUR name='red' rgba='ff0000ff' location='0.5'\n"
          "COLOUR name='clear' rgba='00000000'\n"
          "COLOUR name='nothing'\n"
          "COLOUR name='sky' rgba='2060c0ff'\n"
          "COLOUR name='ramp' rgba='000000ff'\n"
          "COL_ELEMENT name='ramp mid' parent='ramp' rgba='ff0000ff' location='0.5'\n"
          "COL_ELEMENT name='ramp end' parent='ramp' rgba='ffffffff' location='1'\n"
          "COL_ELEMENT name='orphan' parent='no gradient' rgba='ffffffff' location='1'\n"
          "COL_ELEMENT name='zero' parent='ramp' rgba='0' location='1'\n"
          "COLOUR name='sky' rgba='102030ff'\n",
          false);
    // The built-in red keeps its packed value but takes the location 0.5 from the line.
    EXPECT_EQ(red->getPacked(), redValue);
    EXPECT_FLOAT_EQ(red->getLocation(), 0.5f);
    // Neither a colour with rgba 00000000 nor one without rgba is registered.
    EXPECT_EQ(viewMan->findColour("clear"), nullptr);
    EXPECT_EQ(viewMan->findColour("nothing"), nullptr);
    QV_Colour* sky = viewMan->findColour("sky");
    ASSERT_NE(sky, nullptr);
    // When a name is defined twice, the later rgba wins: sky ends as 102030ff, not 2060c0ff.
    EXPECT_EQ(sky->getPacked(), 0x102030ffu);
    EXPECT_FALSE(sky->isMutable()); // read by a parse that is not editable
    QV_Colour* ramp = viewMan->findColour("ramp");
    // The ramp has three stops, with 1 and 2 being the mid and end elements. The 'zero' element
    // adds no stop, and the orphan element, whose parent gradient is unknown, registers nothing.
    ASSERT_EQ(ramp->getNumStops(), 3);
    EXPECT_TRUE(ramp->getStop(1)->isStopColour());
    EXPECT_FLOAT_EQ(ramp->getStop(2)->getLocation(), 1);
    // Stops made by COL_ELEMENT are hosted by the view manager's object host.
    EXPECT_EQ(ramp->getStop(2)->getHost(), viewMan->getObjectHost());
    EXPECT_EQ(viewMan->findColour("orphan"), nullptr);
    EXPECT_EQ(viewMan->findColour("zero"), nullptr);
}

// Each graphic starts from its type's defaults, and GR_PROPERTY lines then change single values.
// Lines for a missing or untyped graphic, or a png with no image, create nothing.
TEST_F(SetupLoaderTest, GraphicsTakeTheirDefaultsThenTheirLines)
{
    parse("COLOUR name='ink' rgba='112233ff'\n"
          "GRAPHIC name='ring' path='2' type='tick ring'\n"
          "GR_PROPERTY graphic='ring' name='numTicks' id='0' value='11'\n"
          "GR_PROPERTY graphic='ring' name='colour' id='0' value='ink'\n"
          "GRAPHIC name='disc' path='1' type='circ'\n"
          "GR_PROPERTY graphic='disc' name='radius' id='3' value='0.3'\n"
          "GRAPHIC name='picture' type='png'\n"
          "GRAPHIC name='untyped'\n"
          "GR_PROPERTY graphic='missing' name='numTicks' id='0' value='11'\n"
          "GRAPHIC name='ring' path='5' type='star shape'\n");
    // The second 'ring' GRAPHIC line, with path 5 and type 'star shape', does not replace the
    // first. The object stays a tick ring with path 2.
    auto* ring = dynamic_cast<QV_ShapeTickRing*>(viewMan->findGraphic("ring"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->getPath(), 2); // a second GRAPHIC line of the name only finds it
    EXPECT_FLOAT_EQ(ring->numTicks, 11);
    EXPECT_FLOAT_EQ(ring->maxAngle, -150); // the default, left out by the writer
    EXPECT_FLOAT_EQ(ring->divWidth, 90);
    // A GR_PROPERTY colour is looked up by name, so slot 0 holds the 'ink' colour defined on the
    // line before.
    EXPECT_EQ(ring->getColourSlot(0), viewMan->findColour("ink"));
    EXPECT_TRUE(ring->isMutable());
    auto* disc = dynamic_cast<QV_ShapeCirc*>(viewMan->findGraphic("disc"));
    ASSERT_NE(disc, nullptr);
    // The disc's radius line with id 3 is expected in params[7], set to 0.3.
    EXPECT_FLOAT_EQ(disc->params[7], 0.3f);
    EXPECT_EQ(viewMan->findGraphic("picture"), nullptr);
    EXPECT_EQ(viewMan->findGraphic("untyped"), nullptr);

    // A graphic read by a parse that is not editable is not mutable.
    parse("GRAPHIC name='fixed' type='rounded rect'\n", false);
    EXPECT_FALSE(viewMan->findGraphic("fixed")->isMutable());

    // Shapes reach the editor's colours and feedback records.
    parse("COLOUR name='defaultCirc1' rgba='ff00ffff'\nGRAPHIC name='made' type='circ'\n");
    auto* made = dynamic_cast<QV_ShapeCirc*>(viewMan->findGraphic("made"));
    EXPECT_EQ(made->getColourSlot(0), viewMan->findColour("defaultCirc1"));
    // Nudging parameter 0 by 10 writes feedback record 1, with text "minAngleStart: -125.00" and
    // tag "CircParam".
    made->nudgeParameter(0, 10);
    EXPECT_STREQ(viewMan->getFeedbackRecord(1)->text, "minAngleStart: -125.00");
    EXPECT_STREQ(viewMan->getFeedbackRecord(1)->tag, "CircParam");
}

// A PARAMETER line binds a port to a module parameter and an optional value formatter. LISTENER
// links a port to another control's port. V_PROPERTY sets the view manager's instance counter.
// Each DEFAULT line here lacks one of its attributes.
TEST_F(SetupLoaderTest, ParametersListenersAndViewProperties)
{
    // level is the index of TMod/Flt, which the bound parameter's ParamID must match.
    const int32_t level = fake->indexOf("TMod", "Flt");
    parse("CONTROL type='TestWidget' name='A' bounds='0 0 10 10' parent='root'\n"
          "PARAMETER control='A' port='value' module='TMod' parameter='Flt' valuestring='percent'\n"
          "PARAMETER control='A' port='nope' module='TMod' parameter='Flt'\n"
          "PARAMETER control='A' port='mod' module='TMod' parameter='Nope'\n"
          "CONTROL type='TestWidget' name='B' bounds='0 0 10 10' parent='root'\n"
          "LISTENER control='B' port='watch' listento='A' extport='value'\n"
          "LISTENER control='B' port='none' listento='A' extport='value'\n"
          "V_PROPERTY name='ObjectInstance' id='0' value='77'\n"
          "DEFAULT property='x' id='0' value='1'\n"
          "DEFAULT type='AllViews' id='0' value='1'\n"
          "DEFAULT type='AllViews' property='x' id='0'\n");
    TestWidget* a = widget("A");
    TestWidget* b = widget("B");
    ASSERT_NE(a->getPort(0)->parameter, nullptr);
    EXPECT_EQ(a->getPort(0)->parameter->ParamID, level);
    ASSERT_NE(a->getPort(0)->formatter, nullptr);
    EXPECT_STREQ(a->getPort(0)->formatter->getName(), "percent");
    // Port 1 stays unbound: an unknown port name and an unknown parameter each only log.
    EXPECT_EQ(a->getPort(1)->parameter, nullptr);
    EXPECT_TRUE(GuiLogCapture::has("QV_ViewControl::connectParameter wrong port!"));
    EXPECT_TRUE(GuiLogCapture::has("QV_ViewControl::connectParameter no target -> 'TMod' 'Nope'!!!"));
    // B's first listener slot holds A's port 0, and that port counts one listener. The 'none' port
    // line added no second link.
    EXPECT_EQ(b->listeners[0], a->getPort(0));
    EXPECT_EQ(a->getPort(0)->listenerCount, 1);
    EXPECT_EQ(viewMan->instanceCounter, 77);
    // Each DEFAULT line lacks one attribute (type, property, value), and each one logs that the
    // missing attribute is NULL.
    EXPECT_TRUE(GuiLogCapture::has("type NULL"));
    EXPECT_TRUE(GuiLogCapture::has("property NULL"));
    EXPECT_TRUE(GuiLogCapture::has("value NULL"));
}

// A line starting with '.' is broadcast to the objects on the view manager's object host as
// message 158. The value is the word count and the data is the first word.
TEST_F(SetupLoaderTest, DotLinesAreBroadcast)
{
    // Local object that records the value and the data of message 158, then passes every message
    // on to QV_Object.
    struct Listener : QV_Object
    {
        void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
        {
            if (message == 158) {
                words = value;
                first = static_cast<const char*>(data);
            }
            QV_Object::receiveMessage(sender, message, value, data);
        }
        int32_t words = 0;
        std::string first;
    } listener;
    // Joins the object host so the broadcast reaches this stack object. The host is set back to
    // null before the object ends with the test.
    listener.setHost(viewMan->getObjectHost());
    parse(".dot one two\n");
    // ".dot one two" holds three words, and the first word is ".dot" itself.
    EXPECT_EQ(listener.words, 3);
    EXPECT_EQ(listener.first, ".dot");
    listener.setHost(nullptr);
}

// loadSetup with no parent loads a setup file. With a parent name, it replaces '*placeholder*' by
// that control, and loadSetupIntoParent and injectSetup follow the same rule for text and for
// Inject.txt. A missing file and an empty file each fail with their own message.
TEST_F(SetupLoaderTest, FilesAndReplacements)
{
    const std::string main = writeScript("Main.txt", "CONTROL type='TestWidget' name='M' bounds='0 0 10 10' "
                                                     "parent='root'\n");
    // A normal load makes the file the current setup path and logs "LOADING " followed by the
    // path.
    EXPECT_TRUE(viewMan->loadSetup(main.c_str(), 1, nullptr));
    EXPECT_NE(find("M"), nullptr);
    EXPECT_EQ(viewMan->getCurrentSetupPath(), main);
    EXPECT_TRUE(GuiLogCapture::has("LOADING " + main));

    const std::string block = writeScript("Block.txt", "CONTROL type='TestWidget' name='inBlock' "
                                                       "bounds='1 1 5 5' parent='*placeholder*'\n");
    parse("CONTROL type='TestPane' name='Target' bounds='20 20 50 50' parent='root'\n");
    EXPECT_TRUE(viewMan->loadSetup(block.c_str(), 1, "Target"));
    ASSERT_NE(find("inBlock"), nullptr);
    EXPECT_EQ(find("inBlock")->getParentControl(), find("Target"));
    // The block's bounds are relative to the placeholder's replacement: Target's x of 20 plus 1
    // gives 21.
    EXPECT_FLOAT_EQ(find("inBlock")->bounds.x, 21);
    EXPECT_EQ(viewMan->getCurrentSetupPath(), main); // a replacement load is no setup file

    // Without a placeholder a replacement load creates nothing.
    const std::string plain = writeScript("Plain.txt", "CONTROL type='TestWidget' name='stray' parent='root'\n");
    // Without a '*placeholder*' parent, a load into a parent returns false and creates no control,
    // here and in the text form below.
    EXPECT_FALSE(viewMan->loadSetup(plain.c_str(), 1, "Target"));
    EXPECT_EQ(find("stray"), nullptr);
    EXPECT_TRUE(GuiLogCapture::has("'*placeholder*' not found but parent set in loadSetup!"));
    EXPECT_FALSE(viewMan->loadSetupIntoParent("CONTROL type='TestWidget' name='stray2' parent='root'", 1, "Target"));
    EXPECT_EQ(find("stray2"), nullptr);
    // Every '*placeholder*' line of the text goes into Target, including the second one, mem2.
    EXPECT_TRUE(viewMan->loadSetupIntoParent(
        "CONTROL type='TestWidget' name='mem' parent='*placeholder*'\nCONTROL type='TestWidget' name='mem2' "
        "parent='*placeholder*'",
        1, "Target"));
    EXPECT_EQ(find("mem2")->getParentControl(), find("Target"));

    // Inject.txt of the scripts folder.
    writeScript("Inject.txt", "CONTROL type='TestWidget' name='injected' parent='*placeholder*'\n");
    EXPECT_TRUE(viewMan->injectSetup(1, "Target"));
    EXPECT_EQ(find("injected")->getParentControl(), find("Target"));

    GuiLogCapture::clear();
    // Clearing the log and the permission alerts first means the checks below see only what the
    // missing-file load logs.
    QV_File::resetPermissionAlerts();
    EXPECT_FALSE(viewMan->loadSetup((scripts + "/Missing.txt").c_str(), 1, nullptr));
    EXPECT_TRUE(GuiLogCapture::has("Installation Issue: No GUI resources"));
    EXPECT_FALSE(GuiLogCapture::has("file permissions")); // missing is not a permission problem
    // An empty file is reported as an empty script, not as a missing one.
    const std::string empty = writeScript("Empty.txt", "");
    EXPECT_FALSE(viewMan->loadSetup(empty.c_str(), 1, nullptr));
    EXPECT_TRUE(GuiLogCapture::has("Installation Issue: GUI Script empty"));
}

// INCLUDE refuses a file already being read, any path leaving the scripts folder, absolute paths,
// and nesting deeper than 16. The lines around a refused INCLUDE are still read, and a sub folder
// is allowed.
TEST_F(SetupLoaderTest, IncludesStayInsideAndEnd)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // written to the scripts folder
        std::vector<std::string> loaded;                        // controls that must exist
        std::vector<std::string> absent;                        // controls that must not
        const char* logged;
    };
    // Builds a one-line root widget of a given name, so each case can show which files were read.
    auto widgetLine = [](const std::string& name) {
        return "CONTROL type='TestWidget' name='" + name + "' bounds='0 0 1 1' parent='root'\n";
    };
    std::vector<Case> cases = {
        {"self",
         {{"Top.txt", widgetLine("top") + "INCLUDE filename='Top.txt'\n" + widgetLine("after")}},
         {"top", "after"},
         {},
         "is already being read"},
        {"cycle",
         {{"Top.txt", widgetLine("top") + "INCLUDE filename='B.txt'\n"},
          {"B.txt", widgetLine("b") + "INCLUDE filename='Top.txt'\n" + widgetLine("b2")}},
         {"top", "b", "b2"},
         {},
         "is already being read"},
        {"parent folder",
         {{"Top.txt", "INCLUDE filename='../x.txt'\nINCLUDE filename='sub/../../x.txt'\n"},
          {"../x.txt", widgetLine("outside")}},
         {},
         {"outside"},
         "INCLUDE '../x.txt' refused"},
        {"absolute",
         {{"Top.txt", "INCLUDE filename='/etc/hostname'\nINCLUDE filename='C:\\x.txt'\n"}},
         {},
         {},
         "INCLUDE '/etc/hostname' refused"},
        {"sub folder",
         {{"Top.txt", "INCLUDE filename='sub/In.txt'\n"}, {"sub/In.txt", widgetLine("nested")}},
         {"nested"},
         {},
         nullptr},
    };
    // Top includes f0, f0 includes f1 ... f16 includes f17: fk is nested k + 1
    // deep, so f15 is read and f16 (17 deep) is refused.
    Case depth{"depth", {}, {}, {}, "nested more than 16 includes deep"};
    // f0..f17 are written, each including the next, except f17. At first, f0..f16 are marked
    // loaded and f17 absent.
    for (int i = 0; i <= 17; ++i) {
        const std::string name = "f" + std::to_string(i);
        depth.files.push_back(
            {name + ".txt",
             widgetLine(name) + (i < 17 ? "INCLUDE filename='f" + std::to_string(i + 1) + ".txt'\n" : std::string())});
        (i <= 16 ? depth.loaded : depth.absent).push_back(name);
    }
    // Top.txt goes first, so the load starts from it and f0 sits one level below Top.
    depth.files.insert(depth.files.begin(), {"Top.txt", "INCLUDE filename='f0.txt'\n"});
    depth.loaded.erase(depth.loaded.begin() + 16); // f15 is at depth 16 under Top
    depth.absent.insert(depth.absent.begin(), "f16");
    cases.push_back(depth);

    // The sub folder must exist before sub/In.txt can be written. std::system must report success.
    ASSERT_EQ(std::system(("mkdir -p '" + scripts + "/sub'").c_str()), 0);
    // Each case clears the log, writes its files, loads Top.txt and checks. Top.txt is rewritten
    // every time, and files of earlier cases stay in the folder.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GuiLogCapture::clear();
        for (const auto& file : k.files) writeScript(file.first, file.second);
        // The load reports success even when some of its INCLUDE lines are refused.
        EXPECT_TRUE(viewMan->loadSetup((scripts + "/Top.txt").c_str(), 1, nullptr));
        for (const std::string& name : k.loaded) EXPECT_NE(find(name.c_str()), nullptr) << name;
        for (const std::string& name : k.absent) EXPECT_EQ(find(name.c_str()), nullptr) << name;
        if (k.logged) {
            EXPECT_TRUE(GuiLogCapture::has(k.logged)) << GuiLogCapture::text();
        }
        // The include depth is back at 0 after every load, whether includes were refused for a
        // cycle, a path or depth.
        EXPECT_EQ(getSetupIncludeDepth(), 0);
        // The next case starts from an empty skin.
        while (QV_ViewControl* c = skinRoot->getFirstChildControl()) {
            c->QV_Tree::detach();
            delete c;
        }
    }
    // Only a whole ".." component is refused, with '/' or '\' as separator. "..a" and "b..c" are
    // ordinary names, and an empty name is refused.
    EXPECT_FALSE(isSafeSetupFileName(""));
    EXPECT_FALSE(isSafeSetupFileName(".."));
    EXPECT_FALSE(isSafeSetupFileName("a\\..\\b"));
    EXPECT_TRUE(isSafeSetupFileName("..a/b..c"));
}

// Each bad line adds one skin problem, formatted as "file:line: what", logs it with the "Skin
// problem: " prefix and shows the error pane. Loading the same faults again adds nothing.
TEST_F(SetupLoaderTest, SkinProblemsAreReportedOnceWithFileAndLine)
{
    const std::string widget = "CONTROL type='TestWidget' name='W' bounds='1 2 3 4' parent='root'\n";
    const struct
    {
        std::string text;
        const char* problem; // as kept and listed: file, line, what is wrong
    } cases[] = {
        {"CONTROL type='NoSuchType' name='Ghost' bounds='1 2 3 4' parent='root'\n",
         "Skin.txt:1: control 'Ghost': unknown control type 'NoSuchType'"},
        {widget + "PROPERTY control='W' name='graphics' id='0' value='Nope'\n",
         "Skin.txt:2: control 'W': unknown graphic 'Nope'"},
        {"\n" + widget + "PROPERTY control='W' name='graphics' id='1' value='Missing.png'\n",
         "Skin.txt:3: control 'W': unknown graphic 'Missing.png'"},
        {widget + "PROPERTY control='W' name='colours' id='0' value='Mauve'\n",
         "Skin.txt:2: control 'W': unknown colour 'Mauve'"},
        {"GRAPHIC name='Gone' type='png'\n", "Skin.txt:1: unknown graphic 'Gone' (no such image)"},
        {"GRAPHIC name='Odd' type='hexagon'\n", "Skin.txt:1: graphic 'Odd': unknown graphic type 'hexagon'"},
        {"CONTROL type='TestWidget' name='Z' bounds='5 5 0 0' parent='root'\n",
         "Skin.txt:1: control 'Z': bounds '5 5 0 0' have a size of 0"},
        {"CONTROL type='TestWidget' name='N' bounds='5 5 -3 10' parent='root'\n",
         "Skin.txt:1: control 'N': bounds '5 5 -3 10' have a negative size"},
        {"CONTROL type='TestWidget' name='T' bounds='ten twenty 30 40' parent='root'\n",
         "Skin.txt:1: control 'T': bounds 'ten twenty 30 40' are not four numbers"},
        {"CONTROL type='TestWidget' name='S' bounds='1 2 3' parent='root'\n",
         "Skin.txt:1: control 'S': bounds '1 2 3' are not four numbers"},
        {"CONTROL type='TestWidget' name='B' bounds='0 0 20000 10' parent='root'\n",
         "Skin.txt:1: control 'B': bounds '0 0 20000 10' have a size beyond 16384, control refused"},
        {"CONTROL type='TestWidget' name='O' bounds='1 2 3 4' parent='Nobody'\n",
         "Skin.txt:1: control 'O': unknown parent 'Nobody'"},
        {"PROPERTY control='Nobody' name='speed' id='0' value='2'\n",
         "Skin.txt:1: PROPERTY for unknown control 'Nobody'"},
        {"GR_PROPERTY graphic='Nothing' name='x' id='0' value='1'\n",
         "Skin.txt:1: GR_PROPERTY for unknown graphic 'Nothing'"},
        {"COL_ELEMENT name='stop' parent='NoGradient' rgba='ff0000ff'\n",
         "Skin.txt:1: COL_ELEMENT of unknown colour 'NoGradient'"},
        {"// a comment\nINCLUDE filename='Absent.txt'\n", "Skin.txt:2: no file 'Absent.txt' to include"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GuiLogCapture::clear();
        const size_t before = viewMan->getSkinProblems().size();
        writeScript("Skin.txt", c.text);
        viewMan->loadSetup((scripts + "/Skin.txt").c_str(), 1, nullptr);
        ASSERT_EQ(viewMan->getSkinProblems().size(), before + 1);
        EXPECT_EQ(viewMan->getSkinProblems().back(), c.problem);
        EXPECT_TRUE(GuiLogCapture::has(std::string("Skin problem: ") + c.problem)) << GuiLogCapture::text();
        // The pane lists the load's problem.
        EXPECT_TRUE(viewMan->isErrorPaneShown());
        // The message counts only this load's problem, even though the kept list keeps growing
        // over the cases.
        EXPECT_EQ(labelText("Message"), "The skin has 1 problem (all in the log):");
        EXPECT_EQ(labelText("SkinProblem1"), c.problem);
        // Loading the same faults again reports nothing new.
        viewMan->loadSetup((scripts + "/Skin.txt").c_str(), 1, nullptr);
        EXPECT_EQ(viewMan->getSkinProblems().size(), before + 1);
        EXPECT_EQ(GuiLogCapture::count("Skin problem: "), 1);
    }
    // One pane for all of them.
    int panes = 0;
    for (QV_ViewControl* c = skinRoot->getFirstChildControl(); c; c = c->getNextSiblingControl())
        if (std::strcmp(c->getName(), "MsgPane") == 0) ++panes;
    EXPECT_EQ(panes, 1);

    // "none" is no colour and no graphic, not a problem; the refused control
    // left no trace, and the empty ones are there (drawing nothing).
    GuiLogCapture::clear();
    // The value 'none' for a colour or a graphic is no problem. Control Z, with size 0, still
    // exists, while control B, refused for being beyond 16384, left nothing.
    writeScript("Skin.txt", widget + "PROPERTY control='W' name='colours' id='0' value='none'\n"
                                     "PROPERTY control='W' name='graphics' id='0' value='none'\n");
    viewMan->loadSetup((scripts + "/Skin.txt").c_str(), 1, nullptr);
    EXPECT_FALSE(GuiLogCapture::has("Skin problem"));
    EXPECT_EQ(find("B"), nullptr);
    EXPECT_NE(find("Z"), nullptr);
}

// THEME loads a script named by an earlier ALTERNATIVE line. ALTERNATIVE itself only registers a
// name, and a path outside the scripts folder is refused.
TEST_F(SetupLoaderTest, AlternativesAndThemes)
{
    // A THEME with no ALTERNATIVE registered yet only logs that there are no scripts.
    parse("THEME name='Dark'\n");
    EXPECT_TRUE(GuiLogCapture::has("No scripts, can't load Theme"));
    writeScript("Alt.txt", "CONTROL type='TestWidget' name='alt' parent='root'\n");
    parse("ALTERNATIVE filename='Alt.txt' name='Light'\n"
          "ALTERNATIVE filename='../Evil.txt' name='Evil'\n"
          "ALTERNATIVE filename='Alt.txt' name='Again'\n"
          "THEME name='Dark'\n");
    EXPECT_TRUE(GuiLogCapture::has("Script doesn't exist, can't load Theme"));
    EXPECT_TRUE(GuiLogCapture::has("ALTERNATIVE '../Evil.txt' refused"));
    // One skin is registered in slot 0, and slot 1 stays empty after the refused Evil line and the
    // Again line, which names Alt.txt again.
    ASSERT_NE(viewMan->getSkin(0), nullptr);
    EXPECT_EQ(viewMan->getSkin(1), nullptr);
    EXPECT_EQ(find("alt"), nullptr); // nothing is loaded by ALTERNATIVE

    // THEME 'Light' loads Alt.txt now, and the current theme index becomes 0.
    parse("THEME name='Light'\n");
    ASSERT_NE(find("alt"), nullptr);
    EXPECT_EQ(viewMan->getCurrentThemeIndex(), 0);

    // An installed theme: loaded by its full path, not editable.
    const std::string themePath = writeScript("Theme3.txt", "CONTROL type='TestWidget' name='themed' parent='root'\n"
                                                            "GRAPHIC name='tg' type='rounded rect'\n");
    // addSkin registers a theme under index 3 by its full path. Loading it makes controls that are
    // not mutable, a graphic of kind 3, index 3 as the current theme and the theme's path as the
    // current setup path.
    viewMan->addSkin(themePath.c_str(), "Dark", 3, 0);
    parse("THEME name='Dark'\n");
    ASSERT_NE(find("themed"), nullptr);
    EXPECT_FALSE(find("themed")->isMutable());
    EXPECT_EQ(viewMan->getCurrentThemeIndex(), 3);
    ASSERT_NE(viewMan->findGraphic("tg"), nullptr);
    EXPECT_EQ(viewMan->findGraphic("tg")->getKind(), 3);
    EXPECT_EQ(viewMan->getCurrentSetupPath(), themePath);
}
