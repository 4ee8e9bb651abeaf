// What ends the program when an exception finds no handler. The runtime's own handler
// prints the exception's type to the standard error, which a windowed program does
// not have, and to do so links the whole C++ name demangler (about 50 KB of the
// 32-bit program). Ending at once is all it would achieve here.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
