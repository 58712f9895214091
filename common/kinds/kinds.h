// The two kinds of dictionary, as the build and dump procedures see them.
#pragma once

#include "build/build.h"
#include "dump/dump.h"

namespace roq {

// Main dictionary: one or more words per block, each behind its word length.
extern const BuildKind MAIN_BUILD;
extern const DumpKind MAIN_DUMP;

// Single-kanji dictionary: one two-byte kanji per block.
extern const BuildKind SINGLE_KANJI_BUILD;
extern const DumpKind SINGLE_KANJI_DUMP;

}  // namespace roq
