#include "vfd/vfd_library.h"

namespace vantorel {

TVfdLibrary VfdLibrary;

std::vector<std::string> VfdExportNames(const std::string& name, int argumentBytes) {
  const std::string bytes = std::to_string(argumentBytes);
  return {name, "_" + name + "@" + bytes, name + "@" + bytes, "_" + name};
}

void TVfdLibrary::Bind(const TVfdFunctions& functions) {
  std::lock_guard<std::mutex> guard(lock_);
  functions_ = functions;
  closed_ = false;
}

bool TVfdLibrary::Init() {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_ || !functions_.Init) return false;
  return VfdCallInit(functions_.Init, kVfdDisplayType, kVfdReserved) != 0;
}

bool TVfdLibrary::IsInited() {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_ || !functions_.IsInited) return false;
  return functions_.IsInited() != 0;
}

bool TVfdLibrary::SetText(const std::string& upper, const std::string& lower) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_ || !functions_.SetText) return false;
  return VfdCallSetText(functions_.SetText, upper.c_str(), lower.c_str()) != 0;
}

void TVfdLibrary::Uninit() {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_ || !functions_.Uninit) return;
  functions_.Uninit();
}

void TVfdLibrary::ShutdownBlank() {
  // Waits for a worker call in progress, then shuts the worker out for good.
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  if (functions_.SetText) VfdCallSetText(functions_.SetText, "", "");
}

void TVfdLibrary::ShutdownRelease() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  if (functions_.Uninit) functions_.Uninit();
}

bool TVfdLibrary::Closed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

}  // namespace vantorel
