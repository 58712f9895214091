// dicdump Dictionary_file Text_file: writes a main dictionary back as source text.
#include <unistd.h>

#include "common/dump.h"
#include "common/text_stream.h"
#include "dicdump/main_dump.h"

int main(int argc, char** argv) {
  roq::TextSink console(STDOUT_FILENO);
  int status;
  try {
    if (argc != 3) throw roq::FatalError(roq::MAIN_DUMP.usage);
    status = roq::run_dump(roq::MAIN_DUMP, argv[1], argv[2], console);
  } catch (const roq::FatalError& error) {
    status = roq::report(console, error);
  }
  (void)console.flush();
  return status;
}
