// Byte texts made wide for the W functions of Windows, each way written once.
#pragma once

#include <windows.h>

#include <string>

namespace vantorel {

// The display's texts are Windows-1252 bytes, whatever the system's code page.
constexpr UINT kWindows1252 = 1252;

// A text in the Windows code page (the settings file's keys and values, an error's
// text); empty when Windows cannot convert it.
std::wstring WidenAnsi(const std::string& text);

// A text in `codePage`. Where Windows lacks that code page, the text in the Windows
// code page instead, rather than nothing: the same characters that the status bar
// shows for the bytes (it takes them as they are, through the ANSI call), and the
// program's own words, plain ASCII, read as they should. A test passes a code page
// that no system has.
std::wstring WidenCodePage(UINT codePage, const std::string& text);

// The display's bytes as the VFD shows them: WidenCodePage(kWindows1252, bytes).
std::wstring Widen1252(const std::string& bytes);

}  // namespace vantorel
