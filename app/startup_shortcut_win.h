// "Start with Windows": a shortcut Vantorel.lnk in the user's Startup folder, which
// Windows opens at every logon. The shortcut is the whole record: no registry key and
// no setting, so that what the menu shows is what Windows will do.
#pragma once

#include <functional>
#include <string>

namespace vantorel {

constexpr wchar_t kStartupShortcutName[] = L"Vantorel.lnk";

// The user's Startup folder, without a trailing backslash; empty when the system names
// none (the reason in `error`). With `create`, a missing folder is made. A test may
// point it elsewhere.
using TStartupFolderLookup = std::function<std::wstring(bool create, std::wstring* error)>;
extern TStartupFolderLookup StartupFolder;
std::wstring SystemStartupFolder(bool create, std::wstring* error);

// The shortcut in the Startup folder points at `target` (compared as Windows compares
// paths, regardless of case). False when there is none, it points elsewhere (the
// program's folder was moved, another copy placed it) or it cannot be read.
bool StartupShortcutPointsAt(const std::wstring& target);

// Places the shortcut, pointing at `target` and working in the target's folder, in
// place of any shortcut of that name. False with the reason in `error` when it could
// not be written.
bool PlaceStartupShortcut(const std::wstring& target, std::wstring* error);

// Removes the shortcut; one that is not there is no failure. False with the reason in
// `error` when it stays.
bool RemoveStartupShortcut(std::wstring* error);

}  // namespace vantorel
