#include "programs/skk_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <limits.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/serve/skk_protocol.h"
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
// Descriptors kept for the server itself: listeners, epoll, signals, inotify, dictionaries
// being read, the log.
constexpr std::size_t OWN_FDS = 32;
// How long after a change in a watched directory the reload comes, so that a burst of changes
// gives one reload.
constexpr auto WATCH_DELAY = std::chrono::milliseconds(50);
constexpr auto SWEEP_EVERY = std::chrono::seconds(1);

// What an epoll event is about: the tag in the upper half, the descriptor below.
enum Tag : std::uint64_t { CONNECTION = 0, LISTENER = 1, SIGNALS = 2, WATCH = 3 };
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

class Server {
 public:
  Server(const Context& context, const ServeOptions& options)
      : context_(context),
        options_(options),
        dictionaries_(options.dictionaries, options.encoding),
        answerer_(options.encoding, options.completions),
        buffer_(new char[READ_CHUNK]) {}
  ~Server();

  int run();

 private:
  void log(const std::string& text) const { diagnose(context_, text); }
  bool start();
  bool add(int fd, std::uint32_t events, std::uint64_t data);
  void accept_from(int listener);
  void refuse(int fd);
  void on_readable(Connection& c);
  void answer(Connection& c, std::string_view data);
  void flush(Connection& c);
  void update_events(Connection& c);
  void close(Connection& c, const char* why);
  void on_signal();
  void sweep(Clock::time_point now);
  void stop();

  const Context& context_;
  const ServeOptions& options_;
  ServedDictionaries dictionaries_;
  skk::Answerer answerer_;
  std::unique_ptr<char[]> buffer_;
  std::string answer_;  // answers to one read, before they are sent
  std::string host_;    // the host name, for 3
  int epoll_ = -1;
  int signals_ = -1;
  FileWatch watch_;
  int spare_ = -1;  // given up to accept and close a connection when no descriptor is left
  std::vector<ListenSocket> listeners_;
  std::vector<std::unique_ptr<Connection>> connections_;  // by descriptor
  std::size_t open_ = 0;
  std::size_t max_connections_ = 0;
  bool stopping_ = false;
  bool reload_due_ = false;
  Clock::time_point reload_at_;
  std::uint64_t refused_ = 0;  // connections refused since the last log line of them
  Clock::time_point next_sweep_;
  Clock::time_point now_;  // taken once a turn of the loop: what a connection's activity is timed by
};

Server::~Server() {
  for (auto& c : connections_)
    if (c) ::close(c->fd);
  for (const ListenSocket& l : listeners_) ::close(l.fd);
  for (int fd : {epoll_, signals_, spare_})
    if (fd >= 0) ::close(fd);
}

bool Server::add(int fd, std::uint32_t events, std::uint64_t data) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = data;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The open-file limit goes up to its hard limit, and the connections fit below it.
std::size_t connections_that_fit(const Context& context, std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted + OWN_FDS) return wanted;
  const std::size_t fit = limit.rlim_cur > OWN_FDS * 2 ? limit.rlim_cur - OWN_FDS : OWN_FDS;
  diagnose(context, "the open-file limit is " + std::to_string(limit.rlim_cur) + ": at most " +
                        std::to_string(fit) + " connections");
  return fit;
}

bool Server::start() {
  std::string failed, why;
  if (!dictionaries_.open(&failed, &why)) {
    diagnose(context_, failed, why);
    return false;
  }
  max_connections_ = connections_that_fit(context_, options_.max_connections);

  // The signals come through a descriptor of the loop; a client gone away is an error of a
  // write, not a signal.
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&handled, s);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  signals_ = ::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (epoll_ < 0 || signals_ < 0 || !add(signals_, EPOLLIN, tagged(SIGNALS, signals_))) {
    log(std::string("cannot start: ") + std::strerror(errno));
    return false;
  }

  listeners_ = inherited_sockets();
  if (!listeners_.empty()) log("took " + plural(listeners_.size(), "socket", "sockets") +
                               " from the service manager");
  for (const std::string& address : options_.listen) {
    if (!listen_on(address, listeners_, &why)) {
      log("cannot listen on " + address + ": " + why);
      return false;
    }
  }
  if (listeners_.empty()) {
    for (const char* address : DEFAULT_LISTEN)
      if (!listen_on(address, listeners_, &why))
        log(std::string("cannot listen on ") + address + ": " + why);
    if (listeners_.empty()) return false;
  }
  for (const ListenSocket& l : listeners_) {
    if (!add(l.fd, EPOLLIN, tagged(LISTENER, l.fd))) return false;
    log("listening on " + l.name);
  }

  if (options_.watch) {
    if (!watch_.start(dictionaries_.paths(), &why) ||
        !add(watch_.fd(), EPOLLIN, tagged(WATCH, watch_.fd()))) {
      log("cannot watch the dictionaries: " + (why.empty() ? std::strerror(errno) : why));
      return false;
    }
  }

  char host[HOST_NAME_MAX + 1] = {};
  host_ = ::gethostname(host, sizeof host - 1) == 0 ? host : "localhost";
  log("serving " + dictionaries_.summary() + "; at most " + std::to_string(max_connections_) +
      " connections, requests of " + std::to_string(options_.max_request) + " bytes");
  return true;
}

void Server::refuse(int fd) {
  ::close(fd);
  ++refused_;
}

void Server::accept_from(int listener) {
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
      return;  // EAGAIN, or a connection that went before it was taken
    }
    if (open_ >= max_connections_ || stopping_) {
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
      ::close(fd);
      continue;
    }
    ++open_;
    if (options_.verbose) log(peer_name(fd) + ": connected");
    connections_[std::size_t(fd)] = std::move(c);
  }
}

void Server::update_events(Connection& c) {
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

void Server::close(Connection& c, const char* why) {
  if (options_.verbose || why != nullptr)
    log(peer_name(c.fd) + ": " + (why != nullptr ? why : "closed"));
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  ::close(c.fd);
  --open_;
  connections_[std::size_t(c.fd)].reset();
}

void Server::on_readable(Connection& c) {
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

// Answers the whole requests of `data` into c.out, until the answers held reach OUTPUT_HIGH;
// what is left waits in c.in. Sends nothing.
void Server::answer(Connection& c, std::string_view data) {
  answer_.clear();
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
        skk::parse_request(data.substr(at), options_.max_request, &request, &used);
    if (parse == skk::Parse::too_long) {
      c.ending = true;
      c.why_closed = "a request longer than the limit; closed";
      at = data.size();
      break;
    }
    at += used;
    if (parse == skk::Parse::more) break;
    std::string host;
    if (request.command == skk::Command::host) host = host_ + ":" + local_host(c.fd) + ":";
    const std::size_t before = answer_.size();
    if (!answerer_.answer(dictionaries_.list(), request, options_.version, host, answer_)) {
      c.ending = true;
      at = data.size();
      break;
    }
    if (options_.verbose)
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
void Server::flush(Connection& c) {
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
    // An idle connection holds no buffer: the shared one takes back the larger.
    if (c.out.capacity() > answer_.capacity()) c.out.swap(answer_);
    std::string().swap(c.out);
    if (c.ending || (c.said_all && !c.held_back)) return close(c, c.why_closed);
  }
  update_events(c);
}

void Server::on_signal() {
  signalfd_siginfo info{};
  while (::read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
    if (info.ssi_signo == SIGHUP) {
      log(dictionaries_.reload());
    } else if (!stopping_) {
      log(std::string("stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
      stopping_ = true;
    }
  }
}

void Server::sweep(Clock::time_point now) {
  if (refused_ > 0) {
    log("refused " + plural(refused_, "connection", "connections") + ": " +
        std::to_string(open_) + " open, the limit is " + std::to_string(max_connections_));
    refused_ = 0;
  }
  if (options_.idle_timeout.count() == 0) return;
  for (auto& c : connections_)
    if (c && now - c->last > options_.idle_timeout) close(*c, "idle too long; closed");
}

void Server::stop() {
  for (const ListenSocket& l : listeners_) ::close(l.fd);
  listeners_.clear();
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
  while (open_ > 0 && Clock::now() < deadline) {
    const int n = ::epoll_wait(epoll_, events, 256, 100);
    now_ = Clock::now();
    for (int i = 0; i < n; ++i) {
      const auto fd = std::size_t(std::uint32_t(events[i].data.u64));
      if (events[i].data.u64 >> 32 != CONNECTION || !connections_[fd]) continue;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) {
        close(*connections_[fd], nullptr);
        continue;
      }
      flush(*connections_[fd]);
    }
  }
  for (auto& c : connections_)
    if (c) close(*c, nullptr);
  log("stopped");
}

int Server::run() {
  if (!start()) return EXIT_TROUBLE;
  epoll_event events[256];
  now_ = Clock::now();
  next_sweep_ = now_ + SWEEP_EVERY;
  while (!stopping_) {
    auto now = Clock::now();
    auto wake = next_sweep_;
    if (reload_due_ && reload_at_ < wake) wake = reload_at_;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    const int n = ::epoll_wait(epoll_, events, 256, wait > 0 ? int(wait) + 1 : 0);
    now_ = Clock::now();
    if (n < 0 && errno != EINTR) {
      log(std::string("epoll_wait: ") + std::strerror(errno));
      return EXIT_TROUBLE;
    }
    for (int i = 0; i < n; ++i) {
      const std::uint64_t data = events[i].data.u64;
      const int fd = int(std::uint32_t(data));
      switch (Tag(data >> 32)) {
        case LISTENER:
          accept_from(fd);
          break;
        case SIGNALS:
          on_signal();
          break;
        case WATCH:
          if (watch_.changed()) {
            reload_due_ = true;
            reload_at_ = now_ + WATCH_DELAY;
          }
          break;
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
    now = now_;
    if (reload_due_ && now >= reload_at_) {
      reload_due_ = false;
      log(dictionaries_.reload());
    }
    if (now >= next_sweep_) {
      sweep(now);
      next_sweep_ = now + SWEEP_EVERY;
    }
  }
  stop();
  return EXIT_OK;
}

}  // namespace

int run_server(const Context& context, const ServeOptions& options) {
  Server server(context, options);
  return server.run();
}

}  // namespace roq::cli
