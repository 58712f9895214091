// The main dictionary's build: one or more words per block, each behind its word length.
#pragma once

#include "common/build.h"

namespace roq {
extern const BuildKind MAIN_BUILD;
}
