// The control base: slot and port tables, listeners, the messages controls
// answer, labels, selection walks and what a control does when it goes.
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <cstring>
#include <string>
#include <vector>

#include "RecordingGraphic.h"
#include "ViewManFixture.h"
#include "controls/QV_View_Label.h"
#include "core/QV_ObjectHost.h"
#include "render/QV_Colour.h"

using namespace qv_test;

namespace {

// Tests QV_ViewControl's base behaviour through SlotControl, which records listener changes,
// page-selection messages and invalidations. ViewManFixture's make() and addControl() put controls
// into the fixture's view manager. Tests then send messages through its object host, or change the
// tree, and check what each control recorded. Port and listener definitions are constant tables
// shared by every SlotControl, so a definition's address identifies it in the assertions.
const int32_t k_floatOnly[] = {k_float};
const int32_t k_plainComplex[] = {k_complex};
const int32_t k_intOrFloat[] = {k_int, k_float};

// Port 0 accepts only floats and port 1 only the plain complex type; each lists one type.
const QV_PortDefinition k_ports[] = {
    {0, "value", 1, k_floatOnly},
    {1, "block", 1, k_plainComplex},
};
// The listener fits any port that accepts an int or a float.
const QV_PortDefinition k_listeners[] = {
    {0, "follow", 2, k_intOrFloat},
};
// Slot names; the default colour or graphic for a slot is found by "default" plus this name, as
// "defaultBack" and "defaultFace" show.
const char k_colourNames[][32] = {"Back", "Front"};
const char k_graphicNames[][32] = {"Face", "Cap"};

// A widget with two ports, one listener port and two colour and graphic slots
// that records what reaches it.
class SlotControl : public QV_ViewControl
{
public:
    // Passes flag 0x4000, two ports, one listener, two colour slots, two graphic slots and no
    // timer; ConstructionSetsTheBaseState checks these counts.
    SlotControl(QV_ViewMan* viewMan, const QV_Rect& bounds, bool isContainer = false) : QV_ViewControl(viewMan, bounds)
    {
        container = isContainer;
        initControl(0x4000, 2, k_ports, 1, k_listeners, 2, k_colourNames, 2, k_graphicNames, false);
    }

    // Records the listener index and the value as a float, or -1 when no value comes with it.
    void colourChanged(int32_t listener, const void* value) override
    {
        changes.push_back({listener, value ? *static_cast<const float*>(value) : -1.0f});
    }
    void invalidate() override { ++invalidations; }
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        // Page selections are recorded, then the base class still handles the message.
        if (message == k_msgSelectPage) pages.push_back({value, data ? static_cast<const char*>(data) : ""});
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }

    struct Change
    {
        int32_t listener;
        float value;
    };
    std::vector<Change> changes;
    std::vector<std::pair<int32_t, std::string>> pages;
    int invalidations = 0;
};

class ViewControlTest : public ViewManFixture
{
protected:
    SlotControl* make(const QV_Rect& bounds = {10, 10, 40, 40}, bool isContainer = false,
                      QV_ViewControl* parent = nullptr)
    {
        auto* control = new SlotControl(viewMan, bounds, isContainer);
        adopt(control, parent);
        return control;
    }
};

} // namespace

// A new control has the control flag and the flag it asked for, no timer, only edit mode set,
// every layer, and the name "Control <instance number>".
TEST_F(ViewControlTest, ConstructionSetsTheBaseState)
{
    SlotControl* control = make({5, 6, 7, 8});
    EXPECT_TRUE(control->getFlags() & k_guiFlagControl);
    EXPECT_TRUE(control->getFlags() & 0x4000);
    EXPECT_FALSE(control->isTimerActive());
    EXPECT_EQ(control->getControlFlags(), k_ctrlEditMode);
    EXPECT_EQ(control->getLayerMask(), k_allLayers);
    EXPECT_EQ(std::string(control->getName()), "Control " + std::to_string(control->getInstanceNumber()));
    EXPECT_EQ(control->getBounds()->width, 7);
    EXPECT_EQ(control->getNumPorts(), 2);
    EXPECT_EQ(control->getNumListeners(), 1);
    EXPECT_EQ(control->getPort(1)->owner, control);
    EXPECT_EQ(control->getPort(1)->definition, &k_ports[1]);

    // A timer wish joins the timer chain's flag word.
    auto* ticking = new QV_ViewControl(viewMan, {0, 0, 1, 1});
    ticking->initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, true);
    EXPECT_TRUE(ticking->isTimerActive());
    adopt(ticking);
}

// Index -1, one past the end (2) and 255 all answer null, so callers never index past the tables.
TEST_F(ViewControlTest, AccessorsAnswerNullOutOfRange)
{
    SlotControl* control = make();
    for (int32_t bad : {-1, 2, 255}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(control->getPortDefinition(bad), nullptr);
        EXPECT_EQ(control->getPort(bad), nullptr);
        EXPECT_EQ(control->getPortData(bad), nullptr);
        EXPECT_EQ(control->getParamInfo(bad), nullptr);
        EXPECT_EQ(control->getGraphic(bad), nullptr);
        EXPECT_EQ(control->getGraphicSlotName(bad), nullptr);
        EXPECT_EQ(control->getColour(bad), nullptr);
        EXPECT_EQ(control->getColourSlotName(bad), nullptr);
    }
    EXPECT_EQ(control->getListenerDefinition(1), nullptr);
    EXPECT_EQ(control->getListenerDefinition(-1), nullptr);
    EXPECT_EQ(control->getListenerDefinition(0), &k_listeners[0]);
    EXPECT_STREQ(control->getColourSlotName(1), "Front");
    EXPECT_STREQ(control->getGraphicSlotName(0), "Face");
    EXPECT_EQ(control->findPortByName("block"), control->getPort(1));
    EXPECT_EQ(control->findPortByName("bloc"), nullptr);
    EXPECT_EQ(control->findListenerByName("follow"), 0);
    EXPECT_EQ(control->findListenerByName("Follow"), -1);
    // Unbound ports answer the neutral range.
    EXPECT_EQ(control->getMinValue(0), 0.0f);
    EXPECT_EQ(control->getMaxValue(0), 1.0f);
}

// accepts compares whole type words, so k_float with 0x100 added is refused. The follow listener
// shares float with port 0 and nothing with port 1; a null port shares nothing.
TEST_F(ViewControlTest, PortTypesMatchWholeTypeWords)
{
    // A complex sub-kind is not the plain complex kind, and vice versa.
    EXPECT_TRUE(k_ports[1].accepts(k_complex));
    EXPECT_FALSE(k_ports[1].accepts(k_complexBinary));
    EXPECT_FALSE(k_ports[0].accepts(k_float | 0x100));
    EXPECT_TRUE(k_ports[0].accepts(k_float));
    // A listener fits a port that accepts one of its types.
    EXPECT_TRUE(k_listeners[0].sharesTypeWith(&k_ports[0]));
    EXPECT_FALSE(k_listeners[0].sharesTypeWith(&k_ports[1]));
    EXPECT_FALSE(k_listeners[0].sharesTypeWith(nullptr));
}

// Only "defaultBack" exists, so slot Back is filled and slot Front stays null.
TEST_F(ViewControlTest, SlotsTakeDefaultColoursAlways)
{
    auto* back = new QV_Colour(viewMan, "defaultBack", 0x102030ffu);
    viewMan->addColour(back);
    SlotControl* control = make();
    EXPECT_EQ(control->getColour(0), back);
    EXPECT_EQ(control->getColour(1), nullptr);
}

// Default graphics are given only once the plugin info turns the skin editor on. Each control
// given one adds a user to the graphic; the container adds none.
TEST_F(ViewControlTest, DefaultGraphicsOnlyInTheSkinEditorAndForPlainControls)
{
    std::vector<RecordingGraphic::Call> calls;
    auto* face = new RecordingGraphic(&calls, "defaultFace");
    viewMan->addGraphic(face);

    SlotControl* plain = make();
    EXPECT_EQ(plain->getGraphic(0), nullptr) << "no default graphics without the skin editor";

    QV_PluginInfo editing = makeTestPluginInfo("VellumcrestTest", true);
    viewMan->setPluginInfo(&editing);
    SlotControl* skinned = make();
    EXPECT_EQ(skinned->getGraphic(0), face);
    EXPECT_EQ(skinned->getGraphic(1), nullptr);
    EXPECT_EQ(face->getUserCount(), 1);

    SlotControl* pane = make({0, 0, 100, 100}, true);
    EXPECT_EQ(pane->getGraphic(0), nullptr) << "containers get no default graphics";
    EXPECT_EQ(face->getUserCount(), 1);
}

// A port change carries the port id as its value and the new float as its data. Only listeners
// bound to that port of that owner record it.
TEST_F(ViewControlTest, ListenersFollowPortsThroughMessage43)
{
    SlotControl* source = make();
    SlotControl* other = make();
    SlotControl* listener = make();

    listener->connectListener(0, source->getPort(0));
    EXPECT_EQ(source->getPort(0)->listenerCount, 1);

    float value = 0.25f;
    source->sendMessage(k_maskControls, k_msgPortChanged, 0, &value);
    ASSERT_EQ(listener->changes.size(), 1u);
    EXPECT_EQ(listener->changes[0].listener, 0);
    EXPECT_EQ(listener->changes[0].value, 0.25f);

    // Another port of the same owner, or the same port id of another control, is not followed.
    source->sendMessage(k_maskControls, k_msgPortChanged, 1, &value);
    other->sendMessage(k_maskControls, k_msgPortChanged, 0, &value);
    EXPECT_EQ(listener->changes.size(), 1u);

    // Moving the listener hands the count over; disconnecting lowers it.
    listener->connectListener(0, other->getPort(0));
    EXPECT_EQ(source->getPort(0)->listenerCount, 0);
    EXPECT_EQ(other->getPort(0)->listenerCount, 1);
    listener->connectListener(0, nullptr);
    EXPECT_EQ(other->getPort(0)->listenerCount, 0);
    // Out-of-range listener indices change nothing.
    listener->connectListener(3, source->getPort(0));
    EXPECT_EQ(source->getPort(0)->listenerCount, 0);
}

// The prototype chain runs second → first → original, and the second copy listens to the first
// copy's port 1.
TEST_F(ViewControlTest, AGoingControlHandsOnItsPrototypeAndDropsListeners)
{
    SlotControl* original = make();
    SlotControl* firstCopy = make();
    SlotControl* secondCopy = make();
    firstCopy->setPrototype(original);
    secondCopy->setPrototype(firstCopy);
    secondCopy->connectListener(0, firstCopy->getPort(1));

    // Deleted in the skin editor: disposed and out of the tree.
    firstCopy->detach();
    firstCopy->setControlFlags(firstCopy->getControlFlags() | k_ctrlDisposed);
    qv_test::LogCapture log;
    delete firstCopy;
    const std::string out = log.text();

    // Deleting the middle copy relinks the second copy to the original, drops the listener bound
    // to the deleted port, and logs updates of the timer and display chains.
    EXPECT_EQ(secondCopy->getPrototype(), original);
    EXPECT_EQ(secondCopy->listeners[0], nullptr);
    EXPECT_NE(out.find("ViewMan->updateTimerChain();"), std::string::npos);
    EXPECT_NE(out.find("ViewMan->updateDisplayChain();"), std::string::npos);
}

TEST_F(ViewControlTest, ColourMessagesInvalidateOnlyTheColourUsers)
{
    auto* back = new QV_Colour(viewMan, "defaultBack", 0x102030ffu);
    viewMan->addColour(back);
    SlotControl* user = make();
    SlotControl* bystander = make();
    // Clearing the slot makes the bystander no longer a user of the colour.
    bystander->colours[0] = nullptr;
    const int userBefore = user->invalidations;
    const int bystanderBefore = bystander->invalidations;
    // The change message invalidates the colour's user exactly once and leaves the bystander
    // alone.
    back->sendMessage(k_maskControls, k_msgColourChanged, 0, back);
    EXPECT_EQ(user->invalidations, userBefore + 1);
    EXPECT_EQ(bystander->invalidations, bystanderBefore);
}

TEST_F(ViewControlTest, SelectedControlsAnswerMessage24AndObjectSizesAdd)
{
    SlotControl* selected = make();
    SlotControl* other = make();
    selected->setControlFlags(selected->getControlFlags() | k_ctrlSelected);

    struct Collector : QV_Object
    {
        std::vector<QV_Object*> answers;
        void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
        {
            // The answer swaps the fields: the asker's 99 comes back as the message and the
            // question as the value, so only the selected control's answer is counted.
            if (value == k_msgAskSelected && message == 99) answers.push_back(sender);
            QV_Object::receiveMessage(sender, message, value, data);
        }
    } collector;
    // The collector needs the object host to send. The host is cleared again at the end, before
    // the stack object goes away.
    collector.QV_Object::setHost(viewMan->getObjectHost());
    collector.sendMessage(k_maskControls, k_msgAskSelected, 99, nullptr);
    ASSERT_EQ(collector.answers.size(), 1u);
    EXPECT_EQ(collector.answers[0], selected);
    (void)other;

    // Placeholders record their factory, so their class size is found.
    QV_ViewControl* knob = addControl("Knob", {0, 0, 28, 28});
    int32_t size = 0;
    // The size is added into the int32 that data points at, so it starts at 0.
    knob->receiveMessage(nullptr, k_msgObjectSize, 0, &size);
    EXPECT_GT(size, 0);
    collector.QV_Object::setHost(nullptr);
}

TEST_F(ViewControlTest, NotifyForSelectionWalksTheSelectionList)
{
    SlotControl* a = make();
    SlotControl* b = make();
    SlotControl* c = make();
    // The selection list is built by hand: a, then b, then c.
    a->nextSelected = b;
    b->nextSelected = c;

    struct Receiver : QV_Object
    {
        std::vector<QV_Object*> senders;
        void receiveMessage(QV_Object* sender, int32_t, int32_t, void*) override { senders.push_back(sender); }
    } receiver;
    a->notifyForSelection(&receiver, 77, 0, nullptr);
    EXPECT_EQ(receiver.senders, (std::vector<QV_Object*>{a, b, c}));

    qv_test::LogCapture log;
    // Logging starts at b and follows the list, so it prints one line each for b and c but not a.
    b->logSelected();
    EXPECT_EQ(log.text(), std::string("selected: ") + b->getName() + "\nselected: " + c->getName() + "\n");
}

// The search covers the control, its children, then later siblings, in depth-first order, and
// matches type names case-sensitively: "knob" finds nothing.
TEST_F(ViewControlTest, FindControlsOfTypeSearchesChildrenAndLaterSiblings)
{
    QV_ViewControl* pane = addControl("Pane", {0, 0, 100, 100});
    QV_ViewControl* first = addControl("Knob", {0, 0, 28, 28}, pane);
    addControl("Label", {0, 0, 28, 12}, pane);
    QV_ViewControl* second = addControl("Knob", {30, 0, 28, 28});
    std::vector<QV_ViewControl*> found;
    root()->findControlsOfType("Knob", found);
    EXPECT_EQ(found, (std::vector<QV_ViewControl*>{first, second}));
    found.clear();
    second->findControlsOfType("Knob", found);
    EXPECT_EQ(found, (std::vector<QV_ViewControl*>{second})) << "earlier siblings are not searched";
    found.clear();
    root()->findControlsOfType("knob", found);
    EXPECT_TRUE(found.empty());
}

TEST_F(ViewControlTest, LabelTextGoesThroughTheFirstChildLabel)
{
    SlotControl* knob = make();
    EXPECT_EQ(knob->getLabelText(), nullptr);
    // setLabelText and getLabelText work through the first child that is a label.
    auto* label = static_cast<QV_View_Label*>(addControl("Label", {0, 0, 40, 12}, knob));
    knob->setLabelText("Cutoff");
    EXPECT_STREQ(label->getText(), "Cutoff");
    EXPECT_STREQ(knob->getLabelText(), "Cutoff");
    EXPECT_STREQ(label->getLabelText(), "Cutoff") << "a label answers its own text";

    // Containers keep their first child's text.
    SlotControl* pane = make({0, 0, 100, 100}, true);
    auto* paneLabel = static_cast<QV_View_Label*>(addControl("Label", {0, 0, 40, 12}, pane));
    // A container ignores the text, so its label still shows the name a new label shows.
    pane->setLabelText("ignored");
    EXPECT_STREQ(paneLabel->getText(), paneLabel->getName()) << "still the name a new label shows";

    // At most 254 characters are kept.
    const std::string longText(300, 'x');
    // A 300-character text is cut to 254 characters; a null text becomes empty.
    label->setText(longText.c_str());
    EXPECT_EQ(std::strlen(label->getText()), 254u);
    label->setText(nullptr);
    EXPECT_STREQ(label->getText(), "");
}

// The pane's subtree holds seven objects: the pane, three knobs, the inner pane, its label and the
// listened control.
TEST_F(ViewControlTest, DestroyingATreeDeletesChildrenAndLaterSiblings)
{
    // Run under the sanitizers: every control below is freed exactly once.
    QV_ViewControl* pane = addControl("Pane", {0, 0, 100, 100});
    for (int i = 0; i < 3; ++i) addControl("Knob", {float(i) * 30, 0, 28, 28}, pane);
    QV_ViewControl* inner = addControl("Pane", {0, 40, 50, 50}, pane);
    addControl("Label", {0, 40, 40, 12}, inner);
    SlotControl* listened = make({0, 0, 10, 10}, false, inner);
    SlotControl* listener = make();
    listener->connectListener(0, listened->getPort(0));
    // The listener is unbound before the delete, so the listened port has no listener when it is
    // freed.
    listener->connectListener(0, nullptr);
    const int32_t registered = viewMan->getObjectHost()->getCount();

    // Taken out on its own, a subtree goes with its children only.
    pane->detach();
    delete pane;
    EXPECT_EQ(viewMan->getObjectHost()->getCount(), registered - 7);
    EXPECT_EQ(root()->getFirstChildControl(), listener);
}
