#include "DialogManager.h"
#include <gtest/gtest.h>
TEST(PalaverGraph, Builds) {}
