#include "console_layer/host/cups_connection.h"

#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "console_layer/host/host_hooks.h"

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

// Where the server is: `server` (a socket path, host, host:port or [address]:port) or the
// library's settings.
struct ServerAddress {
  std::string host;
  int port = 0;
};

ServerAddress server_address(const std::string& server) {
  ServerAddress address{server.empty() ? cups().cupsServer() : server, cups().ippPort()};
  if (address.host.empty() || address.host[0] == '/') return address;
  const std::size_t colon = address.host.rfind(':');
  const bool bracketed = address.host[0] == '[';
  if (colon != std::string::npos && colon + 1 < address.host.size() &&
      address.host.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
      (!bracketed || address.host[colon - 1] == ']') &&
      (bracketed || address.host.find(':') == colon)) {
    address.port = std::atoi(address.host.c_str() + colon + 1);
    address.host.resize(colon);
  }
  if (bracketed && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  return address;
}

// A lookup of a host name by the resolver's threads, which the program's thread waits for
// under the watch. One that cannot be cancelled is kept until the process ends, for its thread
// writes into it when it is done.
struct Lookup {
  std::string host;
  std::string port;
  addrinfo hints{};
  gaicb request{};
};

// Never destroyed: at the exit the threads may still write into them.
std::vector<std::unique_ptr<Lookup>>& abandoned_lookups() {
  static auto* const lookups = new std::vector<std::unique_ptr<Lookup>>;
  return *lookups;
}

// The addresses of the server, in the order of the resolver, looked up before the watch gives
// up; none when it gave up or the name has none.
std::vector<http_addr_t> server_addresses(const ServerAddress& server, Watch& watch) {
  std::vector<http_addr_t> found;
  if (!server.host.empty() && server.host[0] == '/') {
    http_addr_t address{};
    address.un.sun_family = AF_LOCAL;
    if (server.host.size() >= sizeof address.un.sun_path) return found;
    std::memcpy(address.un.sun_path, server.host.c_str(), server.host.size() + 1);
    found.push_back(address);
    return found;
  }
  auto lookup = std::make_unique<Lookup>();
  lookup->host = server.host.empty() ? "localhost" : server.host;
  lookup->port = std::to_string(server.port);
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return found;
  while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
    const timespec step{0, std::chrono::nanoseconds(kWatchStep).count()};
    ::gai_suspend(list, 1, &step);  // done, a step, or a signal
    if (::gai_error(&lookup->request) != EAI_INPROGRESS) break;
    if (!watch.keep_waiting()) {
      if (::gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        abandoned_lookups().push_back(std::move(lookup));
      } else if (::gai_error(&lookup->request) == 0) {
        ::freeaddrinfo(lookup->request.ar_result);  // done just before it was given up
      }
      return found;
    }
  }
  if (::gai_error(&lookup->request) != 0) return found;
  for (const addrinfo* a = lookup->request.ar_result; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(http_addr_t)) continue;
    http_addr_t address{};
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    found.push_back(address);
  }
  ::freeaddrinfo(lookup->request.ar_result);
  return found;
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

// The library's password prompt in place of its own, which would read the terminal outside
// every limit: no password is given, so a call that needs one fails as refused.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

bool Watch::keep_waiting() {
  if (stopped()) return false;
  try {
    call_interrupted_hook();
  } catch (...) {
    signal_ = std::current_exception();
    return false;
  }
  const Clock::time_point now = Clock::now();
  if (!ending_ && run_is_ending()) {
    ending_ = true;
    deadline_ = std::min(deadline_, now + kShortLimit);
  }
  expired_ = now >= deadline_;
  return !expired_;
}

std::unique_ptr<Connection> Connection::open(const std::string& server, milliseconds limit,
                                             std::exception_ptr* caught) {
  *caught = nullptr;
  cups().cupsSetPasswordCB2(no_password, nullptr);  // the library's setting is per thread
  // A server named here is the library's too, else it takes the connection for one to another
  // server and asks the printers' devices themselves.
  if (!server.empty()) cups().cupsSetServer(server.c_str());
  auto connection = std::make_unique<Connection>(limit);
  Watch& watch = connection->watch_;
  const ServerAddress address = server_address(server);
  const Clock::time_point started = Clock::now();
  watch.begin();
  std::vector<http_addr_t> addresses = server_addresses(address, watch);
  auto answered = addresses.begin();
  while (answered != addresses.end() && !watch.stopped() && !accepts(*answered, watch)) {
    ++answered;
  }
  if (answered == addresses.end() || watch.stopped()) {
    *caught = watch.signal();
    return nullptr;
  }
  http_addrlist_t one{nullptr, *answered};
  // The library's connect has what is left of the same limit.
  const auto left = std::max<milliseconds::rep>(
      1, (limit - std::chrono::duration_cast<milliseconds>(Clock::now() - started)).count());
  connection->http_ = cups().httpConnect2(address.host.empty() ? "localhost" : address.host.c_str(),
                                          address.port, &one, AF_UNSPEC, cups().cupsEncryption(), 1,
                                          static_cast<int>(left), nullptr);
  if (connection->http_ == nullptr) return nullptr;
  cups().httpSetTimeout(connection->http_, kWatchStepSeconds, watch_callback, &watch);
  return connection;
}

bool Connection::call_went_through() const {
  return !watch_.stopped() && cups().httpError(http_) == 0;
}

void Connection::close() {
  if (http_ != nullptr) cups().httpClose(http_);
  http_ = nullptr;
}

ipp_t* new_job_request(ipp_op_t operation, int job_id) {
  ipp_t* const request = cups().ippNewRequest(operation);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups().cupsUser());
  return request;
}

ipp_t* send_whole(http_t* http, ipp_t* request, const char* resource) {
  cups().httpClearFields(http);
  cups().httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  cups().httpSetLength(http, cups().ippLength(request));
  ipp_state_t state = IPP_STATE_ERROR;
  if (cups().httpPost(http, resource) == 0) {
    do {
      state = cups().ippWrite(http, request);
    } while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
  }
  cups().ippDelete(request);
  if (state != IPP_STATE_DATA) return nullptr;
  return cups().cupsGetResponse(http, resource);
}

ipp_status_t job_request(http_t* http, ipp_op_t operation, int job_id) {
  ipp_t* const response = send_whole(http, new_job_request(operation, job_id), "/jobs/");
  const ipp_status_t status =
      response == nullptr ? IPP_STATUS_ERROR_INTERNAL : cups().ippGetStatusCode(response);
  cups().ippDelete(response);
  return status;
}

int job_state(http_t* http, int job_id) {
  ipp_t* const request = new_job_request(IPP_OP_GET_JOB_ATTRIBUTES, job_id);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                      "job-state");
  ipp_t* const response = send_whole(http, request, "/jobs/");
  int state = 0;
  if (response != nullptr && !failed(cups().ippGetStatusCode(response))) {
    for (ipp_attribute_t* a = cups().ippFirstAttribute(response); a != nullptr;
         a = cups().ippNextAttribute(response)) {
      const char* const name = cups().ippGetName(a);
      if (name != nullptr && std::strcmp(name, "job-state") == 0) {
        state = cups().ippGetInteger(a, 0);
      }
    }
  }
  cups().ippDelete(response);
  return state;
}

std::exception_ptr cancel_job(const std::string& server, int job_id, milliseconds limit) {
  std::exception_ptr caught;
  std::unique_ptr<Connection> connection = Connection::open(server, limit, &caught);
  if (connection == nullptr) return caught;
  job_request(connection->call(), IPP_OP_CANCEL_JOB, job_id);
  return connection->watch().signal();
}

}  // namespace vx::cups_client
