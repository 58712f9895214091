/*
 * Gives the library's version as a number, a string and a struct, all from the version header's
 * macros.
 */
#include "roq/version.h"

// Two steps, so that the argument is expanded before # makes it text; with one, the string would
// hold the macro's name.
#define ROQ_STRINGIFY2(x) #x
#define ROQ_STRINGIFY(x) ROQ_STRINGIFY2(x)

extern "C" int roq_version(void) { return ROQDIC_VERSION_NUMBER; }

extern "C" const char* roq_version_string(void) {
  return ROQ_STRINGIFY(ROQDIC_VERSION_MAJOR) "." ROQ_STRINGIFY(ROQDIC_VERSION_MINOR) "." ROQ_STRINGIFY(
      ROQDIC_VERSION_PATCH);
}

namespace roq {

Version version() { return Version{ROQDIC_VERSION_MAJOR, ROQDIC_VERSION_MINOR, ROQDIC_VERSION_PATCH}; }

}  // namespace roq
