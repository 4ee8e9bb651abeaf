// Owners for the Win32 handles of the stand-in: each releases its handle once.
#pragma once

#include <windows.h>

#include <utility>

namespace vantorel::sgvfd {

// One handle and the call that releases it; movable, not copyable. A null handle
// is no handle (file handles are stored as null when CreateFile fails).
template <typename Handle, void (*Release)(Handle)>
class TOwned {
 public:
  TOwned() = default;
  explicit TOwned(Handle handle) : handle_(handle) {}
  TOwned(TOwned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TOwned& operator=(TOwned&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  ~TOwned() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(Handle handle = nullptr) {
    if (*this) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// Plain functions, because the address of an imported function is no template argument.
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
inline void DeleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void DeleteMemoryDc(HDC dc) { DeleteDC(dc); }

using THandle = TOwned<HANDLE, CloseKernelHandle>;
using TGdiObject = TOwned<HGDIOBJ, DeleteGdiObject>;
using TMemoryDc = TOwned<HDC, DeleteMemoryDc>;

// Selects an object into a device context for one scope.
class TSelection {
 public:
  TSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;
  ~TSelection() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace vantorel::sgvfd
