// A private print server for the tests: a cupsd of its own in a fresh folder under /tmp,
// listening on a socket in that folder only (no network), with queues the test adds through
// the server's own tools, and stopped by its pid at the end. A ByteListener on a loopback port
// stands in for a network printer: a queue whose device is socket://127.0.0.1:PORT sends it
// each job's bytes exactly as the server got them.
//
// The server runs its filters and backends as user lp, so it needs root, and every folder
// above its own must be searchable by lp (hence a 755 folder right under /tmp). Every wait is
// bounded; nothing here touches the system's own print server or its settings.
#ifndef VELDORAX_TESTING_PRINT_SERVER_H_
#define VELDORAX_TESTING_PRINT_SERVER_H_

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/program_run.h"

namespace print_server {

namespace fs = std::filesystem;
using vx::read_file;

inline constexpr const char* kCupsd = "/usr/sbin/cupsd";
inline constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
inline constexpr const char* kLpstat = "/usr/bin/lpstat";
inline constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";
inline constexpr const char* kPdfPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// Why a private server cannot run on this machine, or "" when it can.
inline std::string missing() {
  if (::geteuid() != 0) return "the private print server needs root (its filters run as lp)";
  if (::access(kCupsd, X_OK) != 0) return "cupsd is not installed (package cups-daemon)";
  if (::access(kLpadmin, X_OK) != 0 || ::access(kLpstat, X_OK) != 0) {
    return "lpadmin and lpstat are not installed (package cups-client)";
  }
  if (::access(kSocketBackend, X_OK) != 0) {
    return "the print server's socket backend is not installed (package cups)";
  }
  return "";
}

struct ToolResult {
  int status = -1;  // the exit status, or -1 when it did not end normally in time
  std::string output;
};

// Runs a program with these changes to the environment ("NAME=value", or "NAME" to remove
// it), its output (standard output and error) caught, for at most `timeout_ms`.
inline ToolResult run_tool(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int timeout_ms = 60000) {
  vx::Launch launch;
  launch.program = argv.at(0);
  launch.arguments.assign(argv.begin() + 1, argv.end());
  launch.environment = environment;
  launch.input_file = "/dev/null";
  launch.errors_to_output = true;
  vx::Run run(launch);
  ToolResult result;
  if (run.wait_for_exit(std::chrono::milliseconds(timeout_ms))) result.status = run.exit_code();
  result.output = run.output();
  return result;
}

// A listening socket on a free loopback port, and a pipe that wakes the thread serving it for
// its end.
class LoopbackSocket {
 public:
  LoopbackSocket() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() {
    for (const int fd : {listen_fd_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int port() const { return port_; }  // 0 when the socket could not be set up
  int listen_fd() const { return listen_fd_; }
  int wake_fd() const { return wake_[0]; }  // readable once wake() has been called
  void wake() { (void)!::write(wake_[1], "x", 1); }

 private:
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
};

// A network printer on a loopback port: every connection's bytes, kept when it closes.
class ByteListener {
 public:
  ByteListener() {
    if (socket_.port() != 0) thread_ = std::thread([this] { serve(); });
  }
  ~ByteListener() {
    if (thread_.joinable()) {
      socket_.wake();
      thread_.join();
    }
  }
  ByteListener(const ByteListener&) = delete;
  ByteListener& operator=(const ByteListener&) = delete;

  int port() const { return socket_.port(); }  // 0 when the listener could not be set up

  // The bytes of the first `count` connections that ended, waiting up to `timeout_ms` for
  // them; fewer when they did not come in time.
  std::vector<std::string> jobs(std::size_t count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                   [&] { return finished_.size() >= count; });
    return finished_;
  }

 private:
  void serve() {
    struct Open {
      int fd;
      std::string bytes;
    };
    std::vector<Open> open;
    for (;;) {
      std::vector<pollfd> fds{{socket_.wake_fd(), POLLIN, 0}, {socket_.listen_fd(), POLLIN, 0}};
      for (const Open& o : open) fds.push_back({o.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) break;
      for (std::size_t i = open.size(); i-- > 0;) {
        if (fds[i + 2].revents == 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(open[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          open[i].bytes.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        ::close(open[i].fd);
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          finished_.push_back(std::move(open[i].bytes));
        }
        done_.notify_all();
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[1].revents != 0) {
        const int fd = ::accept4(socket_.listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) open.push_back({fd, {}});
      }
    }
    for (const Open& o : open) ::close(o.fd);
  }

  LoopbackSocket socket_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::string> finished_;
};

// A server on a loopback port that takes every connection and never answers or reads.
class SilentListener {
 public:
  SilentListener() {
    if (socket_.port() != 0) thread_ = std::thread([this] { serve(); });
  }
  ~SilentListener() {
    if (thread_.joinable()) {
      socket_.wake();
      thread_.join();
    }
    for (const int fd : accepted_) ::close(fd);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return socket_.port(); }  // 0 when the listener could not be set up

  // Waits up to `timeout_ms` until `count` connections have come; whether they did.
  bool wait_for_connections(std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return came_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return accepted_.size() >= count; });
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{socket_.wake_fd(), POLLIN, 0}, {socket_.listen_fd(), POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) break;
      if (fds[1].revents == 0) continue;
      const int fd = ::accept4(socket_.listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        accepted_.push_back(fd);
      }
      came_.notify_all();
    }
  }

  LoopbackSocket socket_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable came_;
  std::vector<int> accepted_;
};

// The server's answers going astray: a loopback port whose connections are carried to the
// server's socket, byte for byte, except for the requests of the operations named (their IPP
// operation numbers: 0x05 Create-Job, 0x0D Release-Job, ...): of one whose answer is to be
// lost the server gets the request and the client never its answer; of one that is swallowed
// the server gets the header alone, and nothing after it on that connection. A client of the port
// reaches the server over the network, where no local credentials pass.
class IppProxy {
 public:
  enum class Fate { kAnswerLost, kSwallowed };
  // kQueueFull: the port's accept queue is full when the proxy starts, as on a server that
  // is slow to take connections: the kernel drops the next client's SYN, so its connect does
  // not complete in the call. Once that drop is seen the queue is emptied, and the client's
  // SYN, sent again about a second later, is taken.
  enum class Start { kAtOnce, kQueueFull };

  // The proxy on the server's network port (PrintServer::network_port), one at a time.
  template <typename Server>
  explicit IppProxy(const Server& server, Start start = Start::kAtOnce)
      : server_socket_(server.socket()),
        listen_fd_(server.network_fd()),
        port_(server.network_port()) {
    if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    if (start == Start::kQueueFull && !(not_full_ = fill_queue()).empty()) {
      ::listen(listen_fd_, kBacklog);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~IppProxy() {
    if (thread_.joinable()) {
      (void)!::write(wake_[1], "x", 1);
      thread_.join();
    }
    for (const int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
    if (filler_ >= 0) ::close(filler_);
    ::listen(listen_fd_, kBacklog);
  }
  IppProxy(const IppProxy&) = delete;
  IppProxy& operator=(const IppProxy&) = delete;

  int port() const { return thread_.joinable() ? port_ : 0; }  // 0 when it could not start
  // The name that the server's answers give its destinations: the client must reach it by the
  // same, or the library looks for them elsewhere.
  std::string address() const { return "localhost:" + std::to_string(port()); }

  // Why the queue could not be filled so that a connect does not complete at once, or ""
  // when it was (Start::kQueueFull).
  const std::string& not_full() const { return not_full_; }

  void set_fate(int operation, Fate fate) {
    const std::lock_guard<std::mutex> lock(mutex_);
    fates_.push_back({operation, fate});
  }
  // How many requests of `operation` came from clients.
  int requests(int operation) {
    const std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const int op : seen_) n += op == operation;
    return n;
  }

 private:
  // One client's connection and the server's: the client's bytes are read as HTTP requests
  // (a header, then a body of Content-Length bytes or of chunks) to find each one's operation,
  // the first two bytes after the IPP version at the start of its body.
  struct Pair {
    int client = -1;
    int server = -1;
    std::string in;      // the line being read
    std::string header;  // the header lines of the request being read
    enum class Part {
      kHeader,
      kLength,
      kChunkSize,
      kChunkData,
      kChunkEnd,
      kTrailer
    } part = Part::kHeader;
    std::size_t left = 0;    // the bytes of the body or chunk still to come
    std::string body_start;  // the body's first bytes, until the operation is known
    bool operation_known = false;
    bool answers_lost = false;  // from here the server's bytes are dropped
    bool swallowing = false;    // from here the client's bytes are dropped
  };

  std::optional<Fate> fate_of(int operation) {
    const std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(operation);
    for (const auto& [op, fate] : fates_) {
      if (op == operation) return fate;
    }
    return std::nullopt;
  }

  // Body bytes seen: the operation, once there are four of them.
  void body_bytes(Pair& p, std::string_view bytes) {
    if (p.operation_known) return;
    p.body_start.append(bytes.substr(0, 4 - std::min<std::size_t>(4, p.body_start.size())));
    if (p.body_start.size() < 4) return;
    p.operation_known = true;
    const int operation = static_cast<unsigned char>(p.body_start[2]) << 8 |
                          static_cast<unsigned char>(p.body_start[3]);
    const std::optional<Fate> fate = fate_of(operation);
    if (fate == Fate::kAnswerLost) p.answers_lost = true;
    if (fate == Fate::kSwallowed) p.swallowing = true;
  }

  // Reads the client's new bytes as requests: what of them goes to the server.
  std::string parse(Pair& p, std::string_view bytes) {
    using Part = Pair::Part;
    std::string out;
    for (std::size_t at = 0; at < bytes.size() && !p.swallowing;) {
      if (p.part != Part::kLength && p.part != Part::kChunkData) {
        const std::size_t end = bytes.find('\n', at);
        const std::size_t take = (end == std::string_view::npos ? bytes.size() : end + 1) - at;
        p.in.append(bytes.substr(at, take));
        at += take;
        if (p.in.empty() || p.in.back() != '\n') continue;
        const std::string line = std::move(p.in);
        p.in.clear();
        if (p.part != Part::kHeader) out += line;
        if (p.part == Part::kHeader) {
          if (line != "\r\n" && line != "\n") {
            std::string lower;
            for (const char c : line) lower += static_cast<char>(std::tolower(c));
            out += line;
            p.header += lower;
            continue;
          }
          out += line;
          const std::string header = std::move(p.header);
          p.header.clear();
          p.operation_known = false;
          p.body_start.clear();
          const std::size_t length = header.find("content-length:");
          if (header.find("transfer-encoding: chunked") != std::string::npos) {
            p.part = Part::kChunkSize;
          } else if (length != std::string::npos &&
                     (p.left = std::strtoul(header.c_str() + length + 15, nullptr, 10)) > 0) {
            p.part = Part::kLength;
          }
        } else if (p.part == Part::kChunkSize) {
          p.left = std::strtoul(line.c_str(), nullptr, 16);
          p.part = p.left > 0 ? Part::kChunkData : Part::kTrailer;
        } else if (p.part == Part::kChunkEnd) {
          p.part = Part::kChunkSize;
        } else if (line == "\r\n" || line == "\n") {
          p.part = Part::kHeader;  // the chunks' trailer ended
        }
        continue;
      }
      // Body bytes: of the Content-Length or of a chunk.
      const std::size_t take = std::min(p.left, bytes.size() - at);
      body_bytes(p, bytes.substr(at, take));
      if (!p.swallowing) out.append(bytes.substr(at, take));
      p.left -= take;
      at += take;
      if (p.left == 0) p.part = p.part == Part::kLength ? Part::kHeader : Part::kChunkEnd;
    }
    return out;
  }

  int connect_server() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server_socket_.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  static constexpr int kBacklog = 8;  // the port's own, as LoopbackSocket listens

  // The kernel's count of connections dropped for a full accept queue, or -1.
  static long listen_overflows() {
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
      if (names.rfind("TcpExt:", 0) != 0) continue;
      std::istringstream n(names), v(values);
      std::string name, value;
      while (n >> name && v >> value) {
        if (name == "ListenOverflows") return std::stol(value);
      }
    }
    return -1;
  }

  // A non-blocking connection to the port: its socket, and in `error` 0 when the connect
  // call completed it, else its errno.
  int connect_port(int* error) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (fd < 0) {
      *error = errno;
      return fd;
    }
    *error = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    return fd;
  }

  // With a backlog of 0 the queue holds one connection: the filler, not accepted. A probe's
  // connect then must not complete in the call, and its drop must be counted. "" or why not.
  std::string fill_queue() {
    if (listen_overflows() < 0) return "the kernel counts no dropped connections here";
    if (::listen(listen_fd_, 0) != 0) return "the port's backlog cannot be changed";
    int error = 0;
    filler_ = connect_port(&error);
    pollfd p{filler_, POLLOUT, 0};
    if (filler_ < 0 || (error != 0 && error != EINPROGRESS) || ::poll(&p, 1, 10000) != 1) {
      return "the connection that fills the queue did not complete";
    }
    const long before = listen_overflows();
    const int probe = connect_port(&error);
    if (probe >= 0) ::close(probe);
    if (error != EINPROGRESS) {
      return std::string("a connect to the full queue gave ") + std::strerror(error) +
             ", not EINPROGRESS";
    }
    if (!vx::wait_until([&] { return (overflows_ = listen_overflows()) > before; },
                        std::chrono::milliseconds(10000))) {
      return "the kernel did not count the probe's dropped connection";
    }
    return "";
  }

  // Holds the queue full until a connection has been dropped since the probe (or the proxy
  // ends), then empties it and gives the port its backlog back.
  void empty_queue_after_a_drop() {
    vx::wait_until([&] {
      pollfd p{wake_[0], POLLIN, 0};
      return ::poll(&p, 1, 10) != 0 || listen_overflows() > overflows_;
    });
    ::listen(listen_fd_, kBacklog);
    const int accepted = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted >= 0) ::close(accepted);
    ::close(filler_);
    filler_ = -1;
  }

  void serve() {
    if (filler_ >= 0 && not_full_.empty()) empty_queue_after_a_drop();
    std::vector<std::unique_ptr<Pair>> pairs;
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (const auto& p : pairs) {
        fds.push_back({p->client, POLLIN, 0});
        fds.push_back({p->server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) break;
      for (std::size_t i = pairs.size(); i-- > 0;) {
        Pair& p = *pairs[i];
        bool ended = false;
        char buffer[65536];
        if (fds[2 + 2 * i].revents != 0) {
          const ssize_t n = ::read(p.client, buffer, sizeof buffer);
          if (n <= 0) {
            ended = true;
          } else {
            const std::string_view bytes(buffer, static_cast<std::size_t>(n));
            const std::string forward = p.swallowing ? "" : parse(p, bytes);
            if (!forward.empty() && (p.server < 0 || !send_all(p.server, forward))) ended = true;
          }
        }
        if (!ended && p.server >= 0 && fds[3 + 2 * i].revents != 0) {
          const ssize_t n = ::read(p.server, buffer, sizeof buffer);
          if (n <= 0 && p.answers_lost) {
            // A connection whose answers are lost stays open on the client's side, as a
            // server that has stalled: only its client ends it.
            ::close(p.server);
            p.server = -1;
          } else if (n <= 0) {
            ended = true;
          } else if (!p.answers_lost) {
            ended = !send_all(p.client, std::string_view(buffer, static_cast<std::size_t>(n)));
          }
        }
        if (ended) {
          ::close(p.client);
          if (p.server >= 0) ::close(p.server);
          pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      if (fds[1].revents != 0) {
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = connect_server();
        if (server < 0) {
          ::close(client);
          continue;
        }
        auto p = std::make_unique<Pair>();
        p->client = client;
        p->server = server;
        pairs.push_back(std::move(p));
      }
    }
    for (const auto& p : pairs) {
      ::close(p->client);
      if (p->server >= 0) ::close(p->server);
    }
  }

  std::string server_socket_;
  int listen_fd_;
  int port_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<int, Fate>> fates_;
  std::vector<int> seen_;
  int filler_ = -1;     // the connection that holds the queue full (Start::kQueueFull)
  long overflows_ = 0;  // the kernel's count of dropped connections once the probe's was
  std::string not_full_;
};

// A name server that never answers: a UDP socket on port 53 of a loopback address of its own
// (127.53.x.y), which takes every query and reads none.
class SilentNameServer {
 public:
  SilentNameServer() {
    for (int attempt = 0; attempt < 50 && fd_ < 0; ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      const unsigned pick = static_cast<unsigned>(::getpid() * 7919 + attempt * 104729) % 65000;
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl((127u << 24) | (53u << 16) | (pick + 256));
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
        const unsigned a = ntohl(address.sin_addr.s_addr);
        address_ = "127.53." + std::to_string(a >> 8 & 255) + "." + std::to_string(a & 255);
      } else {
        ::close(fd);
      }
    }
  }
  ~SilentNameServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  const std::string& address() const { return address_; }  // "" when none could be bound

  // Waits up to `timeout_ms` for a query that has not been drained; whether one came.
  bool wait_for_query(int timeout_ms) const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, timeout_ms) > 0;
  }
  // Drops the queries that came.
  void drain() const {
    char buffer[4096];
    while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
  }

 private:
  int fd_ = -1;
  std::string address_;
};

// Makes `launch` run its program in a mount namespace of its own, in which `resolv_conf` stands
// for /etc/resolv.conf. The program keeps the pid of the launch: unshare and the shell exec it.
inline void with_resolver_settings(vx::Launch& launch, const fs::path& resolv_conf) {
  std::vector<std::string> arguments = {"-m",
                                        "--propagation",
                                        "private",
                                        "/bin/sh",
                                        "-c",
                                        "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                        resolv_conf.string(),
                                        launch.program};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  launch.program = "/usr/bin/unshare";
  launch.arguments = arguments;
}

// Why a program cannot be run here with resolver settings of its own (a mount namespace in
// which `resolv_conf` is bound over /etc/resolv.conf), or "" when it can.
inline std::string no_private_resolver(const fs::path& resolv_conf) {
  if (::geteuid() != 0) return "a mount namespace of its own needs root";
  if (::access("/usr/bin/unshare", X_OK) != 0) return "unshare is not installed (util-linux)";
  vx::Launch launch;
  launch.program = "/bin/true";
  with_resolver_settings(launch, resolv_conf);
  std::vector<std::string> argv{launch.program};
  argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
  const ToolResult r = run_tool(argv, {});
  if (r.status != 0) return "no resolver settings of its own may be bound here: " + r.output;
  return "";
}

class PrintServer {
 public:
  PrintServer() = default;
  ~PrintServer() {
    stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // Starts the server: "" when it answers on its socket, else what went wrong.
  std::string start() {
    if (dir_.empty()) {
      char pattern[] = "/tmp/veldorax-cups-XXXXXX";
      if (::mkdtemp(pattern) == nullptr) return "no temporary folder";
      dir_ = pattern;
      if (std::string why = lay_out(); !why.empty()) return why;
    }
    std::error_code ignored;
    fs::remove(socket(), ignored);
    vx::Launch launch;
    launch.program = kCupsd;
    launch.arguments = {"-f", "-c", (dir_ / "cupsd.conf").string(), "-s",
                        (dir_ / "cups-files.conf").string()};
    launch.input_file = "/dev/null";
    launch.output_file = dir_ / "cupsd.out";
    launch.errors_to_output = true;
    daemon_ = std::make_unique<vx::Run>(launch);
    if (!daemon_->started()) return "the server could not be started";
    const pid_t pid = daemon_->pid();
    bool ended = false;
    if (vx::wait_until([&] { return (ended = vx::process_state(pid) == 'Z') || answers(); })) {
      if (!ended) return "";
      daemon_.reset();
      return "cupsd ended at start: " + read_file(dir_ / "cupsd.out") +
             read_file(dir_ / "log" / "error_log");
    }
    stop();
    return "cupsd did not answer on its socket within " +
           std::to_string(vx::kDeadline.count() / 1000) + " s";
  }

  // Stops the server by its pid (SIGTERM, then SIGKILL when it has not ended after 20 s).
  void stop() {
    if (!daemon_) return;
    daemon_->signal(SIGTERM);
    daemon_->signal(SIGCONT);  // a paused server acts on it
    const pid_t pid = daemon_->pid();
    vx::wait_until([&] { return vx::process_state(pid) == 'Z'; }, std::chrono::seconds(20));
    daemon_.reset();  // reaps it, killed first if it is still there
  }

  // Stops and continues the server's process (SIGSTOP, SIGCONT), as a stalled server.
  bool pause() const { return daemon_ && ::kill(daemon_->pid(), SIGSTOP) == 0; }
  bool resume() const { return daemon_ && ::kill(daemon_->pid(), SIGCONT) == 0; }

  // Waits up to `timeout_ms` until the server is receiving a document: the spool holds some
  // of its bytes in the file named by eight hex digits that the server writes it into first.
  bool wait_for_document_bytes(int timeout_ms) const {
    return vx::wait_until(
        [&] {
          std::error_code error;
          for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "spool", error)) {
            const std::string name = e.path().filename().string();
            if (name.size() == 8 &&
                name.find_first_not_of("0123456789abcdef") == std::string::npos &&
                e.file_size(error) > 0) {
              return true;
            }
          }
          return false;
        },
        std::chrono::milliseconds(timeout_ms));
  }

  const fs::path& dir() const { return dir_; }
  std::string socket() const { return (dir_ / "cups.sock").string(); }
  // A port on 127.0.0.1 for an IppProxy to the server. The server itself listens on the same
  // port of 127.0.0.2, so that it takes the addresses of its destinations that the proxy's
  // clients are given (localhost:PORT) for its own.
  int network_port() const { return network_.port(); }
  int network_fd() const { return network_.listen_fd(); }

  // The changes to the environment for a client of this server: the server's socket, no
  // default printer of the user's choice, and a home of its own so
  // that no user's printer settings apply.
  std::vector<std::string> client_environment() const {
    return {"CUPS_SERVER=" + socket(), "HOME=" + (dir_ / "home").string(), "LPDEST", "PRINTER"};
  }

  // One of the server's tools (lpadmin, lpstat, cupsreject, ...) on this server.
  ToolResult tool(std::vector<std::string> argv) const {
    return run_tool(argv, client_environment());
  }

  // Adds an accepting, enabled queue; its output in `why_not` when that fails.
  bool add_queue(const std::string& name, const std::string& uri, const std::string& ppd = "",
                 std::string* why_not = nullptr) {
    std::vector<std::string> argv{kLpadmin, "-p", name, "-E", "-v", uri};
    if (!ppd.empty()) argv.insert(argv.end(), {"-P", ppd});
    const ToolResult r = tool(argv);
    if (r.status != 0 && why_not != nullptr) *why_not = r.output;
    return r.status == 0;
  }
  bool add_socket_queue(const std::string& name, int port, std::string* why_not = nullptr) {
    return add_queue(name, "socket://127.0.0.1:" + std::to_string(port), "", why_not);
  }
  // A queue whose printer writes each job as a PDF into `file`.
  bool add_pdf_queue(const std::string& name, const fs::path& file,
                     std::string* why_not = nullptr) {
    return add_queue(name, "file://" + file.string(), kPdfPpd, why_not);
  }
  // The same on paper of that size (A4, Letter, ...).
  bool set_paper(const std::string& name, const std::string& paper) {
    return tool({kLpadmin, "-p", name, "-o", "PageSize=" + paper}).status == 0;
  }
  bool set_default(const std::string& name) { return tool({kLpadmin, "-d", name}).status == 0; }
  bool reject(const std::string& name) { return tool({"/usr/sbin/cupsreject", name}).status == 0; }
  // Puts the queue under one of the policies of the server's settings ("password-to-print",
  // "password-to-release").
  bool set_policy(const std::string& name, const std::string& policy) {
    return tool({kLpadmin, "-p", name, "-o", "printer-op-policy=" + policy}).status == 0;
  }
  // The server's jobs that are not done, as lpstat lists them.
  std::string unfinished_jobs() const { return tool({kLpstat, "-o"}).output; }

  // Waits until the server has no job that is not done (up to `timeout_ms`).
  bool wait_until_idle(int timeout_ms = 60000) const {
    return vx::wait_until(
        [&] {
          const ToolResult r = tool({kLpstat, "-o"});
          return r.status == 0 && r.output.empty();
        },
        std::chrono::milliseconds(timeout_ms));
  }

  // The server's log, to show when a test fails.
  std::string log() const { return read_file(dir_ / "log" / "error_log"); }

 private:
  // The folders and the two settings files; the server's log only at warning level.
  std::string lay_out() {
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"spool", "cache", "state", "log", "home"}) {
      fs::create_directory(dir_ / sub);
    }
    // The filters write their temporary files here as lp, as in the system's own spool.
    const fs::path tmp = dir_ / "tmp";
    fs::create_directory(tmp);
    const group* lp = ::getgrnam("lp");
    if (lp == nullptr || ::chown(tmp.c_str(), 0, lp->gr_gid) != 0 ||
        ::chmod(tmp.c_str(), 01770) != 0) {
      return "no group lp for the server's temporary folder";
    }
    const std::string d = dir_.string();
    std::ofstream(dir_ / "cups-files.conf")
        << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nTempDir " << d
        << "/tmp\nCacheDir " << d << "/cache\nStateDir " << d << "/state\nAccessLog " << d
        << "/log/access_log\nErrorLog " << d << "/log/error_log\nPageLog " << d
        << "/log/page_log\nPrintcap " << d << "/printcap\nFileDevice Yes\nUser lp\nGroup lp\n"
        << "SystemGroup root\n"
        // A job's answers wait for no disk: on a machine busy writing, the flush of the job's
        // state could hold an answer back for seconds, a stall that the test did not make.
        << "SyncOnClose No\n";
    std::ofstream(dir_ / "cupsd.conf")
        << "Listen " << socket() << "\nListen 127.0.0.2:" << network_.port()
        << "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
        << "LogLevel warn\nMaxLogSize 0\nServerAlias *\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
        << "</Policy>\n";
    // Queues whose jobs need a password to be created, or to be released and cancelled.
    for (const auto& [policy, operations] :
         {std::pair{"password-to-print", "Create-Job Print-Job"},
          std::pair{"password-to-release", "Release-Job Cancel-Job"}}) {
      std::ofstream(dir_ / "cupsd.conf", std::ios::app)
          << "<Policy " << policy << ">\n  <Limit " << operations
          << ">\n    AuthType Basic\n    Require valid-user\n    Order deny,allow\n  </Limit>\n"
          << "  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n";
    }
    // Raw bytes of unknown type go to the printer as they are.
    for (const char* name : {"raw.types", "raw.convs"}) {
      std::error_code error;
      fs::copy_file(fs::path("/etc/cups") / name, dir_ / name, error);
    }
    if (!fs::exists(dir_ / "raw.types"))
      std::ofstream(dir_ / "raw.types") << "application/octet-stream\n";
    if (!fs::exists(dir_ / "raw.convs")) {
      std::ofstream(dir_ / "raw.convs")
          << "application/octet-stream application/vnd.cups-raw 0 -\n";
    }
    return "";
  }

  bool answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  fs::path dir_;
  LoopbackSocket network_;
  std::unique_ptr<vx::Run> daemon_;
};

}  // namespace print_server

#endif  // VELDORAX_TESTING_PRINT_SERVER_H_
