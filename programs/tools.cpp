#include "programs/tools.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "common/build/build.h"
#include "common/dump/dump.h"
#include "common/streams/fd_io.h"
#include "common/kinds/kinds.h"
#include "common/streams/text_stream.h"
#include "programs/files.h"

namespace roq {

// The status of a dump whose text could not be written out.
constexpr int DUMP_NOT_WRITTEN = 255;

const BuilderTool DICMAKE = {"dicmake", Message::usage_dicmake, MAIN_BUILD};
const BuilderTool SKJMAKE = {"skjmake", Message::usage_skjmake, SINGLE_KANJI_BUILD};
const DumperTool DICDUMP = {"dicdump", Message::usage_dicdump, Message::not_main_dictionary,
                            MAIN_DUMP};
const DumperTool SKJDUMP = {"skjdump", Message::usage_skjdump,
                            Message::not_single_kanji_dictionary, SINGLE_KANJI_DUMP};

namespace {

// "TOOL: out of memory" on standard error, written with no memory of its own.
void say_out_of_memory(const char* tool) {
  const std::size_t size = std::strlen(tool);
  const char rest[] = ": out of memory\n";
  if (::write(STDERR_FILENO, tool, size) == ssize_t(size))
    (void)!::write(STDERR_FILENO, rest, sizeof rest - 1);
}

}  // namespace

void run_build(const BuilderTool& tool, const char* text_name, const char* dict_name,
               TextSink& console) {
  File text_file = open_text_input(text_name);
  // Emptying the dictionary would destroy the text before it is read.
  if (same_file(text_file, dict_name)) throw FatalError(Message::cannot_open_dictionary);
  // The messages go to standard output: a dictionary there would have them inside it.
  if (same_as_standard_output(dict_name)) throw FatalError(Message::cannot_open_dictionary);
  File dict_file = open_dictionary_output(dict_name);
  dict_file.reserve(room_for_dictionary(regular_file_size(text_file.fd())));
  ConsoleNotices notices(console);
  BuildSummary summary;
  const Status status =
      build_dictionary(tool.kind, text_file.fd(), dict_file.fd(), notices, summary);
  if (status.code() == Status::Code::out_of_memory) throw OutOfMemory();
  if (!status.ok()) throw fatal_error(status);
  (void)text_file.close();  // nothing of the run depends on closing the input
  if (!dict_file.close()) throw FatalError(Message::write_failed);
  print(console, Message::summary, {summary.entries, summary.max_block_length});
}

int run_dump(const DumperTool& tool, const char* dict_name, const char* text_name,
             TextSink& console) {
  const bool to_console = is_standard_stream_name(text_name);
  // Emptying the text would destroy the dictionary before it is read.
  if (!to_console && same_file(text_name, dict_name)) throw FatalError(Message::cannot_open_text);
  File text_file = open_text_output(text_name);
  std::unique_ptr<TextSink> own_text;
  if (!to_console) own_text = std::make_unique<TextSink>(text_file.fd());
  TextSink& text = to_console ? console : *own_text;
  {
    File dict_file = open_dictionary_input(dict_name);
    text_file.reserve(room_for_text(regular_file_size(dict_file.fd())));
    const Status status = dump_dictionary(tool.kind, dict_file.fd(), text);
    if (status.code() == Status::Code::out_of_memory) {
      // The lines made before it go to the file, as after any other fault.
      (void)text.flush();
      throw OutOfMemory();
    }
    if (!status.ok()) throw fatal_error(status, tool.wrong_magic);
    (void)dict_file.close();  // the dictionary was only read
  }
  const bool written = text.flush();
  const bool closed = text_file.close();
  return written && closed ? 0 : DUMP_NOT_WRITTEN;
}

namespace {

// A builder that runs out of memory: its write-failure message, status 1.
int out_of_memory(const BuilderTool& tool, TextSink& console) {
  say_out_of_memory(tool.name);
  try {
    return report(console, FatalError(Message::write_failed));
  } catch (const std::bad_alloc&) {  // not even the message's few bytes
    return 1;
  }
}

// An output over the file-size limit (ulimit -f) is a failed write, reported as any other, not
// the end of the process.
void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace

int builder_main(const BuilderTool& tool, int argc, char** argv) {
  // A dictionary that goes to a pipe whose reader has gone is a failed write, reported as for a
  // file, not the end of the process.
  ::signal(SIGPIPE, SIG_IGN);
  ignore_file_size_signal();
  try {
    TextSink console(STDOUT_FILENO);
    int status = 0;
    try {
      if (argc != 3) throw FatalError(tool.usage);
      run_build(tool, argv[1], argv[2], console);
    } catch (const FatalError& error) {
      status = report(console, error);
    } catch (const OutOfMemory&) {
      status = out_of_memory(tool, console);
    } catch (const std::bad_alloc&) {
      status = out_of_memory(tool, console);
    }
    (void)console.flush();
    return status;
  } catch (const std::bad_alloc&) {  // not even the console's buffer
    say_out_of_memory(tool.name);
    print_plainly(STDOUT_FILENO, Message::write_failed);
    return 1;
  }
}

int dumper_main(const DumperTool& tool, int argc, char** argv) {
  ignore_file_size_signal();
  try {
    TextSink console(STDOUT_FILENO);
    int status;
    try {
      if (argc != 3) throw FatalError(tool.usage);
      status = run_dump(tool, argv[1], argv[2], console);
    } catch (const FatalError& error) {
      status = report(console, error);
    } catch (const OutOfMemory&) {
      say_out_of_memory(tool.name);
      status = DUMP_NOT_WRITTEN;
    }
    (void)console.flush();
    return status;
  } catch (const std::bad_alloc&) {  // memory the program layer needed, the console's included
    say_out_of_memory(tool.name);
    return DUMP_NOT_WRITTEN;
  }
}

}  // namespace roq
