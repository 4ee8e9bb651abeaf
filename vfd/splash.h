// What the worker shows when it starts, before its first pass: the splash that
// scrolls the credit line and the home page, then "Preparing".
#pragma once

#include <string>
#include <vector>

#include "vfd/screen_texts.h"

namespace vantorel {

constexpr char kPreparingText[] = "Preparing";

// Three blanks, the credit line, two blanks: 48 characters.
constexpr char kSplashLine1[] = "   mCubed T-Balancer interface by Brevikmorlan  ";
constexpr char kSplashIndent[] = "   ";
constexpr int kSplashSleepMs = 30;

// The splash scroll: step k shows the pieces of both lines at position k with count
// k + 16, one step per character of line 1. Line 2's piece is empty once k passes
// its end.
std::vector<TScreenLines> SplashSteps(const std::string& splashLine1,
                                      const std::string& splashLine2);

// Three blanks followed by the home-page address.
std::string MakeSplashLine2(const std::string& homePage);

}  // namespace vantorel
