#include "console_layer/host/cups_connection.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console_layer/host/signal_hook.h"

namespace vx::cups_client {

const CupsLibrary* load_cups() {
  static const CupsLibrary* const loaded = []() -> const CupsLibrary* {
    void* const handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static CupsLibrary library;
#define VX_CUPS_LOAD(name)                                                    \
  library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (library.name == nullptr) return nullptr;
    VX_CUPS_FUNCTIONS(VX_CUPS_LOAD)
#undef VX_CUPS_LOAD
    return &library;
  }();
  return loaded;
}

const CupsLibrary& cups() { return *load_cups(); }

namespace {

// How often a waiting call looks at the signals and the clock.
constexpr milliseconds kWatchStep{100};
constexpr double kWatchStepSeconds = 0.1;

// The library's callback for a wait that took a watch step: go on, or shut the connection.
int watch_callback(http_t* http, void* data) {
  if (static_cast<Watch*>(data)->keep_waiting()) return 1;
  ::shutdown(cups().httpGetFd(http), SHUT_RDWR);
  return 0;
}

// Where the server is: `server` (a socket path, host or host:port) or the library's settings.
struct ServerAddress {
  std::string host;
  int port = 0;
};

ServerAddress server_address(const std::string& server) {
  ServerAddress address{server.empty() ? cups().cupsServer() : server, cups().ippPort()};
  const std::size_t colon = address.host.rfind(':');
  if (!address.host.empty() && address.host[0] != '/' && colon != std::string::npos &&
      address.host.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
      colon + 1 < address.host.size()) {
    address.port = std::atoi(address.host.c_str() + colon + 1);
    address.host.resize(colon);
  }
  return address;
}

// Whether one address takes a connection before the watch gives up.
bool accepts(const http_addr_t& address, Watch& watch) {
  http_addr_t copy = address;
  const int fd =
      ::socket(cups().httpAddrFamily(&copy), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected =
      ::connect(fd, &copy.addr, static_cast<socklen_t>(cups().httpAddrLength(&copy))) == 0;
  if (!connected && errno == EINPROGRESS) {
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kWatchStep.count()));
      if (ready > 0) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        break;
      }
      if (!watch.keep_waiting()) break;
    }
  }
  ::close(fd);
  return connected;
}

// Whether the server takes a connection at one of its addresses before the watch gives up.
bool server_accepts(const ServerAddress& server, Watch& watch) {
  const std::string port = std::to_string(server.port);
  http_addrlist_t* const list =
      cups().httpAddrGetList(server.host.c_str(), AF_UNSPEC, port.c_str());
  bool found = false;
  for (http_addrlist_t* a = list; a != nullptr && !found && !watch.stopped(); a = a->next) {
    found = accepts(a->addr, watch);
  }
  cups().httpAddrFreeList(list);
  return found;
}

}  // namespace

bool Watch::keep_waiting() {
  if (stopped()) return false;
  if (signals_) {
    try {
      call_signal_hook();
    } catch (...) {
      signal_ = std::current_exception();
      return false;
    }
  }
  expired_ = Clock::now() >= deadline_;
  return !expired_;
}

std::unique_ptr<Connection> Connection::open(const std::string& server, milliseconds limit,
                                             bool acts_on_signals) {
  auto connection = std::make_unique<Connection>(limit, acts_on_signals);
  const ServerAddress address = server_address(server);
  connection->watch_.begin();
  if (!server_accepts(address, connection->watch_)) {
    connection->watch_.rethrow_signal();  // a signal that came meanwhile ends the run
    return nullptr;
  }
  connection->http_ =
      cups().httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC,
                          cups().cupsEncryption(), 1, static_cast<int>(limit.count()), nullptr);
  if (connection->http_ == nullptr) return nullptr;
  cups().httpSetTimeout(connection->http_, kWatchStepSeconds, watch_callback, &connection->watch_);
  return connection;
}

bool Connection::call_went_through() const {
  return !watch_.stopped() && cups().httpError(http_) == 0;
}

void Connection::close() {
  if (http_ != nullptr) cups().httpClose(http_);
  http_ = nullptr;
}

ipp_status_t job_request(http_t* http, ipp_op_t operation, int job_id) {
  ipp_t* const request = cups().ippNewRequest(operation);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups().cupsUser());
  cups().httpClearFields(http);
  cups().httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  cups().httpSetLength(http, cups().ippLength(request));
  ipp_state_t state = IPP_STATE_ERROR;
  if (cups().httpPost(http, "/jobs/") == 0) {
    do {
      state = cups().ippWrite(http, request);
    } while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
  }
  cups().ippDelete(request);
  if (state != IPP_STATE_DATA) return IPP_STATUS_ERROR_INTERNAL;
  ipp_t* const response = cups().cupsGetResponse(http, "/jobs/");
  const ipp_status_t status =
      response == nullptr ? IPP_STATUS_ERROR_INTERNAL : cups().ippGetStatusCode(response);
  cups().ippDelete(response);
  return status;
}

void cancel_job(const std::string& server, int job_id, milliseconds limit) {
  std::unique_ptr<Connection> connection = Connection::open(server, limit, false);
  if (connection != nullptr) job_request(connection->call(), IPP_OP_CANCEL_JOB, job_id);
}

}  // namespace vx::cups_client
