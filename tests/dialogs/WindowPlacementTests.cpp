/*
 * Checks the arithmetic that centres dialogs: halves round to the even neighbour, and the origin
 * is the main window's start plus half its size minus half the dialog's, even when negative.
 */
#include "dialogs/WindowPlacement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, HalvesRoundExactHalvesToEven) {
  // 773 / 2 = 386.5 goes down to 386, while 775 / 2 = 387.5 goes up to 388.
  struct {
    int Value, Half;
  } cases[] = {{773, 386}, {775, 388}, {774, 387}, {1, 0},   {3, 2},
               {0, 0},     {-1, 0},    {-3, -2},   {-5, -2}, {241, 120}};
  for (const auto& c : cases) EXPECT_EQ(HalfRoundedEven(c.Value), c.Half) << c.Value;
}

TEST(WindowPlacement, CentresWithoutClamping) {
  // 100 + 386 - 189 = 297. In the next case 441 / 2 = 220.5 gives 220, so 0 + 100 - 220 = -120.
  EXPECT_EQ(CentredOrigin(100, 773, 378), 297);
  EXPECT_EQ(CentredOrigin(0, 200, 441), -120);  // a dialog wider than the main window
  EXPECT_EQ(CentredOrigin(-500, 100, 100), -500);
}
