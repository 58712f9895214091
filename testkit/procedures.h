// The build and dump procedures run in this process, as a converter runs them, on streams in
// memory or on memory files: the console as printed, the output, and the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/build/build.h"
#include "common/streams/byte_reader.h"
#include "common/streams/byte_writer.h"
#include "common/dump/dump.h"
#include "common/streams/text_stream.h"
#include "programs/messages.h"

namespace roq::testkit {

// The streams of a run: memory streams, or file streams on memory files with the given buffer
// sizes (each of them one of the classes' constructor arguments).
struct Streams {
  bool files = false;
  std::size_t text_source_chunk = TextSource::CHUNK_SIZE;
  std::size_t text_sink_capacity = TextSink::CAPACITY;
  std::size_t byte_reader_chunk = ByteReader::CHUNK_SIZE;
  std::size_t byte_writer_capacity = ByteWriter::CAPACITY;
};
inline constexpr Streams MEMORY_STREAMS{};
// Files with buffers so small that a text or dictionary of a few hundred bytes crosses chunk
// boundaries in every stream, the reader's two chunks take turns, and the writer patches the
// file: what a real run does on a large file.
inline constexpr Streams SMALL_FILE_STREAMS{true, 13, 11, 37, ByteWriter::MIN_CAPACITY};

struct ProcedureRun {
  std::string console;              // what the converter would print before its fault or summary
  std::string output;               // the dictionary (build) or the text (dump)
  Status status;                    // the fault the library reported, if any
  std::optional<FatalError> error;  // that fault as the converter reports it
  BuildSummary summary;             // build only: the counts when it stopped
};

// Builds `text`; the notices go to the console as the builder prints them.
ProcedureRun build(const BuildKind& kind, std::string_view text, const Streams& streams = MEMORY_STREAMS);
// Dumps `dict`; a wrong magic is reported with the message of the kind's own dumper.
ProcedureRun dump(const DumpKind& kind, std::string_view dict, const Streams& streams = MEMORY_STREAMS);

// A message as a converter prints it on standard output: Shift_JIS with 0x0D 0x0A line ends.
[[nodiscard]] std::string printed(Message message, std::initializer_list<std::uint64_t> numbers = {});

// The message of the kind's own dumper for a dictionary of another kind.
[[nodiscard]] Message wrong_magic_of(const DumpKind& kind);

}  // namespace roq::testkit
