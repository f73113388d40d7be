#include <gtest/gtest.h>

#include "view/QV_ViewControl.h"

TEST(ViewControlLayout, PortDefinitionIsA48ByteRecord) { EXPECT_EQ(sizeof(QV_PortDefinition), 48u); }
