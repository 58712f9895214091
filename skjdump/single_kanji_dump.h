// The single-kanji dictionary's dump: one entry line per block.
#pragma once

#include "common/dump.h"

namespace roq {
extern const DumpKind SINGLE_KANJI_DUMP;
}
