// COM for the About window's shell services: a thread's apartment for a scope and an
// interface pointer that releases itself.
#pragma once

#include <windows.h>

#include <objbase.h>

namespace vantorel {

// COM on this thread for the object's lifetime, as a single-threaded apartment. Only
// a successful initialisation is balanced: a thread already in another apartment keeps it.
class TComApartment {
 public:
  TComApartment()
      : initialised_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;
  ~TComApartment() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_;
};

// Holds one reference to a COM object and releases it.
template <typename Interface>
class TComPtr {
 public:
  TComPtr() = default;
  explicit TComPtr(Interface* object) : object_(object) {}
  TComPtr(TComPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  TComPtr& operator=(TComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  ~TComPtr() { Reset(); }
  Interface* Get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For a function that hands out a new reference through an out parameter.
  void** Receive() {
    Reset();
    return reinterpret_cast<void**>(&object_);
  }
  void Reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }

 private:
  Interface* object_ = nullptr;
};

}  // namespace vantorel
