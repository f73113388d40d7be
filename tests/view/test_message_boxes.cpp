// Modal message boxes: building a box from its setup text inside the
// blocker pane, showing queued boxes one after the other, and the latency
// box's confirm button.
#include <gtest/gtest.h>

#include "ViewManFixture.h"
#include "controls/QV_View_Label.h"
#include "support/LogCapture.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_View_BaseModalMessageBox.h"

using namespace qv_test;

namespace {

// Asks for an abort button the confirm-only setup text does not have.
const QV_ModalMessageBoxOptions k_withAbort = {true, false, QV_View_BaseLatencyEmergencyMessageBox::options.setupText};

// Counts matching nodes among `node`, its following siblings and all their descendants. Only nodes
// that are GUI objects are compared by name.
int32_t countNamed(QV_Tree* node, const char* wanted)
{
    int32_t n = 0;
    for (; node; node = node->nextSibling) {
        if (auto* object = dynamic_cast<QV_GuiObject*>(node))
            if (std::string(object->getName()) == wanted) ++n;
        // Recursing into the first child covers the whole subtree, because the loop walks every
        // sibling at each level.
        n += countNamed(node->firstChild, wanted);
    }
    return n;
}

// Every test here needs a skin in place first, so the blocker pane has something to cover.
class MessageBoxes : public ViewManFixture
{
protected:
    void SetUp() override
    {
        ViewManFixture::SetUp();
        viewMan->createRootView(); // the skin the blocker covers
    }
};

} // namespace

TEST_F(MessageBoxes, LatencyBoxShowsCentredAndItsConfirmFinishesIt)
{
    // The box is built without a pane. Its panes are made only when it is shown on an idle tick.
    auto* box = new QV_View_BaseLatencyEmergencyMessageBox(viewMan);
    viewMan->queueMessageBox(box);
    tickIdle();
    ASSERT_EQ(viewMan->getShownMessageBox(), box);
    ASSERT_NE(box->boxPane, nullptr);
    ASSERT_NE(box->blockerPane, nullptr);
    EXPECT_TRUE(box->blockerPane->isVisible(false));
    const QV_Rect& outer = box->blockerPane->bounds;
    const QV_Rect& inner = box->boxPane->bounds;
    // The 290 × 220 box pane sits centred in the blocker: its offset on each axis is half the
    // leftover space.
    EXPECT_FLOAT_EQ(inner.x - outer.x, (outer.width - 290.0f) / 2.0f);
    EXPECT_FLOAT_EQ(inner.y - outer.y, (outer.height - 220.0f) / 2.0f);
    auto* headline = dynamic_cast<QV_View_Label*>(box->headlineLabel);
    ASSERT_NE(headline, nullptr);
    EXPECT_STREQ(headline->getText(), "Base Latency Reset");
    auto* ok = dynamic_cast<QV_View_Label*>(box->confirmLabelControl);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(ok->getText(), "OK");

    LogCapture log;
    // Confirming runs the confirm handler and finishes the box. It also hides the blocker, while
    // the box stays the shown one until the next tick.
    EXPECT_TRUE(viewMan->performMenuCommand(qvFourCC("mmCC"), nullptr, nullptr));
    EXPECT_TRUE(log.has("onConfirmButtonClicked"));
    EXPECT_TRUE(box->isFinished());
    EXPECT_FALSE(box->blockerPane->isVisible(false)); // the skin is reachable again
    // The next idle tick drops the finished box from the view manager.
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);
}

TEST_F(MessageBoxes, MissingAbortButtonFailsInit)
{
    LogCapture log;
    // The abort button is requested, but the layout text used here has no abort button.
    QV_View_BaseModalMessageBox box("Head", "Text", "OK", &k_withAbort, viewMan);
    // `init` fails and logs both the missing button and the missing label. It keeps looking after
    // a miss, so the confirm button is still found.
    EXPECT_FALSE(box.init());
    EXPECT_TRUE(log.has("Error! QV_View_BaseModalMessageBox::init can't find ModalMessageAbortButton"));
    EXPECT_TRUE(log.has("can't find ModalMessageAbortLabel"));
    EXPECT_NE(box.confirmButton, nullptr); // the rest is still found
}

TEST_F(MessageBoxes, QueuedBoxesShowInTurnAndTheOldPaneGoes)
{
    auto* first = new QV_View_BaseLatencyEmergencyMessageBox(viewMan);
    // The layout is the one the latency box uses; only the headline and the texts differ.
    auto* second = new QV_View_BaseModalMessageBox("Second", "Another text", "Fine",
                                                   &QV_View_BaseLatencyEmergencyMessageBox::options, viewMan);
    viewMan->queueMessageBox(first);
    viewMan->queueMessageBox(second);
    tickIdle();
    ASSERT_EQ(viewMan->getShownMessageBox(), first);
    // A queued box stays unbuilt until the shown box is done, however many ticks pass.
    EXPECT_EQ(second->boxPane, nullptr); // not built before its turn
    tickIdle(2);
    EXPECT_EQ(viewMan->getShownMessageBox(), first);

    // Confirming the first box frees the queue. The following tick shows the second box.
    viewMan->performMenuCommand(qvFourCC("mmCC"), nullptr, nullptr);
    tickIdle();
    ASSERT_EQ(viewMan->getShownMessageBox(), second);
    ASSERT_NE(second->boxPane, nullptr);
    // The first box's pane is gone from the tree, so only the second box's pane is found by name.
    EXPECT_EQ(countNamed(root(), "ModalMessageBoxPane"), 1);
    EXPECT_EQ(root()->findByName("ModalMessageBoxPane"), second->boxPane);
    auto* message = dynamic_cast<QV_View_Label*>(second->messageLabel);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->getText(), "Another text");

    // The base box's abort finishes it; hiding takes the blocker away.
    second->onAbortButtonClicked();
    // The base class's abort handler also finishes the box. The blocker, though, stays until
    // `hide` is called.
    EXPECT_TRUE(second->isFinished());
    second->hide();
    EXPECT_FALSE(second->blockerPane->isVisible(false));
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);
}

namespace {

// One expected control: its name, its parent's name and its bounds relative to that parent.
struct Placed
{
    const char* name;
    const char* parent;
    QV_Rect bounds; // relative to the parent
};

// Looks each row up by name under the root pane and checks the parent's name, the position
// relative to the parent and the size. A failed `ASSERT` ends only the current call of this
// helper.
void expectPlaced(QV_ViewMan* viewMan, const std::vector<Placed>& rows)
{
    QV_ViewControl* rootPane = viewMan->getRootPane();
    for (const Placed& row : rows) {
        SCOPED_TRACE(row.name);
        auto* control = dynamic_cast<QV_ViewControl*>(rootPane->findByName(row.name));
        ASSERT_NE(control, nullptr);
        QV_ViewControl* parent = control->getParentControl();
        ASSERT_NE(parent, nullptr);
        EXPECT_STREQ(parent->getName(), row.parent);
        EXPECT_FLOAT_EQ(control->bounds.x - parent->bounds.x, row.bounds.x);
        EXPECT_FLOAT_EQ(control->bounds.y - parent->bounds.y, row.bounds.y);
        EXPECT_FLOAT_EQ(control->bounds.width, row.bounds.width);
        EXPECT_FLOAT_EQ(control->bounds.height, row.bounds.height);
    }
}

// Returns an empty string for a control that is not a label or has no text. That avoids building a
// `std::string` from a null pointer.
std::string captionOf(QV_ViewControl* control)
{
    auto* label = dynamic_cast<QV_View_Label*>(control);
    return label && label->getText() ? label->getText() : "";
}

} // namespace

TEST_F(MessageBoxes, EachStyleBuildsItsLayoutAsDrawnUp)
{
    const char* box = "ModalMessageBoxPane";
    const char* blocker = "ModalMessageBlockerPane";
    struct Style
    {
        const QV_ModalMessageBoxOptions* style;
        std::vector<Placed> rows;
    };
    // One row list per style. The three-button style has no "Pane 5891" row, and only its box pane
    // is 298 × 226.
    const Style styles[] = {
        {&QV_ModalMessageStyle::confirmOnly,
         {{box, blocker, {168, 98, 290, 220}},
          {"Pane 5891", box, {0, 0, 290, 34}},
          {"ModalMessageHeadlineLabel", box, {10, 2, 270, 30}},
          {"ModalMessageMessageLabel", box, {15, 56, 265, 115}},
          {"ModalMessageConfirmButton", box, {75, 180, 140, 30}},
          {"ModalMessageConfirmLabel", "ModalMessageConfirmButton", {22, 5, 96, 20}}}},
        {&QV_ModalMessageStyle::confirmAndAbort,
         {{box, blocker, {96, 77, 290, 220}},
          {"Pane 5891", box, {0, 0, 290, 40}},
          {"ModalMessageHeadlineLabel", box, {10, 5, 270, 30}},
          {"ModalMessageMessageLabel", box, {15, 51, 260, 110}},
          {"ModalMessageAbortButton", box, {10, 180, 160, 30}},
          {"ModalMessageAbortLabel", "ModalMessageAbortButton", {5, 5, 150, 20}},
          {"ModalMessageConfirmButton", box, {180, 180, 100, 30}},
          {"ModalMessageConfirmLabel", "ModalMessageConfirmButton", {2, 5, 96, 20}}}},
        {&QV_ModalMessageStyle::confirmAbortAndDisagree,
         {{box, blocker, {342, 153, 298, 226}},
          {"ModalMessageHeadlineLabel", box, {10, 7, 277, 26}},
          {"ModalMessageMessageLabel", box, {10, 46, 277, 98}},
          {"ModalMessageAbortButton", box, {19, 164, 86, 40}},
          {"ModalMessageAbortLabel", "ModalMessageAbortButton", {6, 7, 74, 25}},
          {"ModalMessageDisagreeButton", box, {115, 164, 78, 41}},
          {"ModalMessageDisagreeLabel", "ModalMessageDisagreeButton", {4, 6, 70, 28}},
          {"ModalMessageConfirmButton", box, {202, 163, 82, 42}},
          {"ModalMessageConfirmLabel", "ModalMessageConfirmButton", {4, 5, 76, 33}}}},
    };
    for (const Style& s : styles) {
        // The box pane's x differs between the styles (168, 96, 342), so it names the failing
        // style in the output.
        SCOPED_TRACE(s.rows[0].bounds.x);
        // A fresh box per style, built and placed by `init`. Only the layout is compared here; the
        // box is never shown.
        QV_View_BaseModalMessageBox message("Head", "Text", "OK", s.style, viewMan);
        ASSERT_TRUE(message.init());
        expectPlaced(viewMan, s.rows);
        EXPECT_EQ(countNamed(root(), "Pane 5891"), s.style == &QV_ModalMessageStyle::confirmAbortAndDisagree ? 0 : 1);
        // The buttons send the box commands; the captions pass presses on.
        const std::string layout = s.style->layoutText();
        // The layout always binds the confirm command. The abort and disagree bindings appear only
        // when the style reports that button.
        EXPECT_NE(layout.find("name='ActionID' id='1' value='6D6D4343'"), std::string::npos);
        EXPECT_EQ(layout.find("name='ActionID' id='1' value='6D6D4143'") != std::string::npos, s.style->hasAbort());
        EXPECT_EQ(layout.find("name='ActionID' id='1' value='6D6D4443'") != std::string::npos, s.style->hasDisagree());
        EXPECT_EQ(layout.rfind("//", 0), 0u) << "each layout leads with its banner";
        auto* confirmCaption = dynamic_cast<QV_View_Label*>(message.confirmLabelControl);
        ASSERT_NE(confirmCaption, nullptr);
        // The confirm caption is flagged as a parent label, so presses on it reach its button.
        EXPECT_TRUE(confirmCaption->parentLabel);
    }
}

TEST_F(MessageBoxes, ButtonsShowTheBoxTextsWhateverTheLayoutSays)
{
    QV_View_BaseModalMessageBox two("Save?", "Keep the changes?", "Save", &QV_ModalMessageStyle::confirmAndAbort,
                                    viewMan);
    ASSERT_TRUE(two.init());
    // The abort caption reads "Cancel" and the disagree caption "No", whatever the layout text
    // says. The confirm caption and the headline take the texts given to the box.
    EXPECT_EQ(captionOf(two.abortLabel), "Cancel");
    EXPECT_EQ(captionOf(two.confirmLabelControl), "Save") << "the layout's \"Yes\" is a placeholder";
    EXPECT_EQ(captionOf(two.headlineLabel), "Save?");

    QV_View_BaseModalMessageBox three("Replace?", "A preset of that name exists.", "Replace",
                                      &QV_ModalMessageStyle::confirmAbortAndDisagree, viewMan);
    ASSERT_TRUE(three.init());
    EXPECT_EQ(captionOf(three.abortLabel), "Cancel") << "the layout says \"Abort\"";
    EXPECT_EQ(captionOf(three.disagreeLabel), "No");
    EXPECT_EQ(captionOf(three.confirmLabelControl), "Replace");
    EXPECT_EQ(captionOf(three.messageLabel), "A preset of that name exists.");

    // The aliases answer what the box answers.
    EXPECT_STREQ(three.getAbortText(), "Cancel");
    // The getters answer with the texts the captions show, not with the ones written in the
    // layout.
    EXPECT_STREQ(three.getDisagreeText(), "No");
    EXPECT_STREQ(three.getConfirmText(), "Replace");
    EXPECT_EQ(three.getLayoutText(), QV_ModalMessageStyle::confirmAbortAndDisagree.setupText);
    EXPECT_FALSE(three.isDone());
}

TEST_F(MessageBoxes, ALayoutWithoutAMessageLabelIsNeverShown)
{
    const std::string layout = "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='0 0 100 100' "
                               "parent='*placeholder*'\n"
                               "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='0 0 10 10' "
                               "parent='ModalMessageBoxPane'\n";
    // The options point into `layout`, which must outlive the box. It does, because both are local
    // to this test.
    const QV_ModalMessageBoxOptions broken = {false, false, layout.c_str()};
    LogCapture log;
    viewMan->queueMessageBox(new QV_View_BaseModalMessageBox("Head", "Text", "OK", &broken, viewMan));
    // The box's `init` fails for lack of a message label. The queued box is then never shown, and
    // the error names the missing label.
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);
    EXPECT_TRUE(log.has("Error! QV_View_BaseModalMessageBox::init can't find ModalMessageMessageLabel"));
    auto* blockerPane = dynamic_cast<QV_ViewControl*>(root()->findByName("ModalMessageBlockerPane"));
    // The check passes whether the blocker was never made or was made and hidden again.
    EXPECT_TRUE(!blockerPane || !blockerPane->isVisible(false)) << "the skin stays reachable";
}

TEST_F(MessageBoxes, LatencyReportsQueueBoxesAndCommandsWithoutABoxDoNothing)
{
    LogCapture log;
    // With no box shown, all three box commands do nothing, and no handler runs.
    viewMan->performMenuCommand(qvFourCC("mmCC"), nullptr, nullptr);
    viewMan->performMenuCommand(qvFourCC("mmAC"), nullptr, nullptr);
    viewMan->performMenuCommand(qvFourCC("mmDC"), nullptr, nullptr);
    EXPECT_FALSE(log.has("onConfirmButtonClicked"));
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);

    // Each latency report queues a box of its own. Only one is shown at a time.
    viewMan->receiveCom("COM_LATENCY_EMERGENCY", "reset");
    viewMan->receiveCom("COM_LATENCY_EMERGENCY", "reset");
    tickIdle();
    QV_View_BaseModalMessageBox* first = viewMan->getShownMessageBox();
    ASSERT_NE(first, nullptr);
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), first) << "one box at a time";
    // Aborting the first box lets the second one show on the next tick. The second box confirms
    // with "OK".
    viewMan->performMenuCommand(qvFourCC("mmAC"), nullptr, nullptr);
    EXPECT_TRUE(log.has("onAbortButtonClicked"));
    tickIdle();
    QV_View_BaseModalMessageBox* second = viewMan->getShownMessageBox();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(captionOf(second->confirmLabelControl), "OK");
    viewMan->performMenuCommand(qvFourCC("mmCC"), nullptr, nullptr);
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);
}
