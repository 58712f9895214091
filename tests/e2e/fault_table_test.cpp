// The programs through a table of faults at their system calls and allocations, made by a shim
// loaded before the C library (tests/faults/fault_shim.cpp): each read and each write of their
// files in turn fails, does half its work or is interrupted, and each allocation in turn fails.
// A part done or an interruption changes nothing; a failure gives the tool's message and status
// and leaves every byte written before it; no fault ends a text quietly with success.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/format/format.h"
#include "tests/support.h"

namespace roq::test {
namespace {

struct Counts {
  long reads = 0;
  long writes = 0;
  long allocs = 0;
  long extent = 0;  // the end of the furthest byte written to the files
};

struct Outcome {
  int status = -1;
  std::string out;   // standard output
  std::string err;   // standard error
  std::string file;  // the output file, "(none)" when there is none
  Counts counts;
  std::string left_over;  // the names of files other than the inputs and the output
};

// A FIFO in the run's directory between the program and a file, copied by cat.
struct Pipe {
  std::string fifo;  // its name
  std::string file;  // the input file that goes in (the output file that comes out)
  bool into_tool;
};

// One program's run: the inputs it finds in its directory, its arguments, its output file.
struct Tool {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> inputs;  // names in the run's directory
  std::string output;               // the file it writes
  std::string output_before;        // what the output holds before the run, if it exists then
  int status = 0;                   // of its run without a fault
  std::optional<Pipe> pipe;
};

// A run of `tool` in a directory of its own under `root`, the inputs linked from `root`.
class Runs {
 public:
  explicit Runs(const TempDir& root) : root_(root) {}

  pid_t start(const Tool& tool, const std::string& fault) {
    const std::string dir = root_.path("run" + std::to_string(next_++));
    (void)!::mkdir(dir.c_str(), 0755);
    for (const std::string& in : tool.inputs)
      (void)!::link(root_.path(in).c_str(), (dir + "/" + in).c_str());
    if (!tool.output_before.empty()) write_to(dir + "/" + tool.output, tool.output_before);
    if (tool.pipe) {  // cat opens the FIFO itself, once started
      const Pipe& p = *tool.pipe;
      (void)!::mkfifo((dir + "/" + p.fifo).c_str(), 0644);
      testkit::Command cat;
      cat.argv = {"sh", "-c", "exec cat \"$1\" > \"$2\"", "sh", p.into_tool ? p.file : p.fifo,
                  p.into_tool ? p.fifo : p.file};
      cat.cwd = dir;
      cats_[dir] = testkit::start(cat);
    }
    testkit::Command command = tool_command(tool.program, tool.args, dir);
    command.stdout_path = dir + "/.stdout";
    command.stderr_path = dir + "/.stderr";
    command.env = {"LD_PRELOAD=" ROQ_FAULT_SHIM, "ROQ_FAULT_LOG=" + dir + "/.counts",
                   "ROQ_FAULT=" + fault,
                   // A sanitizer's runtime would have to be loaded first.
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const pid_t pid = testkit::start(command);
    dirs_[pid] = dir;
    return pid;
  }

  Outcome wait(const Tool& tool, pid_t pid) {
    Outcome o;
    o.status = testkit::wait_for(pid).status;
    const std::string dir = dirs_[pid];
    if (tool.pipe) {
      // A cat still waiting for the program to open the FIFO gets its other end, and is done.
      const std::string fifo = dir + "/" + tool.pipe->fifo;
      const int fd = ::open(fifo.c_str(), (tool.pipe->into_tool ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      testkit::wait_for(cats_[dir]);
    }
    o.out = read_file(dir + "/.stdout").value_or("");
    o.err = read_file(dir + "/.stderr").value_or("");
    o.file = read_file(dir + "/" + tool.output).value_or("(none)");
    std::istringstream counts(read_file(dir + "/.counts").value_or(""));
    std::string name;
    long value;
    while (counts >> name >> value) {
      if (name == "reads") o.counts.reads = value;
      if (name == "writes") o.counts.writes = value;
      if (name == "allocs") o.counts.allocs = value;
      if (name == "extent") o.counts.extent = value;
    }
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n[0] == '.' && (n == "." || n == ".." || n == ".stdout" || n == ".stderr" ||
                            n == ".counts"))
          continue;
        bool known = n == tool.output || (tool.pipe && n == tool.pipe->fifo);
        for (const std::string& in : tool.inputs) known = known || n == in;
        if (!known) o.left_over += n + " ";
      }
      ::closedir(d);
    }
    return o;
  }

  // Runs `tool` once for each fault, a few at a time, and gives each outcome to `check`.
  void each(const Tool& tool, const std::vector<std::string>& faults,
            const std::function<void(const std::string&, const Outcome&)>& check) {
    constexpr std::size_t AT_ONCE = 8;
    for (std::size_t first = 0; first < faults.size(); first += AT_ONCE) {
      std::vector<pid_t> pids;
      for (std::size_t i = first; i < faults.size() && i < first + AT_ONCE; ++i)
        pids.push_back(start(tool, faults[i]));
      for (std::size_t i = 0; i < pids.size(); ++i) check(faults[first + i], wait(tool, pids[i]));
    }
  }

 private:
  static void write_to(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  const TempDir& root_;
  static inline int next_ = 0;  // of all the runs under the root
  std::map<pid_t, std::string> dirs_;
  std::map<std::string, pid_t> cats_;
};

// "OP 1 WHAT" to "OP n WHAT".
std::vector<std::string> faults(const char* op, long n, const char* what) {
  std::vector<std::string> out;
  for (long i = 1; i <= n; ++i) out.push_back(std::string(op) + " " + std::to_string(i) + " " + what);
  return out;
}

// Allocations 1 to n: each of the first 64, then enough of the rest, evenly spread, to make 128
// (the sort's hundreds are mostly chunks of one bucket after another), and the last.
std::vector<std::string> allocation_faults(long n) {
  constexpr long ALL_UP_TO = 64, IN_ALL = 128;
  std::vector<std::string> out;
  const long step = n <= IN_ALL ? 1 : (n - ALL_UP_TO + IN_ALL - ALL_UP_TO - 1) / (IN_ALL - ALL_UP_TO);
  for (long i = 1; i <= n; i += i < ALL_UP_TO ? 1 : step) out.push_back("alloc " + std::to_string(i));
  if (out.back() != "alloc " + std::to_string(n)) out.push_back("alloc " + std::to_string(n));
  return out;
}

std::vector<std::string> harmless_faults(const Counts& c) {
  std::vector<std::string> out;
  for (const char* what : {"short", "eintr"}) {
    for (const std::string& f : faults("read", c.reads, what)) out.push_back(f);
    for (const std::string& f : faults("write", c.writes, what)) out.push_back(f);
  }
  return out;
}

bool is_prefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

class FaultTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    for (const Kind& k : KINDS) {
      // Several chunks of the readers and buffers of the writers.
      const std::string text = testkit::SourceGenerator(7).plain(k.text, 400 * 1024).text;
      const std::string name = std::string(k.name);
      root_->write(name + ".txt", text);
      root_->write(name + ".dic", build_in_memory(k.build, text).output);
      // A text that ends at a 0x1A on its second line: the check and the sort read on behind
      // it, to tell how much no build reads.
      if (k.text == testkit::TextKind::main) root_->write("marked.txt", sjis("あ 亜\r\n\x1A") + text);
    }
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  // The run without a fault, which must succeed; its counts size the table.
  static Outcome clean_run(Runs& runs, const Tool& tool) {
    Outcome clean = runs.wait(tool, runs.start(tool, ""));
    EXPECT_EQ(clean.status, tool.status) << tool.label << ": " << clean.err;
    return clean;
  }

  // A part done or an interruption at any read or write: the run as without it.
  static void expect_harmless(Runs& runs, const Tool& tool, const Outcome& clean) {
    EXPECT_GT(clean.counts.reads, 1) << tool.label << ": too few reads to try";
    runs.each(tool, harmless_faults(clean.counts), [&](const std::string& f, const Outcome& o) {
      const std::string row = tool.label + ", " + f;
      EXPECT_EQ(o.status, clean.status) << row << ": " << o.err;
      EXPECT_EQ(hex(o.out), hex(clean.out)) << row;
      EXPECT_EQ(o.err, clean.err) << row;
      EXPECT_TRUE(o.file == clean.file) << row << ": " << difference(o.file, clean.file);
    });
  }

  // A read of the text or a write of the output that fails from any call on: status 2, the
  // diagnostic, the output as it was and nothing left behind, for a subcommand that writes only
  // once all is read and replaces its output whole.
  static void expect_output_kept(Runs& runs, const Tool& tool, const Outcome& clean,
                                 const std::string& read_error, const std::string& write_error) {
    const auto expect_stopped = [&](const std::string& row, const Outcome& o,
                                    const std::string& err) {
      EXPECT_EQ(o.status, 2) << row;
      EXPECT_EQ(o.out, "") << row;
      EXPECT_EQ(o.err, err) << row;
      EXPECT_EQ(o.file, tool.output_before) << row;
      EXPECT_EQ(o.left_over, "") << row << ": files left behind";
    };
    runs.each(tool, faults("read", clean.counts.reads, "EIO"),
              [&](const std::string& f, const Outcome& o) {
                expect_stopped(tool.label + ", " + f, o, read_error);
              });
    runs.each(tool, faults("write", clean.counts.writes, "ENOSPC"),
              [&](const std::string& f, const Outcome& o) {
                expect_stopped(tool.label + ", " + f, o, write_error);
              });
  }

  static TempDir* root_;
};

TempDir* FaultTable::root_ = nullptr;

// Test that a builder whose text cannot be read from any read on stops with the text's
// read-failure message and status 1, and one whose dictionary cannot be written from any write
// on with the write-failure message and status 1; the dictionary holds every byte written
// before, is never complete, and a part done or an interruption changes nothing. A dictionary
// that goes to a pipe gets the bytes that a file would have kept, or the whole dictionary's
// beginning when the pipe's write fails.
TEST_F(FaultTable, Builders) {
  Runs runs(*root_);
  for (const Kind& k : KINDS) {
    const std::string name = k.name;
    const std::string text = name + ".txt";
    const Tool tool{k.builder, k.builder, {text, "out.dic"}, {text}, "out.dic", "", 0, {}};
    const Tool piped{std::string(k.builder) + " to a pipe", k.builder, {text, "pipe.dic"}, {text},
                     "out.dic", "", 0, Pipe{"pipe.dic", "out.dic", false}};
    const Outcome clean = clean_run(runs, tool);
    const std::string whole = read_file(root_->path(name + ".dic")).value_or("");
    ASSERT_TRUE(clean.file == whole) << k.builder;
    const Outcome piped_clean = clean_run(runs, piped);
    ASSERT_TRUE(piped_clean.file == whole) << piped.label;
    expect_harmless(runs, tool, clean);
    expect_harmless(runs, piped, piped_clean);
    const auto expect_stopped = [&](const std::string& row, const Outcome& o, Message message) {
      EXPECT_EQ(hex(o.out), hex(printed(message))) << row;
      EXPECT_EQ(o.status, 1) << row;
      EXPECT_EQ(o.err, "") << row;
      EXPECT_EQ(long(o.file.size()), o.counts.extent) << row << ": bytes written were lost";
      EXPECT_LE(o.file.size(), whole.size()) << row;
      // Behind the index, as the whole dictionary has it, but for the last block's length,
      // which a later entry would have patched.
      if (o.file.size() <= DATA_OFFSET) return;
      const std::size_t same = o.file.size() > DATA_OFFSET + MAX_BLOCK_LENGTH
                                   ? o.file.size() - MAX_BLOCK_LENGTH
                                   : DATA_OFFSET;
      EXPECT_TRUE(o.file.compare(DATA_OFFSET, same - DATA_OFFSET, whole, DATA_OFFSET,
                                 same - DATA_OFFSET) == 0)
          << row << ": " << difference(o.file.substr(0, same), whole.substr(0, same));
      EXPECT_NE(hex(o.file.substr(slot_offset(END_SLOT), SLOT_SIZE)),
                hex(whole.substr(slot_offset(END_SLOT), SLOT_SIZE)))
          << row << ": the end marker of a complete dictionary";
    };
    std::map<std::string, std::string> kept;  // the dictionary file after each read fault
    runs.each(tool, faults("read", clean.counts.reads, "EIO"),
              [&](const std::string& f, const Outcome& o) {
                expect_stopped(tool.label + ", " + f, o, Message::text_read_failed);
                kept[f] = o.file;
              });
    runs.each(piped, faults("read", clean.counts.reads, "EIO"),
              [&](const std::string& f, const Outcome& o) {
                const std::string row = piped.label + ", " + f;
                EXPECT_EQ(hex(o.out), hex(printed(Message::text_read_failed))) << row;
                EXPECT_EQ(o.status, 1) << row;
                EXPECT_TRUE(o.file == kept[f])
                    << row << ": not what a file kept; " << difference(o.file, kept[f]);
              });
    for (const char* error : {"ENOSPC", "EIO"})
      runs.each(tool, faults("write", clean.counts.writes, error),
                [&](const std::string& f, const Outcome& o) {
                  expect_stopped(tool.label + ", " + f, o, Message::write_failed);
                });
    runs.each(piped, faults("write", piped_clean.counts.writes, "EPIPE"),
              [&](const std::string& f, const Outcome& o) {
                const std::string row = piped.label + ", " + f;
                EXPECT_EQ(hex(o.out), hex(printed(Message::write_failed))) << row;
                EXPECT_EQ(o.status, 1) << row;
                EXPECT_LT(o.file.size(), whole.size()) << row;
                EXPECT_TRUE(is_prefix(o.file, whole)) << row << ": not the dictionary's beginning";
              });
  }
}

// Test that a dumper whose dictionary cannot be read from any read on stops with the
// read-failure message and status 1, from a file or a pipe, and one whose text cannot be written
// from any write on with status 255 and no message; the text is the dump's beginning, every byte
// written before kept.
TEST_F(FaultTable, Dumpers) {
  Runs runs(*root_);
  for (const Kind& k : KINDS) {
    const std::string name = k.name;
    const std::string dict = name + ".dic";
    const Tool tool{k.dumper, k.dumper, {dict, "out.txt"}, {dict}, "out.txt", "", 0, {}};
    const Tool piped{std::string(k.dumper) + " from a pipe", k.dumper, {"pipe.dic", "out.txt"},
                     {dict}, "out.txt", "", 0, Pipe{"pipe.dic", dict, true}};
    const Outcome clean = clean_run(runs, tool);
    EXPECT_TRUE(clean.file == read_file(root_->path(name + ".txt")).value_or("")) << k.dumper;
    const Outcome piped_clean = clean_run(runs, piped);
    EXPECT_TRUE(piped_clean.file == clean.file) << piped.label;
    expect_harmless(runs, tool, clean);
    expect_harmless(runs, piped, piped_clean);
    const auto expect_stopped = [&](const std::string& row, const Outcome& o, int status,
                                    const std::string& out) {
      EXPECT_EQ(hex(o.out), hex(out)) << row;
      EXPECT_EQ(o.status, status) << row;
      EXPECT_EQ(o.err, "") << row;
      EXPECT_EQ(long(o.file.size()), o.counts.extent) << row << ": bytes written were lost";
      EXPECT_TRUE(is_prefix(o.file, clean.file)) << row << ": not the dump's beginning";
    };
    for (const Tool* t : {&tool, &piped})
      runs.each(*t, faults("read", (t == &tool ? clean : piped_clean).counts.reads, "EIO"),
                [&](const std::string& f, const Outcome& o) {
                  expect_stopped(t->label + ", " + f, o, 1, printed(Message::read_failed));
                });
    runs.each(tool, faults("write", clean.counts.writes, "ENOSPC"),
              [&](const std::string& f, const Outcome& o) {
                expect_stopped(tool.label + ", " + f, o, 255, "");
              });
  }
}

// The texts that check and sort read, each with check's option and the status of its sort.
struct Checked {
  std::string name;
  const char* option;  // "" or "--single-kanji"
  int sort_status;     // 1 for a text that it refuses to write
};

const Checked CHECKED[] = {
    {"main.txt", "", 0}, {"single-kanji.txt", "--single-kanji", 0}, {"marked.txt", "", 1}};

// A text as a subcommand is given it: a file, which is read as it is taken, or a pipe, which is
// read whole first; with what a read that fails makes it say after "roqdic: SUB: ".
struct Given {
  std::string label;  // " from a pipe", or ""
  std::string arg;
  std::optional<Pipe> pipe;
  std::string read_error;
};

std::vector<Given> ways_of_giving(const std::string& name) {
  return {{"", name, std::nullopt, name + ": cannot be read\n"},
          {" from a pipe", "pipe.txt", Pipe{"pipe.txt", name, true},
           "pipe.txt: cannot be read: Input/output error\n"}};
}

// Test that roqdic check, whose text cannot be read from any read on, says so and exits with
// status 2, and prints no summary that would pass for the text's.
TEST_F(FaultTable, Check) {
  Runs runs(*root_);
  for (const Checked& c : CHECKED) for (const Given& g : ways_of_giving(c.name)) {
    std::vector<std::string> args = {"check", g.arg};
    if (*c.option != '\0') args.insert(args.begin() + 1, c.option);
    const Tool tool{"roqdic check " + c.name + g.label, "roqdic", args, {c.name}, "none", "", 0,
                    g.pipe};
    const Outcome clean = clean_run(runs, tool);
    ASSERT_NE(clean.out.find(" 0 errors"), std::string::npos) << clean.out;
    expect_harmless(runs, tool, clean);
    runs.each(tool, faults("read", clean.counts.reads, "EIO"),
              [&](const std::string& f, const Outcome& o) {
                const std::string row = tool.label + ", " + f;
                EXPECT_EQ(o.status, 2) << row;
                EXPECT_EQ(o.out, "") << row;
                EXPECT_EQ(o.err, "roqdic: check: " + g.read_error) << row;
              });
  }
}

// Test that roqdic sort, whose text cannot be read or whose output cannot be written from any
// call on, says so and exits with status 2, the output as it was and nothing left behind: it
// writes only once every entry is read and sorted, and replaces the output whole.
TEST_F(FaultTable, Sort) {
  Runs runs(*root_);
  for (const Checked& c : CHECKED) for (const Given& g : ways_of_giving(c.name)) {
    const Tool tool{"roqdic sort " + c.name + g.label, "roqdic", {"sort", "-o", "out.txt", g.arg},
                    {c.name}, "out.txt", "before\r\n", c.sort_status, g.pipe};
    const Outcome clean = clean_run(runs, tool);
    if (c.sort_status == 0) {
      EXPECT_TRUE(clean.file == read_file(root_->path(c.name)).value_or(""));
      ASSERT_GT(clean.counts.writes, 1);
    }
    expect_harmless(runs, tool, clean);
    expect_output_kept(runs, tool, clean, "roqdic: sort: " + g.read_error,
                       "roqdic: sort: out.txt: cannot be written\n");
  }
}

// Test that roqdic build, whose text cannot be read or whose dictionary cannot be written from
// any call on, says so and exits with status 2, the dictionary file as it was and nothing left
// behind.
TEST_F(FaultTable, Build) {
  Runs runs(*root_);
  for (const Checked& c : CHECKED) for (const Given& g : ways_of_giving(c.name)) {
    if (c.sort_status != 0) continue;  // the text a build refuses is the sort's row
    std::vector<std::string> args = {"build", g.arg, "-o", "out.dic"};
    if (*c.option != '\0') args.insert(args.begin() + 1, c.option);
    const Tool tool{"roqdic build " + c.name + g.label, "roqdic", args, {c.name}, "out.dic",
                    "before\r\n", 0, g.pipe};
    const Outcome clean = clean_run(runs, tool);
    const std::string name = c.name.substr(0, c.name.size() - 4);
    EXPECT_TRUE(clean.file == read_file(root_->path(name + ".dic")).value_or("")) << tool.label;
    expect_harmless(runs, tool, clean);
    expect_output_kept(runs, tool, clean, "roqdic: build: " + g.read_error,
                       "roqdic: build: out.dic: cannot be written\n");
  }
}

// Test that the reader, whose dictionary cannot be read from any read on, says so (roqdic stat:
// status 2) and answers nothing from the bytes it read before.
TEST_F(FaultTable, Reader) {
  Runs runs(*root_);
  for (const Kind& k : KINDS) {
    const std::string dict = std::string(k.name) + ".dic";
    const Tool tool{"roqdic stat " + dict, "roqdic", {"stat", dict}, {dict}, "none", "", 0, {}};
    const Outcome clean = clean_run(runs, tool);
    expect_harmless(runs, tool, clean);
    runs.each(tool, faults("read", clean.counts.reads, "EIO"),
              [&](const std::string& f, const Outcome& o) {
                const std::string row = tool.label + ", " + f;
                EXPECT_EQ(o.status, 2) << row;
                EXPECT_EQ(o.out, "") << row;
                EXPECT_EQ(o.err, "roqdic: stat: " + dict +
                                     ": cannot be read at offset 0x0: Input/output error\n")
                    << row;
              });
  }
}

// Test that an allocation that fails, whichever it is, ends each program's run as an output that
// cannot be written, with one English line that says why (roqdic: its diagnostic and status 2),
// or else changes nothing; never a crash, and never a success with other bytes.
TEST_F(FaultTable, AllocationThatFails) {
  Runs runs(*root_);
  struct Row {
    Tool tool;
    int status;            // of a run that runs out of memory
    std::string out;       // its standard output
    std::string err;       // its standard error
    bool prefix_kept;      // its output is the clean output's beginning (else as it was)
  };
  std::vector<Row> rows;
  for (const Kind& k : KINDS) {
    const std::string name = k.name;
    rows.push_back({{k.builder, k.builder, {name + ".txt", "out.dic"}, {name + ".txt"}, "out.dic",
                     "", 0, {}},
                    1, printed(Message::write_failed), std::string(k.builder) + ": out of memory\n",
                    false});
    rows.push_back({{k.dumper, k.dumper, {name + ".dic", "out.txt"}, {name + ".dic"}, "out.txt",
                     "", 0, {}},
                    255, "", std::string(k.dumper) + ": out of memory\n", true});
    rows.push_back({{"roqdic sort " + name, "roqdic", {"sort", "-o", "out.txt", name + ".txt"},
                     {name + ".txt"}, "out.txt", "before\r\n", 0, {}},
                    2, "", "roqdic: sort: out of memory\n", false});
  }
  rows.push_back({{"roqdic build", "roqdic", {"build", "main.txt", "-o", "out.dic"}, {"main.txt"},
                   "out.dic", "before\r\n", 0, {}},
                  2, "", "roqdic: build: out of memory\n", false});
  rows.push_back({{"roqdic check", "roqdic", {"check", "main.txt"}, {"main.txt"}, "none", "", 0, {}},
                  2, "", "roqdic: check: out of memory\n", false});
  for (const Row& r : rows) {
    const Outcome clean = clean_run(runs, r.tool);
    ASSERT_GT(clean.counts.allocs, 0) << r.tool.label;
    long out_of_memory = 0;
    runs.each(r.tool, allocation_faults(clean.counts.allocs),
              [&](const std::string& f, const Outcome& o) {
                const std::string row = r.tool.label + ", " + f;
                if (o.status == clean.status && o.err == clean.err) {
                  EXPECT_EQ(hex(o.out), hex(clean.out)) << row;
                  EXPECT_TRUE(o.file == clean.file) << row;
                  return;
                }
                ++out_of_memory;
                EXPECT_EQ(o.status, r.status) << row << ": " << o.err;
                EXPECT_EQ(hex(o.out), hex(r.out)) << row;
                // Before the subcommand is named, roqdic's diagnostic names none.
                if (r.tool.program != "roqdic" || o.err != "roqdic: out of memory\n") {
                  EXPECT_EQ(o.err, r.err) << row;
                }
                if (r.prefix_kept) {  // when the run got as far as making the file
                  EXPECT_TRUE(o.file == "(none)" || is_prefix(o.file, clean.file)) << row;
                } else if (!r.tool.output_before.empty()) {
                  EXPECT_EQ(o.file, r.tool.output_before) << row;
                }
                EXPECT_EQ(o.left_over, "") << row << ": files left behind";
              });
    EXPECT_GT(out_of_memory, 0) << r.tool.label << ": no allocation that failed was noticed";
  }
}

}  // namespace
}  // namespace roq::test
