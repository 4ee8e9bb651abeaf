// "Start with Windows": a shortcut Vantorel.lnk in the user's Startup folder, which
// Windows opens at every logon. The shortcut is the program's whole record (no setting,
// nothing of its own in the registry), so that what the menu shows is what Windows
// will do. From Windows 8 on, Task Manager and Settings disable a Startup-folder item
// without removing it, by a mark in the registry (StartupApproved): the tick heeds
// that mark, and ticking and unticking clear it.
#pragma once

#include <functional>
#include <string>

namespace vantorel {

constexpr wchar_t kStartupShortcutName[] = L"Vantorel.lnk";

// The user's Startup folder, without a trailing backslash; empty when the system names
// none (the reason in `error`). With `create`, a missing folder is made.
using TStartupFolderLookup = std::function<std::wstring(bool create, std::wstring* error)>;
std::wstring SystemStartupFolder(bool create, std::wstring* error);

// The shortcut in the Startup folder points at `target` (compared as Windows compares
// paths, regardless of case). False when there is none, it points elsewhere (the
// program's folder was moved, another copy placed it) or it cannot be read.
bool StartupShortcutPointsAt(const std::wstring& target);

// Where Windows 8 and later keep their marks for the items of the Startup folder,
// under HKEY_CURRENT_USER; the value is the shortcut's file name. XP and Vista have no
// such key, and it is never created.
constexpr wchar_t kSystemStartupApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// Where the shortcut and its mark are looked for: the system's Startup folder and
// kSystemStartupApprovedKey. A test may point either elsewhere.
struct TStartupSeams {
  TStartupFolderLookup Folder;
  const wchar_t* ApprovedKey;
};
extern TStartupSeams StartupSeams;

// The mark as Task Manager writes it: 12 bytes, the first odd for a disabled item
// (3, followed by the time it was disabled), even for an enabled one (2 or 6).
constexpr unsigned long kStartupMarkBytes = 12;
constexpr unsigned char kStartupMarkEnabled = 2;

// Windows has marked the shortcut disabled (it stays in the folder but is not run).
bool StartupShortcutDisabled();

// What the tick shows: the shortcut points at `target` and Windows has not disabled it.
bool StartsWithWindows(const std::wstring& target);

// Places the shortcut, pointing at `target` and working in the target's folder, in
// place of any shortcut of that name, and turns a disabled mark into an enabled one
// (a mark that is not there, or says enabled, is left alone). False with the reason
// in `error` when the shortcut could not be written or the mark not changed.
bool PlaceStartupShortcut(const std::wstring& target, std::wstring* error);

// Removes the shortcut, then its mark; one that is not there is no failure. False with
// the reason in `error` when the shortcut stays (a mark left behind names no item and
// does no harm: the next placing clears it).
bool RemoveStartupShortcut(std::wstring* error);

}  // namespace vantorel
