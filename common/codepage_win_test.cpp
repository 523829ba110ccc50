// The Windows tests must run in the players' code pages.
#include <windows.h>

#include <gtest/gtest.h>

TEST(WindowsCodePages, AnsiAndOemAre936) {
  EXPECT_EQ(GetACP(), 936u);
  EXPECT_EQ(GetOEMCP(), 936u);
}
