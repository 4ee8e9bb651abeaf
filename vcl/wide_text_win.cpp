#include "vcl/wide_text_win.h"

namespace vantorel {
namespace {

// Empty for the empty text, and when the conversion fails (an unknown code page).
std::wstring Converted(UINT codePage, const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring WidenAnsi(const std::string& text) { return Converted(CP_ACP, text); }

std::wstring WidenCodePage(UINT codePage, const std::string& text) {
  std::wstring wide = Converted(codePage, text);
  return wide.empty() ? WidenAnsi(text) : wide;
}

std::wstring Widen1252(const std::string& bytes) { return WidenCodePage(kWindows1252, bytes); }

}  // namespace vantorel
