// Forms are designed in pixels at 96 pixels per inch. On a screen set to more, every
// designed rectangle, client size and font height is multiplied by the screen's
// pixels per inch over 96, rounded as Windows' MulDiv rounds: to the nearest
// integer, halves away from zero.
#pragma once

namespace vantorel {

constexpr int kDesignPixelsPerInch = 96;

// value × pixelsPerInch / 96, rounded as MulDiv rounds.
int ScaleDesignPixels(int value, int pixelsPerInch);

struct TDesignRect {
  int left;
  int top;
  int width;
  int height;
};

// A designed rectangle on the screen: its edges are scaled, not its size, so that
// controls that meet in the design still meet, and one that ends where another
// begins still does.
TDesignRect ScaleDesignRect(const TDesignRect& rect, int pixelsPerInch);

}  // namespace vantorel
