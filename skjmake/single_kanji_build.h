// The single-kanji dictionary's build: one entry per block, its payload two bytes of the word.
#pragma once

#include "common/build.h"

namespace roq {
extern const BuildKind SINGLE_KANJI_BUILD;
}
