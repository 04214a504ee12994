// The runtimes throw nothing of their own; when the C++ library has to terminate
// (host memory exhausted), a plain abort is enough. The library's default handler
// would print a demangled type name and link a whole demangler into every runtime.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
