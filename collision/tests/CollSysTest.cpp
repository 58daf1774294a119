/*
 * Checks that processing a null or empty system returns false and that deleting null is accepted.
 */
#include "CollSys.h"

#include <gtest/gtest.h>

TEST(CollSys, NullSystemIsRefused)
{
    EXPECT_FALSE(CollSysProcessCollisions(nullptr));
    DeleteCollSys(nullptr);
}

TEST(CollSys, EmptySystemProcessesNothing)
{
    CollSys::CCollSys* sys = NewCollSys();
    ASSERT_NE(sys, nullptr);
    EXPECT_FALSE(CollSysProcessCollisions(sys));
    DeleteCollSys(sys);
}
