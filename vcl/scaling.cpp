#include "vcl/scaling.h"

#include <cstdint>

namespace vantorel {

int ScaleDesignPixels(int value, int pixelsPerInch) {
  const std::int64_t product = static_cast<std::int64_t>(value) * pixelsPerInch;
  const std::int64_t half = kDesignPixelsPerInch / 2;
  // Division truncates towards zero; adding half the divisor away from zero first
  // rounds halves away from zero.
  const std::int64_t rounded = (product + (product < 0 ? -half : half)) / kDesignPixelsPerInch;
  return static_cast<int>(rounded);
}

TDesignRect ScaleDesignRect(const TDesignRect& rect, int pixelsPerInch) {
  const int left = ScaleDesignPixels(rect.left, pixelsPerInch);
  const int top = ScaleDesignPixels(rect.top, pixelsPerInch);
  const int right = ScaleDesignPixels(rect.left + rect.width, pixelsPerInch);
  const int bottom = ScaleDesignPixels(rect.top + rect.height, pixelsPerInch);
  return {left, top, right - left, bottom - top};
}

}  // namespace vantorel
