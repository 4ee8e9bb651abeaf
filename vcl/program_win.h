// Where the running program lies.
#pragma once

#include <string>

namespace vantorel {

// The executable's full path.
std::wstring ProgramPath();
// Its folder, with a trailing backslash.
std::wstring ProgramFolder();

}  // namespace vantorel
