// roqdic serve: an SKK dictionary server. One loop over events (epoll) for each CPU the server
// may use (at most DEFAULT_MAX_LOOPS), or as many as `threads` says, each on a thread of its own
// and owning the connections it accepted, with a bounded buffer each; the loops wait on the same
// listening sockets, and a new connection wakes one of those that wait. With one CPU, one loop
// on the main thread. The first loop also takes the signals (through a signalfd; they are
// blocked in every thread) and the notices of replaced files (through inotify), and wakes the
// others through an eventfd each to stop them. The dictionaries are shared, read only; a reload
// publishes a new list, which each loop takes at its next read. A loop that fails stops the
// server (status 2); a loop that cannot get a thread leaves the server with fewer.
//
// Limits, each with a default that an option changes: open connections (the next one is
// accepted and closed at once), the length of a request (a longer one closes its connection),
// and the time a connection may stay idle.
//
// Reload: SIGHUP, and with `watch` a dictionary file closed after writing or renamed over,
// reopens the files that changed and checks each whole (as roqdic stat does). The server
// switches to the new list only when every file is healthy; otherwise it keeps the old one and
// logs why. Requests answered meanwhile see the old list or the new one, whole.
//
// SIGTERM and SIGINT stop it: no more connections are accepted, the requests at hand are
// answered, their answers sent (for at most STOP_GRACE), the connections closed, status 0.
//
// Log: one line per event on standard error; per request only with `verbose`.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/codec/codec.h"
#include "programs/roqdic_support.h"

namespace roq::cli {

struct ServeOptions {
  std::vector<std::string> listen;        // "ADDR:PORT", "[ADDR]:PORT"; none: DEFAULT_LISTEN
  std::vector<std::string> dictionaries;  // as given; main ones are asked first
  std::string version;                    // what 2 answers, "roqdic-1.0.0"
  TextEncoding encoding = TextEncoding::euc_jp;
  std::size_t max_connections = 4096;
  std::size_t max_request = 1024;  // bytes: command, key and terminator
  std::chrono::seconds idle_timeout{3600};  // 0: none
  std::size_t completions = 64;    // readings in one completion answer
  std::size_t threads = 0;  // event loops; 0: one for each CPU the server may use, at most 8
  bool watch = false;
  bool verbose = false;
};

// Where the server listens when no address is given and no socket is handed over by the
// service manager.
inline const char* const DEFAULT_LISTEN[] = {"127.0.0.1:1178", "[::1]:1178"};

// The event loops when the option does not say: one a usable CPU, at most this many.
constexpr std::size_t DEFAULT_MAX_LOOPS = 8;

// How long a stopping server waits for its answers to be taken.
constexpr std::chrono::seconds STOP_GRACE{5};

// Opens and checks the dictionaries, listens, and serves until SIGTERM or SIGINT. Returns
// EXIT_OK after a clean stop; EXIT_TROUBLE, after its diagnostic, when a dictionary cannot be
// opened or is not healthy, or the server cannot listen.
int run_server(const Context& context, const ServeOptions& options);

}  // namespace roq::cli
