// COM for the program's shell services (shortcuts, pictures, web links): a thread's
// apartment for a scope and an interface pointer that releases itself. Every user of
// COM in the program goes through TComApartment, so that all of them set it up alike.
#pragma once

#include <windows.h>

#include <objbase.h>

namespace vantorel {

// How a thread's COM is set up; a test may record the call instead.
using TCoInitializeEx = HRESULT(WINAPI*)(LPVOID, DWORD);
struct TComSeams {
  TCoInitializeEx CoInitializeExCall;
};
extern TComSeams ComSeams;

// What the program asks of COM: a single-threaded apartment, as the shell's objects
// want, with OLE1's DDE support off. The user-interface thread also runs the poll's
// DDEML conversations, and that support (which CoInitialize leaves on) is DDE of its
// own on the same thread, for a technology that nothing here uses.
constexpr DWORD kComApartmentFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;

// COM on this thread for the object's lifetime. Only a successful set-up is balanced:
// a thread already in the other threading model keeps it, and may use COM as it is.
class TComApartment {
 public:
  TComApartment() : result_(ComSeams.CoInitializeExCall(nullptr, kComApartmentFlags)) {}
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;
  ~TComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // Whether COM may be used here: S_OK also for a thread in the other model.
  HRESULT Result() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

 private:
  HRESULT result_;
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
