// The main dictionary's dump: one entry line per word of a block.
#pragma once

#include "common/dump.h"

namespace roq {
extern const DumpKind MAIN_DUMP;
}
