// What the fuzz targets check. Each check runs the real procedure as a run on files does, on
// memory files with small buffers (and a build in memory as well, to hold it against); a fatal
// error of the expected kinds is a normal end, and anything else found is reported on standard
// error and ends the process with abort(), which the fuzzer records as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/reference_dump.h"

namespace roq {
struct BuildKind;
struct DumpKind;
}  // namespace roq

namespace roq::fuzz {

// Builds `data` as source text. A build ends in a dictionary or in a fault of the text; a
// dictionary has the shape of a complete one, dumps without error to one line per entry it
// holds, and its text builds again to the same lines.
void check_build(const BuildKind& build, const DumpKind& dump, PayloadShape shape,
                 const std::uint8_t* data, std::size_t size);

// Dumps `data` as a dictionary. The dump writes exactly the text of reference_dump and ends as
// it does, and every reading it writes is made of kana pairs.
void check_dump(const DumpKind& dump, PayloadShape shape, const std::uint8_t* data,
                std::size_t size);

}  // namespace roq::fuzz
