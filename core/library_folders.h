// The folders in which the program looks for what it loads or starts from outside
// (the display library, the fan controller's software), in order. Each is a full
// path: a relative one (".", "bin", "\tools", "C:tools") would be found from the
// working folder, which any shortcut or caller may choose, so it is left out.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

// The folders of a PATH value, split at its semicolons, in order.
std::vector<std::wstring> SplitPathVariable(const std::wstring& path);

// A full path: a drive letter, a colon and a separator ("C:\"), or a UNC name ("\\").
bool IsFullFolderPath(const std::wstring& folder);

// The folders to search: `fixed` (the program's folder, the system folder, the Windows
// folder) and then the folders of `path`. Empty and relative ones are left out, and
// so is a folder that comes again (case and a trailing separator aside). Each ends
// with a backslash.
std::vector<std::wstring> LibrarySearchFolders(const std::vector<std::wstring>& fixed,
                                               const std::wstring& path);

}  // namespace vantorel
