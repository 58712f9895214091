// skjmake Text_file Dictionary_file: builds a single-kanji dictionary from a source text.
#include <unistd.h>

#include "common/build.h"
#include "common/text_stream.h"
#include "skjmake/single_kanji_build.h"

int main(int argc, char** argv) {
  roq::TextSink console(STDOUT_FILENO);
  int status = 0;
  try {
    if (argc != 3) throw roq::FatalError(roq::SINGLE_KANJI_BUILD.usage);
    roq::run_build(roq::SINGLE_KANJI_BUILD, argv[1], argv[2], console);
  } catch (const roq::FatalError& error) {
    status = roq::report(console, error);
  }
  (void)console.flush();
  return status;
}
