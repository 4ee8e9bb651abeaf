#include "vfd/splash.h"

namespace vantorel {

std::vector<TScreenLines> SplashSteps(const std::string& splashLine1,
                                      const std::string& splashLine2) {
  std::vector<TScreenLines> steps;
  const int length = static_cast<int>(splashLine1.size());
  steps.reserve(splashLine1.size());
  for (int k = 0; k < length; ++k) {
    steps.push_back(
        {CopyPiece(splashLine1, k, k + kVfdColumns), CopyPiece(splashLine2, k, k + kVfdColumns)});
  }
  return steps;
}

std::string MakeSplashLine2(const std::string& homePage) { return kSplashIndent + homePage; }

}  // namespace vantorel
