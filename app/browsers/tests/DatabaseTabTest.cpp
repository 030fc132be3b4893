#include <gtest/gtest.h>

TEST(DatabaseTab, Builds) {}
