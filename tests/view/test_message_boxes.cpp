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

int32_t countNamed(QV_Tree* node, const char* wanted)
{
    int32_t n = 0;
    for (; node; node = node->nextSibling) {
        if (auto* object = dynamic_cast<QV_GuiObject*>(node))
            if (std::string(object->getName()) == wanted) ++n;
        n += countNamed(node->firstChild, wanted);
    }
    return n;
}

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
    auto* box = new QV_View_BaseLatencyEmergencyMessageBox(viewMan);
    viewMan->queueMessageBox(box);
    tickIdle();
    ASSERT_EQ(viewMan->getShownMessageBox(), box);
    ASSERT_NE(box->boxPane, nullptr);
    ASSERT_NE(box->blockerPane, nullptr);
    EXPECT_TRUE(box->blockerPane->isVisible(false));
    const QV_Rect& outer = box->blockerPane->bounds;
    const QV_Rect& inner = box->boxPane->bounds;
    EXPECT_FLOAT_EQ(inner.x - outer.x, (outer.width - 290.0f) / 2.0f);
    EXPECT_FLOAT_EQ(inner.y - outer.y, (outer.height - 220.0f) / 2.0f);
    auto* headline = dynamic_cast<QV_View_Label*>(box->headlineLabel);
    ASSERT_NE(headline, nullptr);
    EXPECT_STREQ(headline->getText(), "Base Latency Reset");
    auto* ok = dynamic_cast<QV_View_Label*>(box->confirmLabelControl);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(ok->getText(), "OK");

    LogCapture log;
    EXPECT_TRUE(viewMan->performMenuCommand(qvFourCC("mmCC"), nullptr, nullptr));
    EXPECT_TRUE(log.has("onConfirmButtonClicked"));
    EXPECT_TRUE(box->isFinished());
    EXPECT_FALSE(box->blockerPane->isVisible(false)); // the skin is reachable again
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);
}

TEST_F(MessageBoxes, MissingAbortButtonFailsInit)
{
    LogCapture log;
    QV_View_BaseModalMessageBox box("Head", "Text", "OK", &k_withAbort, viewMan);
    EXPECT_FALSE(box.init());
    EXPECT_TRUE(log.has("Error! QV_View_BaseModalMessageBox::init can't find ModalMessageAbortButton"));
    EXPECT_TRUE(log.has("can't find ModalMessageAbortLabel"));
    EXPECT_NE(box.confirmButton, nullptr); // the rest is still found
}

TEST_F(MessageBoxes, QueuedBoxesShowInTurnAndTheOldPaneGoes)
{
    auto* first = new QV_View_BaseLatencyEmergencyMessageBox(viewMan);
    auto* second = new QV_View_BaseModalMessageBox("Second", "Another text", "Fine",
                                                   &QV_View_BaseLatencyEmergencyMessageBox::options, viewMan);
    viewMan->queueMessageBox(first);
    viewMan->queueMessageBox(second);
    tickIdle();
    ASSERT_EQ(viewMan->getShownMessageBox(), first);
    EXPECT_EQ(second->boxPane, nullptr); // not built before its turn
    tickIdle(2);
    EXPECT_EQ(viewMan->getShownMessageBox(), first);

    viewMan->performMenuCommand(qvFourCC("mmCC"), nullptr, nullptr);
    tickIdle();
    ASSERT_EQ(viewMan->getShownMessageBox(), second);
    ASSERT_NE(second->boxPane, nullptr);
    EXPECT_EQ(countNamed(root(), "ModalMessageBoxPane"), 1);
    EXPECT_EQ(root()->findByName("ModalMessageBoxPane"), second->boxPane);
    auto* message = dynamic_cast<QV_View_Label*>(second->messageLabel);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->getText(), "Another text");

    // The base box's abort finishes it; hiding takes the blocker away.
    second->onAbortButtonClicked();
    EXPECT_TRUE(second->isFinished());
    second->hide();
    EXPECT_FALSE(second->blockerPane->isVisible(false));
    tickIdle();
    EXPECT_EQ(viewMan->getShownMessageBox(), nullptr);
}
