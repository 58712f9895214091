/* The version of libroqdic: the macros say which headers a program was compiled against,
 * roq_version() and roq::version() which library it runs with. CMakeLists.txt takes the
 * project's version from the three macros below, so they are its one source.
 *
 * What stays stable:
 * - Within a major version (the shared library's SONAME, libroqdic.so.1), a program built
 *   against an earlier minor version runs with a later one unchanged: the C interface
 *   (roq/roqdic.h) keeps every function, type and constant, and the C++ classes and functions of
 *   roq/dictionary.h and roq/status.h keep their signatures and their layout (sizes, members,
 *   enumerator values). A minor version only adds: functions, enumerators at the end of an
 *   enumeration, new error codes. A caller must therefore take an unknown code or enumerator as
 *   "some other error". A patch version changes behaviour only to mend faults.
 * - The C++ interface passes std::string, std::string_view and std::vector, so it also needs
 *   the same C++ runtime ABI as the library was built with (libstdc++'s, on GNU/Linux); the C
 *   interface needs only the C one, and is what other languages and long-lived programs use.
 * - Across major versions nothing is promised; the SONAME changes with it.
 * - Text (roq_strerror, the messages) is for people and may change in any version. */
#ifndef ROQ_VERSION_H
#define ROQ_VERSION_H

#include "roq/export.h"

#define ROQDIC_VERSION_MAJOR 1
#define ROQDIC_VERSION_MINOR 0
#define ROQDIC_VERSION_PATCH 0

/* One number that grows with each release: 10000 * major + 100 * minor + patch. */
#define ROQDIC_VERSION_NUMBER \
  (ROQDIC_VERSION_MAJOR * 10000 + ROQDIC_VERSION_MINOR * 100 + ROQDIC_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library the program runs with, as ROQDIC_VERSION_NUMBER gives it, and as
 * "major.minor.patch". */
ROQDIC_API int roq_version(void);
ROQDIC_API const char* roq_version_string(void);

#ifdef __cplusplus
}  // extern "C"

namespace roq {

struct Version {
  int major;
  int minor;
  int patch;
};

// The version of the library the program runs with (the macros give the headers').
ROQDIC_API Version version();

}  // namespace roq
#endif

#endif /* ROQ_VERSION_H */
