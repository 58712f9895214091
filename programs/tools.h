// The four converters as the program layer runs them: each is a kind of the library's build or
// dump procedure, with the usage line and messages of its own.
//
// A run opens both files (the text first), runs the procedure, closes both, and turns what the
// library reports into the tool's Shift_JIS messages on standard output and its exit status.
#pragma once

#include "common/build/build.h"
#include "common/dump/dump.h"
#include "programs/messages.h"

namespace roq {

class TextSink;

struct BuilderTool {
  const char* name;  // "dicmake": for the one English line of a run that runs out of memory
  Message usage;
  const BuildKind& kind;
};

struct DumperTool {
  const char* name;
  Message usage;
  Message wrong_magic;  // for a dictionary of the other kind, or of no kind
  const DumpKind& kind;
};

extern const BuilderTool DICMAKE;
extern const BuilderTool SKJMAKE;
extern const DumperTool DICDUMP;
extern const DumperTool SKJDUMP;

// Memory that a run needed could not be had. The converters treat it as an output that cannot be
// written (the builders' write-failure message and status 1, the dumpers' status 255) and, since
// none of their messages names it, also write "TOOL: out of memory" on standard error.
struct OutOfMemory {};

// A builder's run after its arguments are checked: builds, closes both files, prints the
// summary. Throws FatalError or OutOfMemory; every byte written before the fault stays in the
// dictionary file.
void run_build(const BuilderTool& tool, const char* text_name, const char* dict_name,
               TextSink& console);

// A dumper's run after its arguments are checked. Returns the exit status: 0, or 255 when the
// text could not be written out and closed. Throws FatalError or OutOfMemory; the text file
// keeps every byte written before the fault. "-" as the text name is `console`.
[[nodiscard]] int run_dump(const DumperTool& tool, const char* dict_name, const char* text_name,
                           TextSink& console);

// What a converter's main does: checks that there are two arguments, runs, prints the message of
// a fatal error, and returns the exit status.
int builder_main(const BuilderTool& tool, int argc, char** argv);
int dumper_main(const DumperTool& tool, int argc, char** argv);

}  // namespace roq
