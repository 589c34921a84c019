#include <gtest/gtest.h>
#include "Ferrow/ValueTypes.h"
TEST(Smoke, Builds) { EXPECT_EQ(Hardware::SmbusId(5).value(), 5); }
