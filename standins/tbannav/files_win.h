// File and text helpers of the stand-in's Windows side: whole-file reads, change
// stamps, append-only logs, the program's folder and the environment.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tbannav {

// Owns a kernel handle that CreateFile-style calls return (INVALID_HANDLE_VALUE: none).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release();
  void Reset();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// What tells a changed file: its last write time and its size.
struct FileStamp {
  uint64_t writeTime = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp& other) const {
    return writeTime == other.writeTime && size == other.size;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

std::optional<FileStamp> StampOf(const std::wstring& path);
// The whole file as bytes; nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::wstring& path);

// An append-only text log: each line goes to the file at once, so a reader in
// another process sees it; other processes may append to the same file.
class LogFile {
 public:
  // Switches to `path` (kept open when unchanged); an empty path closes the log.
  void Open(const std::wstring& path);
  void Write(std::string_view line);

 private:
  std::wstring path_;
  UniqueHandle file_;
};

std::wstring ProgramFolder();
std::wstring FolderOf(const std::wstring& path);
// The variable's value; empty when unset.
std::wstring EnvironmentValue(const wchar_t* name);

// Conversions between the process's ANSI code page and UTF-16.
std::wstring WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::wstring_view text);

}  // namespace tbannav
