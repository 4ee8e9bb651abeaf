// The About window's pictures: JPEG files stored as resources, decoded by Windows'
// own picture loader into bitmaps of their own size.
#pragma once

#include <windows.h>

#include <utility>

namespace vantorel {

// Owns a GDI object (a bitmap, a font) and deletes it.
template <typename Handle>
class TGdiObject {
 public:
  TGdiObject() = default;
  explicit TGdiObject(Handle handle) : handle_(handle) {}
  TGdiObject(TGdiObject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TGdiObject& operator=(TGdiObject&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  ~TGdiObject() { Reset(); }
  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(Handle handle = nullptr) {
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

using TBitmap = TGdiObject<HBITMAP>;
using TFont = TGdiObject<HFONT>;

// Width and height of a bitmap in pixels; 0 by 0 for none.
SIZE BitmapSize(HBITMAP bitmap);

// Decodes the JPEG picture of an RCDATA resource; an empty bitmap when the resource
// is missing or cannot be decoded.
TBitmap LoadJpegResource(HINSTANCE module, WORD resourceId);

}  // namespace vantorel
