// The label control as the framework uses it: its type record, its factory
// and its text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ViewManFixture.h"
#include "controls/QV_View_Label.h"

using namespace qv_test;

namespace {

// Uses the base fixture unchanged.
class LabelTest : public ViewManFixture
{};

} // namespace

TEST_F(LabelTest, IsMadeByItsTypeName)
{
    QV_ViewControl* control = addControl("Label", {4, 5, 64, 12});
    auto* label = dynamic_cast<QV_View_Label*>(control);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getControlTypeInfo(), &QV_View_Label::typeInfo);
    // The creator pointer shows the label was built by its own factory.
    EXPECT_EQ(label->creator, &QV_View_Label::create);
    EXPECT_EQ(std::string(label->getName()), "Label " + std::to_string(label->getInstanceNumber()));
    EXPECT_STREQ(label->getText(), label->getName()) << "a new label shows its name";
    EXPECT_FALSE(label->isContainer());
}

TEST_F(LabelTest, KeepsAtMost254Characters)
{
    auto* label = dynamic_cast<QV_View_Label*>(addControl("Label", {0, 0, 64, 12}));
    ASSERT_NE(label, nullptr);
    // Lengths around the limit, 253, 254 and 255, and far past it: anything longer than 254
    // characters is cut to 254.
    for (size_t length : {0u, 1u, 253u, 254u, 255u, 1000u}) {
        const std::string text(length, 'k');
        label->setText(text.c_str());
        EXPECT_EQ(std::strlen(label->getText()), length < 254 ? length : 254u) << length;
    }
    // After a 254-character text, a short one must leave no old characters behind.
    label->setText("short");
    EXPECT_STREQ(label->getText(), "short") << "a shorter text replaces a longer one whole";
}
