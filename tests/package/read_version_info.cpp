// Prints the version information of a program file as Windows reads it for the
// file's properties: the fixed file version, then the product name and version and
// the file description of the first translation.
//   read_version_info.exe <file>
// Exit code 0 when the file has version information, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t* StringValue(const void* block, const wchar_t* translation, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\") + translation + L"\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block, path.c_str(), &value, &length) || length == 0) return L"";
  return static_cast<const wchar_t*>(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: read_version_info <file>\n");
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) return 1;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) return 1;

  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return 1;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  std::printf("FileVersionNumbers=%lu.%lu.%lu.%lu\n",
              static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
              static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
              static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
              static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));

  struct TTranslation {
    WORD language;
    WORD codePage;
  };
  void* translations = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations, &length) ||
      length < sizeof(TTranslation)) {
    return 1;
  }
  const auto* first = static_cast<const TTranslation*>(translations);
  wchar_t translation[16];
  std::swprintf(translation, 16, L"%04x%04x", first->language, first->codePage);
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion",
                              L"FileDescription", L"LegalCopyright"}) {
    std::printf("%ls=%ls\n", name, StringValue(block.data(), translation, name));
  }
  return 0;
}
