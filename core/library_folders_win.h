// The folders searched for what the program loads or starts from outside, as Windows
// names them on this machine (see library_folders.h).
#pragma once

#include <string>
#include <vector>

namespace vantorel {

// `programFolder`, the Windows system folder, the Windows folder, then the folders of
// PATH that are full paths; in order, each once, each with a trailing backslash.
std::vector<std::wstring> SearchFolders(const std::wstring& programFolder);

}  // namespace vantorel
