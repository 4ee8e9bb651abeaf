#include "core/display_mirror.h"

#include <utility>

namespace vantorel {

bool TDisplayMirror::Post(TMirroredDisplay shown) {
  return handOver_.Post([&](TMirroredDisplay& held) { held = std::move(shown); });
}

TMirroredDisplay TDisplayMirror::Take() {
  return handOver_.Take([](const TMirroredDisplay& held) { return held; });
}

bool TDisplayMirror::Close() { return handOver_.Close(); }

}  // namespace vantorel
