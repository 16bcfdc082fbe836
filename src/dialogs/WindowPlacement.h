#pragma once
// Where a secondary window goes when it is shown: centred over the main window, each
// half rounded to the nearest integer with an exact half going to the even neighbour
// (773 / 2 -> 386, 775 / 2 -> 388). Nothing is clamped to the screen. Qt-free, any thread.

inline int HalfRoundedEven(int value) {
  const int q = value / 2;  // truncates toward zero
  const int r = value % 2;  // -1, 0 or 1
  if (r == 0) return q;
  // value / 2 lies exactly between q and q + r: take the even one.
  return (q % 2 == 0) ? q : q + r;
}

// left = mainLeft + HalfRoundedEven(mainWidth) - HalfRoundedEven(ownWidth); the same
// with the tops and heights.
inline int CentredOrigin(int mainOrigin, int mainExtent, int ownExtent) {
  return mainOrigin + HalfRoundedEven(mainExtent) - HalfRoundedEven(ownExtent);
}
