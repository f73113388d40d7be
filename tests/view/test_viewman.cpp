#include <gtest/gtest.h>

#include "ViewManFixture.h"

using namespace qv_test;

class ViewManBasics : public ViewManFixture
{};

TEST_F(ViewManBasics, FixtureBuildsAnEditorWithARootPane)
{
    ASSERT_NE(viewMan, nullptr);
    ASSERT_NE(root(), nullptr);
    EXPECT_STREQ(root()->getName(), "rootPane");
    QV_ViewControl* knob = addControl("Knob", {10, 10, 28, 28});
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->parent, root());
    ASSERT_NE(viewMan->getContext(), nullptr);
    tickIdle(2);
}
