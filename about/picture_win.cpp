#include "about/picture_win.h"

#include <olectl.h>

#include <cstring>

#include "vcl/com_win.h"

namespace vantorel {
namespace {

// A stream over a copy of the bytes; the stream frees the copy when released.
TComPtr<IStream> StreamOverCopy(const void* bytes, DWORD size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return {};
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return {};
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(memory);
  TComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, reinterpret_cast<IStream**>(stream.Receive())))) {
    GlobalFree(memory);
    return {};
  }
  return stream;
}

// The picture object owns its bitmap; the copy outlives it.
TBitmap CopyOfPictureBitmap(IPicture& picture) {
  SHORT type = PICTYPE_NONE;
  OLE_HANDLE handle = 0;
  if (FAILED(picture.get_Type(&type)) || type != PICTYPE_BITMAP) return {};
  if (FAILED(picture.get_Handle(&handle)) || handle == 0) return {};
  // GDI handles fit in 32 bits on 64-bit Windows too, which is why OLE_HANDLE can hold one.
  const auto original = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
  return TBitmap(
      static_cast<HBITMAP>(CopyImage(original, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

}  // namespace

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) == 0) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

TBitmap LoadJpegResource(HINSTANCE module, WORD resourceId) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
  if (!resource) return {};
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return {};
  // The apartment is declared first so that it ends after every COM object here.
  TComApartment com;
  TComPtr<IStream> stream = StreamOverCopy(bytes, size);
  if (!stream) return {};
  TComPtr<IPicture> picture;
  if (FAILED(OleLoadPicture(stream.Get(), static_cast<LONG>(size), FALSE, IID_IPicture,
                            picture.Receive()))) {
    return {};
  }
  return CopyOfPictureBitmap(*picture.Get());
}

}  // namespace vantorel
