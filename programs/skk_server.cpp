#include "programs/skk_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <limits.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/serve/skk_protocol.h"
#include "common/streams/fd_io.h"
#include "programs/file_watch.h"
#include "programs/listen_sockets.h"
#include "programs/served_dictionaries.h"

namespace roq::cli {
namespace {

using Clock = std::chrono::steady_clock;

// What one read takes of a connection: a slow or busy client waits for the next turn, and
// every other ready connection gets its own read first.
constexpr std::size_t READ_CHUNK = 64 * 1024;
// Answers held for a client that does not take them: past this, its requests wait, and no more
// are read, until it has taken them.
constexpr std::size_t OUTPUT_HIGH = 64 * 1024;
// A buffer left larger than this by a burst is given back once it is empty.
constexpr std::size_t KEEP_CAPACITY = 4 * 1024;
// Descriptors kept for the server itself: listeners, signals, inotify, dictionaries being read,
// the log; and each loop's epoll, wake-up and spare descriptors.
constexpr std::size_t OWN_FDS = 32;
constexpr std::size_t FDS_PER_LOOP = 3;
// How long after a change in a watched directory the reload comes, so that a burst of changes
// gives one reload.
constexpr auto WATCH_DELAY = std::chrono::milliseconds(50);
constexpr auto SWEEP_EVERY = std::chrono::seconds(1);

// What an epoll event is about: the tag in the upper half, the descriptor below.
enum Tag : std::uint64_t { CONNECTION = 0, LISTENER = 1, SIGNALS = 2, WATCH = 3, WAKE = 4 };
std::uint64_t tagged(Tag tag, int fd) { return (std::uint64_t(tag) << 32) | std::uint32_t(fd); }

struct Connection {
  int fd = -1;
  std::string in;   // the start of a request not yet whole
  std::string out;  // answers not yet taken
  Clock::time_point last;
  bool ending = false;     // after 0 or a request too long: closed once `out` is taken
  bool said_all = false;   // the client closed its side, or the server stops: no more is read
  const char* why_closed = nullptr;  // for the log, when the server ends the connection
  bool held_back = false;  // `in` holds whole requests, waiting for room in `out`
  bool reading = true;   // EPOLLIN wanted
  bool writing = false;  // EPOLLOUT wanted
};

// What the loops share. Set before they start and read only after, but for the atomics.
struct Shared {
  Shared(const Context& c, const ServeOptions& o)
      : context(c), options(o), dictionaries(o.dictionaries, o.encoding) {}

  // One line, whole, whichever loop writes it.
  void log(const std::string& text) {
    const std::lock_guard<std::mutex> lock(log_mutex);
    diagnose(context, text);
  }

  const Context& context;
  const ServeOptions& options;
  ServedDictionaries dictionaries;  // reloaded by the main loop only
  std::string host;                 // the host name, for 3
  std::size_t max_connections = 0;
  std::vector<ListenSocket> listeners;  // in every loop's epoll
  std::atomic<std::size_t> open{0};     // connections of all loops
  std::atomic<std::uint64_t> refused{0};  // since the last log line of them
  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};  // a loop could not go on: the server stops with status 2
  std::atomic<std::size_t> listening{0};  // loops that still have the listeners in their epoll
  std::mutex log_mutex;
};

class Server;

// One loop over events: its own epoll and the connections it accepted. The first loop also
// takes the signals and the watch of the files (through the Server).
class Loop {
 public:
  explicit Loop(Shared& shared)
      : shared_(shared),
        answerer_(shared.options.encoding, shared.options.completions),
        buffer_(new char[READ_CHUNK]) {}
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Its epoll and wake-up descriptor, and the listeners (with `exclusive`, one loop of those
  // waiting is woken by a new connection). False, errno set, when it cannot.
  [[nodiscard]] bool start(bool exclusive);
  [[nodiscard]] bool add(int fd, std::uint32_t events, std::uint64_t data);
  // Serves until the server stops; `main` is the server for the first loop, which handles
  // signals, the watch and reloads. False after a failure it has logged.
  [[nodiscard]] bool run(Server* main);
  // From any thread: the loop wakes and looks whether the server stops. Safe in any state.
  void wake() const;

 private:
  void log(const std::string& text) const { shared_.log(text); }
  void accept_from(int listener);
  void refuse(int fd);
  void on_readable(Connection& c);
  void answer(Connection& c, std::string_view data);
  void flush(Connection& c);
  void update_events(Connection& c);
  void close(Connection& c, const char* why);
  void take_current_list();
  void sweep(Clock::time_point now);
  void let_go_of_listeners();
  void stop();

  Shared& shared_;
  skk::Answerer answerer_;
  std::unique_ptr<char[]> buffer_;
  std::string answer_;  // answers to one read, before they are sent
  int epoll_ = -1;
  int wake_ = -1;   // an eventfd: written to wake the loop
  int spare_ = -1;  // given up to accept and close a connection when no descriptor is left
  bool listening_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;  // by descriptor
  std::shared_ptr<const skk::DictionaryList> list_;  // the list requests are answered from
  std::uint64_t generation_ = 0;                     // of list_
  Clock::time_point next_sweep_;
  Clock::time_point now_;  // taken once a turn of the loop: what a connection's activity is timed by
};

// The server: the shared state, the loops and their threads, and what the first loop does for
// all (signals, reloads, the log of refusals).
class Server {
 public:
  Server(const Context& context, const ServeOptions& options) : shared_(context, options) {}
  ~Server();

  int run();

  // For the first loop.
  void on_signal();
  void on_watch(Clock::time_point now);
  // When the first loop must wake at the latest for what on_time does.
  [[nodiscard]] Clock::time_point due(Clock::time_point sweep) const;
  void on_time(Clock::time_point now);
  void on_sweep();

 private:
  void log(const std::string& text) { shared_.log(text); }
  bool start();
  std::size_t start_loops(std::size_t wanted);
  void run_loop(Loop& loop, std::size_t index);
  void stop_all();
  void fail(std::size_t index, const char* why);

  Shared shared_;
  // The first runs on this thread; the list grows as the others start, on this thread only.
  std::vector<std::unique_ptr<Loop>> loops_;
  Loop* first_ = nullptr;  // the only loop another thread touches: to wake it
  std::vector<std::thread> threads_;  // one for each other loop
  int signals_ = -1;
  FileWatch watch_;
  bool reload_due_ = false;
  Clock::time_point reload_at_;
};

Loop::~Loop() {
  let_go_of_listeners();
  for (auto& c : connections_)
    if (c) ::close(c->fd);
  for (int fd : {epoll_, wake_, spare_})
    if (fd >= 0) ::close(fd);
}

bool Loop::add(int fd, std::uint32_t events, std::uint64_t data) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = data;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool Loop::start(bool exclusive) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0 || !add(wake_, EPOLLIN, tagged(WAKE, wake_))) return false;
  for (const ListenSocket& l : shared_.listeners)
    if (!add(l.fd, EPOLLIN | (exclusive ? std::uint32_t(EPOLLEXCLUSIVE) : 0u),
             tagged(LISTENER, l.fd)))
      return false;
  listening_ = true;
  shared_.listening.fetch_add(1);
  list_ = shared_.dictionaries.current();
  generation_ = shared_.dictionaries.generation();
  return true;
}

void Loop::wake() const {
  const std::uint64_t one = 1;
  if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

// The open-file limit goes up to its hard limit, and the connections fit below it.
std::size_t connections_that_fit(Shared& shared, std::size_t wanted, std::size_t own) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted + own) return wanted;
  const std::size_t fit = limit.rlim_cur > own * 2 ? limit.rlim_cur - own : own;
  shared.log("the open-file limit is " + std::to_string(limit.rlim_cur) + ": at most " +
             std::to_string(fit) + " connections");
  return fit;
}

void Loop::refuse(int fd) {
  ::close(fd);
  shared_.refused.fetch_add(1, std::memory_order_relaxed);
}

void Loop::accept_from(int listener) {
  // A bounded number per turn, so that a flood of new connections cannot starve the open ones.
  for (int i = 0; i < 64; ++i) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        // No descriptor left: give up the spare one to take the connection off the queue and
        // close it, so that the client learns at once.
        ::close(spare_);
        const int taken = ::accept(listener, nullptr, nullptr);
        if (taken >= 0) refuse(taken);
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        continue;
      }
      return;  // EAGAIN (another loop took it), or a connection that went before it was taken
    }
    if (shared_.stopping.load(std::memory_order_relaxed)) {
      refuse(fd);
      continue;
    }
    if (shared_.open.fetch_add(1, std::memory_order_relaxed) >= shared_.max_connections) {
      shared_.open.fetch_sub(1, std::memory_order_relaxed);
      refuse(fd);
      continue;
    }
    if (std::size_t(fd) >= connections_.size()) connections_.resize(std::size_t(fd) + 1);
    // Each answer goes out as soon as it is made, whatever is still unacknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->last = now_;
    if (!add(fd, EPOLLIN, tagged(CONNECTION, fd))) {
      shared_.open.fetch_sub(1, std::memory_order_relaxed);
      ::close(fd);
      continue;
    }
    if (shared_.options.verbose) log(peer_name(fd) + ": connected");
    connections_[std::size_t(fd)] = std::move(c);
  }
}

void Loop::update_events(Connection& c) {
  const bool reading = !c.ending && !c.said_all && !c.held_back && c.out.size() < OUTPUT_HIGH;
  const bool writing = !c.out.empty();
  if (reading == c.reading && writing == c.writing) return;
  c.reading = reading;
  c.writing = writing;
  epoll_event event{};
  event.events = (reading ? EPOLLIN : 0u) | (writing ? EPOLLOUT : 0u);
  event.data.u64 = tagged(CONNECTION, c.fd);
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
}

void Loop::close(Connection& c, const char* why) {
  if (shared_.options.verbose || why != nullptr)
    log(peer_name(c.fd) + ": " + (why != nullptr ? why : "closed"));
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  ::close(c.fd);
  shared_.open.fetch_sub(1, std::memory_order_relaxed);
  connections_[std::size_t(c.fd)].reset();
}

void Loop::on_readable(Connection& c) {
  const ssize_t got = ::read(c.fd, buffer_.get(), READ_CHUNK);
  if (got < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    return close(c, nullptr);  // reset by the client
  }
  if (got == 0) {
    // The client has said all: what it asked is answered, then the connection goes.
    c.said_all = true;
    return flush(c);
  }
  c.last = now_;
  if (c.in.empty()) {
    answer(c, std::string_view(buffer_.get(), std::size_t(got)));
  } else {
    c.in.append(buffer_.get(), std::size_t(got));
    std::string held;
    held.swap(c.in);
    answer(c, held);
  }
  flush(c);
}

// The list published last, when it is not the one at hand already.
void Loop::take_current_list() {
  const std::uint64_t generation = shared_.dictionaries.generation();
  if (generation == generation_) return;
  list_ = shared_.dictionaries.current();
  generation_ = generation;
}

// Answers the whole requests of `data` into c.out, until the answers held reach OUTPUT_HIGH;
// what is left waits in c.in. Sends nothing.
void Loop::answer(Connection& c, std::string_view data) {
  answer_.clear();
  take_current_list();
  std::size_t at = 0;
  c.held_back = false;
  while (at < data.size()) {
    if (c.out.size() + answer_.size() >= OUTPUT_HIGH) {
      c.held_back = true;  // answered once the client takes what it has
      break;
    }
    skk::Request request;
    std::size_t used = 0;
    const skk::Parse parse =
        skk::parse_request(data.substr(at), shared_.options.max_request, &request, &used);
    if (parse == skk::Parse::too_long) {
      c.ending = true;
      c.why_closed = "a request longer than the limit; closed";
      at = data.size();
      break;
    }
    at += used;
    if (parse == skk::Parse::more) break;
    std::string host;
    if (request.command == skk::Command::host) host = shared_.host + ":" + local_host(c.fd) + ":";
    const std::size_t before = answer_.size();
    if (!answerer_.answer(*list_, request, shared_.options.version, host, answer_)) {
      c.ending = true;
      at = data.size();
      break;
    }
    if (shared_.options.verbose)
      log(peer_name(c.fd) + ": request of " + plural(used, "byte", "bytes") + ", answer of " +
          plural(answer_.size() - before, "byte", "bytes"));
  }
  if (at < data.size()) c.in.assign(data.substr(at));
  if (c.in.empty() && c.in.capacity() > KEEP_CAPACITY) std::string().swap(c.in);
  if (c.out.empty()) {
    c.out.swap(answer_);  // the usual case: the shared buffer, given back once sent
  } else {
    c.out += answer_;
  }
}

// Sends what the client has not taken yet, as far as it takes it now, and answers the requests
// held back meanwhile.
void Loop::flush(Connection& c) {
  for (;;) {
    std::size_t sent = 0;
    while (sent < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) break;
        return close(c, nullptr);  // the client went away
      }
      sent += std::size_t(n);
      c.last = now_;
    }
    c.out.erase(0, sent);
    if (!c.held_back || c.ending || c.out.size() >= OUTPUT_HIGH) break;
    std::string held;
    held.swap(c.in);
    answer(c, held);
  }
  if (c.out.empty()) {
    // An idle connection holds no buffer: the loop's own takes back the larger.
    if (c.out.capacity() > answer_.capacity()) c.out.swap(answer_);
    std::string().swap(c.out);
    if (c.ending || (c.said_all && !c.held_back)) return close(c, c.why_closed);
  }
  update_events(c);
}

void Loop::sweep(Clock::time_point now) {
  take_current_list();  // an idle loop lets go of a list replaced, within a sweep
  if (shared_.options.idle_timeout.count() == 0) return;
  for (auto& c : connections_)
    if (c && now - c->last > shared_.options.idle_timeout) close(*c, "idle too long; closed");
}

// No more connections for this loop; the last loop to let go of the listeners closes them, so
// that no loop waits on a descriptor closed and taken again for another file.
void Loop::let_go_of_listeners() {
  if (!listening_) return;
  for (const ListenSocket& l : shared_.listeners)
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, l.fd, nullptr);
  listening_ = false;
  if (shared_.listening.fetch_sub(1) == 1) {  // no other loop reads the list any more
    for (const ListenSocket& l : shared_.listeners) ::close(l.fd);
    shared_.listeners.clear();
  }
}

void Loop::stop() {
  let_go_of_listeners();
  // What has arrived is answered; then each connection ends once its answers are taken.
  for (auto& c : connections_) {
    if (!c) continue;
    if (c->reading) on_readable(*c);
    if (c) {
      c->said_all = true;
      flush(*c);
    }
  }
  const auto deadline = Clock::now() + STOP_GRACE;
  epoll_event events[256];
  std::size_t left = 0;
  for (auto& c : connections_) left += c != nullptr;
  while (left > 0 && Clock::now() < deadline) {
    const int n = ::epoll_wait(epoll_, events, 256, 100);
    now_ = Clock::now();
    for (int i = 0; i < n; ++i) {
      const auto fd = std::size_t(std::uint32_t(events[i].data.u64));
      if (events[i].data.u64 >> 32 != CONNECTION || !connections_[fd]) continue;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) {
        close(*connections_[fd], nullptr);
      } else {
        flush(*connections_[fd]);
      }
      left -= connections_[fd] == nullptr;
    }
  }
  for (auto& c : connections_)
    if (c) close(*c, nullptr);
}

bool Loop::run(Server* main) {
  epoll_event events[256];
  now_ = Clock::now();
  next_sweep_ = now_ + SWEEP_EVERY;
  while (!shared_.stopping.load(std::memory_order_acquire)) {
    const auto wake = main != nullptr ? main->due(next_sweep_) : next_sweep_;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    const int n = ::epoll_wait(epoll_, events, 256, wait > 0 ? int(wait) + 1 : 0);
    now_ = Clock::now();
    if (n < 0 && errno != EINTR) {
      log(std::string("epoll_wait: ") + std::strerror(errno));
      return false;
    }
    for (int i = 0; i < n; ++i) {
      const std::uint64_t data = events[i].data.u64;
      const int fd = int(std::uint32_t(data));
      switch (Tag(data >> 32)) {
        case LISTENER:
          if (listening_) accept_from(fd);
          break;
        case SIGNALS:
          if (main != nullptr) main->on_signal();
          break;
        case WATCH:
          if (main != nullptr) main->on_watch(now_);
          break;
        case WAKE: {
          std::uint64_t count = 0;
          (void)!::read(wake_, &count, sizeof count);
          break;
        }
        case CONNECTION: {
          Connection* c = connections_[std::size_t(fd)].get();
          if (c == nullptr) break;
          if (events[i].events & EPOLLOUT) flush(*c);
          c = connections_[std::size_t(fd)].get();
          if (c != nullptr && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            on_readable(*c);
          break;
        }
      }
    }
    if (main != nullptr) main->on_time(now_);
    if (now_ >= next_sweep_) {
      sweep(now_);
      if (main != nullptr) main->on_sweep();
      next_sweep_ = now_ + SWEEP_EVERY;
    }
  }
  stop();
  return true;
}

Server::~Server() {
  // The threads are joined by run(); the listeners are closed by the last loop that lets go of
  // them (and the list emptied), or here when no loop took them.
  if (shared_.listening.load() == 0)
    for (const ListenSocket& l : shared_.listeners) ::close(l.fd);
  if (signals_ >= 0) ::close(signals_);
}

bool Server::start() {
  std::string failed, why;
  if (!shared_.dictionaries.open(&failed, &why)) {
    diagnose(shared_.context, failed, why);
    return false;
  }
  const ServeOptions& options = shared_.options;
  // One loop for each CPU the server may run on, unless the option says how many.
  const std::size_t wanted =
      options.threads > 0 ? options.threads
                          : std::min<std::size_t>(usable_cpus(), DEFAULT_MAX_LOOPS);
  shared_.max_connections =
      connections_that_fit(shared_, options.max_connections, OWN_FDS + FDS_PER_LOOP * wanted);

  // The signals come through a descriptor of the first loop, and are blocked in every thread
  // (each starts with this thread's mask); a client gone away is an error of a write, not a
  // signal.
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&handled, s);
  ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  signals_ = ::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) {
    log(std::string("cannot start: ") + std::strerror(errno));
    return false;
  }

  shared_.listeners = inherited_sockets();
  if (!shared_.listeners.empty())
    log("took " + plural(shared_.listeners.size(), "socket", "sockets") +
        " from the service manager");
  for (const std::string& address : options.listen) {
    if (!listen_on(address, shared_.listeners, &why)) {
      log("cannot listen on " + address + ": " + why);
      return false;
    }
  }
  if (shared_.listeners.empty()) {
    for (const char* address : DEFAULT_LISTEN)
      if (!listen_on(address, shared_.listeners, &why))
        log(std::string("cannot listen on ") + address + ": " + why);
    if (shared_.listeners.empty()) return false;
  }

  // The first loop: a server that cannot make it cannot serve.
  loops_.push_back(std::make_unique<Loop>(shared_));
  first_ = loops_[0].get();
  if (!loops_[0]->start(wanted > 1) ||
      !loops_[0]->add(signals_, EPOLLIN, tagged(SIGNALS, signals_))) {
    log(std::string("cannot start: ") + std::strerror(errno));
    return false;
  }
  if (options.watch) {
    if (!watch_.start(shared_.dictionaries.paths(), &why) ||
        !loops_[0]->add(watch_.fd(), EPOLLIN, tagged(WATCH, watch_.fd()))) {
      log("cannot watch the dictionaries: " + (why.empty() ? std::strerror(errno) : why));
      return false;
    }
  }

  char host[HOST_NAME_MAX + 1] = {};
  shared_.host = ::gethostname(host, sizeof host - 1) == 0 ? host : "localhost";
  for (const ListenSocket& l : shared_.listeners) log("listening on " + l.name);
  const std::size_t loops = start_loops(wanted);
  log("serving " + shared_.dictionaries.summary() + "; at most " +
      std::to_string(shared_.max_connections) + " connections, requests of " +
      std::to_string(options.max_request) + " bytes; " +
      plural(loops, "event loop", "event loops"));
  return true;
}

// Starts the loops after the first, each on a thread of its own. A loop or thread that cannot
// be made is logged, and the server goes on with those it has. Returns how many loops serve.
std::size_t Server::start_loops(std::size_t wanted) {
  threads_.reserve(wanted - 1);
  for (std::size_t i = 1; i < wanted; ++i) {
    auto loop = std::make_unique<Loop>(shared_);
    if (!loop->start(true)) {
      log("cannot start event loop " + std::to_string(i + 1) + ": " + std::strerror(errno) +
          "; serving with " + std::to_string(i));
      break;
    }
    Loop& at = *loop;
    loops_.push_back(std::move(loop));
    try {
      threads_.emplace_back([this, &at, i] { run_loop(at, i); });
    } catch (const std::system_error& e) {
      loops_.pop_back();
      log("cannot start a thread for event loop " + std::to_string(i + 1) + ": " +
          e.code().message() + "; serving with " + std::to_string(i));
      break;
    }
  }
  return loops_.size();
}

// A loop that cannot go on stops the server, which then ends with status 2: the first loop is
// woken, and it stops the others.
void Server::fail(std::size_t index, const char* why) {
  if (why != nullptr) {
    try {
      log("event loop " + std::to_string(index + 1) + ": " + why + "; stopping");
    } catch (...) {  // no memory even for the line: the status tells
    }
  }
  shared_.failed.store(true);
  shared_.stopping.store(true, std::memory_order_release);
  first_->wake();
}

// The body of a loop's thread: nothing leaves it.
void Server::run_loop(Loop& loop, std::size_t index) {
  // Named for ps and top: "roqdic loop 2" (names have at most 15 bytes).
  char name[16];
  std::snprintf(name, sizeof name, "roqdic loop %zu", index + 1);
  ::pthread_setname_np(::pthread_self(), name);
  try {
    if (!loop.run(nullptr)) fail(index, nullptr);  // logged by the loop
  } catch (const std::bad_alloc&) {
    fail(index, "out of memory");
  } catch (const std::exception& e) {
    fail(index, e.what());
  }
}

// From the first loop's thread.
void Server::stop_all() {
  shared_.stopping.store(true, std::memory_order_release);
  for (const auto& loop : loops_) loop->wake();
}

void Server::on_signal() {
  signalfd_siginfo info{};
  while (::read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
    if (info.ssi_signo == SIGHUP) {
      log(shared_.dictionaries.reload());
    } else if (!shared_.stopping.load()) {
      log(std::string("stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
      stop_all();
    }
  }
}

void Server::on_watch(Clock::time_point now) {
  if (watch_.changed()) {
    reload_due_ = true;
    reload_at_ = now + WATCH_DELAY;
  }
}

Clock::time_point Server::due(Clock::time_point sweep) const {
  return reload_due_ && reload_at_ < sweep ? reload_at_ : sweep;
}

void Server::on_time(Clock::time_point now) {
  if (reload_due_ && now >= reload_at_) {
    reload_due_ = false;
    log(shared_.dictionaries.reload());
  }
}

void Server::on_sweep() {
  const std::uint64_t refused = shared_.refused.exchange(0, std::memory_order_relaxed);
  if (refused > 0)
    log("refused " + plural(refused, "connection", "connections") + ": " +
        std::to_string(shared_.open.load(std::memory_order_relaxed)) +
        " open, the limit is " + std::to_string(shared_.max_connections));
}

int Server::run() {
  if (!start()) return EXIT_TROUBLE;
  try {
    if (!loops_[0]->run(this)) fail(0, nullptr);
  } catch (const std::bad_alloc&) {
    fail(0, "out of memory");
  } catch (const std::exception& e) {
    fail(0, e.what());
  }
  stop_all();  // the first loop has stopped, on a signal or a failure: the others stop too
  for (std::thread& t : threads_) t.join();
  if (shared_.failed.load()) return EXIT_TROUBLE;
  log("stopped");
  return EXIT_OK;
}

}  // namespace

int run_server(const Context& context, const ServeOptions& options) {
  Server server(context, options);
  return server.run();
}

}  // namespace roq::cli
