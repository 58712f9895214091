/*
 * Runs the library's build and dump in this process and gathers what they leave behind in a
 * ProcedureRun. `streams.files` picks the streams of a run: plain memory, or memory files whose
 * contents are read back at the end. The output streams live in an inner scope, so that they are
 * gone before the output is read.
 */
#include "testkit/procedures.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "common/kinds/kinds.h"
#include "testkit/bytes.h"

namespace roq::testkit {
namespace {

const std::uint8_t* bytes_of(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

std::string printed(Message message, std::initializer_list<std::uint64_t> numbers) {
  std::string out;
  // Puts 0x0D before each 0x0A: "a\n" becomes 0x61 0x0D 0x0A.
  for (char c : format_message(message, numbers)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Message wrong_magic_of(const DumpKind& kind) {
  // Compared by address: a copy of SINGLE_KANJI_DUMP would count as the main kind.
  return &kind == &SINGLE_KANJI_DUMP ? Message::not_single_kanji_dictionary
                                     : Message::not_main_dictionary;
}

ProcedureRun build(const BuildKind& kind, std::string_view text, const Streams& streams) {
  ProcedureRun run;
  std::vector<std::uint8_t> memory;
  // Declared ahead of the streams, so that the memory files outlive the streams using their
  // descriptors.
  std::unique_ptr<MemoryFile> text_file, dict_file;
  std::unique_ptr<TextSource> source;
  if (streams.files) {
    text_file = std::make_unique<MemoryFile>(text);
    dict_file = std::make_unique<MemoryFile>();
    source = std::make_unique<TextSource>(text_file->fd(), streams.text_source_chunk);
  } else {
    source = std::make_unique<TextSource>(bytes_of(text), text.size(), streams.text_source_chunk);
  }
  {
    // Leaving the scope destroys the writer first, then the notices, then the console they print
    // to.
    TextSink console(&run.console);
    ConsoleNotices notices(console);
    std::unique_ptr<ByteWriter> writer =
        streams.files ? std::make_unique<ByteWriter>(dict_file->fd(), streams.byte_writer_capacity)
                      : std::make_unique<ByteWriter>(&memory, streams.byte_writer_capacity);
    run.status = build_dictionary(kind, *source, *writer, notices, run.summary);
    if (!run.status.ok()) run.error = fatal_error(run.status);
  }  // what is still buffered reaches the dictionary as the writer goes away
  run.output = streams.files ? dict_file->bytes() : std::string(memory.begin(), memory.end());
  return run;
}

ProcedureRun dump(const DumpKind& kind, std::string_view dict, const Streams& streams) {
  ProcedureRun run;
  std::unique_ptr<MemoryFile> dict_file, text_file;
  if (streams.files) {
    dict_file = std::make_unique<MemoryFile>(dict);
    text_file = std::make_unique<MemoryFile>();
  }
  {
    std::unique_ptr<TextSink> text =
        streams.files ? std::make_unique<TextSink>(text_file->fd(), streams.text_sink_capacity)
                      : std::make_unique<TextSink>(&run.output, streams.text_sink_capacity);
    std::unique_ptr<ByteReader> reader =
        streams.files ? std::make_unique<ByteReader>(dict_file->fd(), streams.byte_reader_chunk)
                      : std::make_unique<ByteReader>(bytes_of(dict), dict.size());
    run.status = dump_dictionary(kind, *reader, *text);
    // The flush below follows a fault too, so the output holds the text dumped up to it.
    if (!run.status.ok()) run.error = fatal_error(run.status, wrong_magic_of(kind));
    (void)text->flush();
  }
  if (streams.files) run.output = text_file->bytes();
  return run;
}

}  // namespace roq::testkit
