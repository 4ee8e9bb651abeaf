// Provisional body: the rotation comes with the display worker. Until then the
// worker only waits for its stop request.
#include "vfd/Unit2.h"

namespace vantorel {
namespace {
constexpr DWORD kSleepStepMs = 50;
}

std::shared_ptr<TWorkThread> TWorkThread::Create(bool createSuspended) {
  auto worker = std::make_shared<TWorkThread>();
  if (!worker->StartThread(createSuspended)) return nullptr;
  return worker;
}

void TWorkThread::Execute() {
  while (!Terminated()) Sleep(kSleepStepMs);
}

}  // namespace vantorel
