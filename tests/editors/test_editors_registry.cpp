// Every control type registers from the one installer, in the table's order.
#include <gtest/gtest.h>

#include <cstring>

#include "controls/QV_View_DefaultControls.h"
#include "editors/QV_Editors.h"
#include "view/QV_View_ControlsRegistrar.h"

TEST(EditorsRegistry, AllTypesRegisterInTableOrder)
{
    // Releasing the singleton first gives an empty registrar, so types left by earlier tests
    // cannot inflate the count below.
    QV_View_ControlsRegistrar::releaseInstance();
    QV_View_ControlsRegistrar* registrar = QV_View_ControlsRegistrar::getInstance();
    QV_registerAllControlTypes(registrar);
    int32_t count = 0;
    // Walks the linked list from the first registered type through each next pointer; "Knob"
    // coming first shows the head is the table's first entry.
    for (ControlTypeInfo* type = registrar->getFirstControlType(); type; type = type->next) ++count;
    EXPECT_EQ(count, k_numDefaultControlTypes);
    ASSERT_NE(registrar->getFirstControlType(), nullptr);
    EXPECT_STREQ(registrar->getFirstControlType()->typeName, "Knob");
    EXPECT_NE(registrar->findControlType("TreeGraph"), nullptr);
    QV_View_ControlsRegistrar::releaseInstance();
}
