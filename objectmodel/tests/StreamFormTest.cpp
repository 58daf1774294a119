#include "Guid.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { EXPECT_TRUE(CGUID() == 0); }
