#include "Figurant.h"
#include <gtest/gtest.h>
TEST(Figurant, Builds) {}
