#include "console_layer/host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console_layer/host/host_hooks.h"

namespace vx {
namespace {

// Runs a call that returns -1 with errno set, again while it is interrupted. The signal
// that interrupted it is acted on first, so a read that waits on a FIFO does not keep the
// program from ending on SIGTERM.
template <typename Call>
long retried(Call call) {
  for (;;) {
    const long result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return -errno;
    call_interrupted_hook();
  }
}

// Before the open of a name that may wait for another program (a FIFO waits for its other
// end, a device may wait for its line), the picture is drawn.
void draw_before_opening(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    call_before_wait_hook();
  }
}

// Before a read of a pipe, a FIFO or a device that has nothing to give now, the picture is
// drawn: the read may wait long.
void draw_before_waiting(int handle) {
  struct pollfd in = {handle, POLLIN, 0};
  if (::poll(&in, 1, 0) == 0) call_before_wait_hook();
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)};
}

}  // namespace

PosixFileSystem::PosixFileSystem() = default;

PosixFileSystem::~PosixFileSystem() = default;

int PosixFileSystem::open_for_reading(const std::string& path) {
  draw_before_opening(path);
  const int handle = static_cast<int>(
      retried([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
  if (handle >= 0) {
    if (static_cast<std::size_t>(handle) >= readings_.size()) {
      readings_.resize(static_cast<std::size_t>(handle) + 1);
    }
    readings_[static_cast<std::size_t>(handle)] = Reading();
  }
  return handle;
}

PosixFileSystem::Reading* PosixFileSystem::reading(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= readings_.size()) return nullptr;
  return &readings_[static_cast<std::size_t>(handle)];
}

int PosixFileSystem::open_for_writing(const std::string& path) {
  draw_before_opening(path);
  return static_cast<int>(retried(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666); }));
}

long PosixFileSystem::read(int handle, char* buffer, std::size_t size) {
  Reading* const r = reading(handle);
  if (r != nullptr && !r->decided) {
    r->decided = true;
    struct stat st {};
    if (::fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) {
      r->buffer = std::make_unique_for_overwrite<char[]>(kLargeRead);
    }
  }
  if (r == nullptr || r->buffer == nullptr || size == 0) {
    if (size > 0) draw_before_waiting(handle);
    return retried([&] { return ::read(handle, buffer, size); });
  }
  // A read as large as the large reads, with nothing held, goes straight into the caller's
  // memory: the bytes are copied once.
  if (r->start == r->end && size >= kLargeRead) {
    return retried([&] { return ::read(handle, buffer, size); });
  }
  if (r->start == r->end) {
    // The end (0) or an error is given as the large read gave it, once what it read before
    // is handed out.
    const long n = retried([&] { return ::read(handle, r->buffer.get(), kLargeRead); });
    if (n <= 0) return n;
    r->start = 0;
    r->end = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, r->end - r->start);
  std::memcpy(buffer, r->buffer.get() + r->start, n);
  r->start += n;
  return static_cast<long>(n);
}

long PosixFileSystem::write(int handle, const char* bytes, std::size_t size) {
  return retried([&] { return ::write(handle, bytes, size); });
}

int PosixFileSystem::cut(int handle) {
  const long r = retried([&] { return ::ftruncate(handle, 0); });
  if (r < 0) return static_cast<int>(r);
  return ::lseek(handle, 0, SEEK_SET) < 0 ? -errno : 0;
}

int PosixFileSystem::seek_to_end(int handle) {
  return ::lseek(handle, 0, SEEK_END) < 0 ? -errno : 0;
}

int PosixFileSystem::reserve(int handle, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0) return -EINVAL;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<unsigned long long>(offset) + static_cast<unsigned long long>(length) >
          static_cast<unsigned long long>(limit.rlim_cur)) {
    return -EFBIG;
  }
  const long r = retried([&] { return ::fallocate(handle, FALLOC_FL_KEEP_SIZE, offset, length); });
  return r < 0 ? static_cast<int>(r) : 0;
}

int PosixFileSystem::give_back(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) < 0) return -errno;
  // Cutting a file to its own size frees the blocks reserved past its end.
  return static_cast<int>(retried([&] { return ::ftruncate(handle, st.st_size); }));
}

int PosixFileSystem::empty_at_start(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) < 0) return -errno;
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0) return -errno;
  const off_t position = ::lseek(handle, 0, SEEK_CUR);
  if (position < 0) return -errno;
  return S_ISREG(st.st_mode) && st.st_size == 0 && position == 0 && (flags & O_APPEND) == 0;
}

int PosixFileSystem::close(int handle) {
  if (Reading* const r = reading(handle)) *r = Reading();
  // Linux frees the handle even when close is interrupted, so it is never retried.
  return ::close(handle) < 0 && errno != EINTR ? -errno : 0;
}

int PosixFileSystem::kind(int handle, FileKind* kind, FileIdentity* identity) {
  struct stat st {};
  if (::fstat(handle, &st) < 0) return -errno;
  if (S_ISREG(st.st_mode)) {
    *kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    *kind = FileKind::kDirectory;
  } else {
    *kind = FileKind::kCharacterDevice;
  }
  *identity = identity_of(st);
  return 0;
}

int PosixFileSystem::list(const std::string& directory, std::vector<HostEntry>* entries) {
  const int fd = static_cast<int>(
      retried([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd < 0) return fd;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  entries->clear();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // The kind comes with the entry on most file systems; only a link (followed) or an
    // entry of unknown kind costs a look at the entry itself. A dangling link is no directory.
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_directory = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries->push_back(HostEntry{name, is_directory});
  }
  const int error = errno;
  ::closedir(dir);
  return error != 0 ? -error : 0;
}

int PosixFileSystem::look_up(const std::string& directory, const std::string& name,
                             HostEntry* entry) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  // The entry itself first, so that a name that is not there (the common answer when the
  // case variants of a name are tried) costs one call; a link is followed for its kind.
  struct stat st {};
  const long found = retried([&] { return ::lstat(path.c_str(), &st); });
  if (found < 0) return static_cast<int>(found);
  if (S_ISLNK(st.st_mode)) {
    const long followed = retried([&] { return ::stat(path.c_str(), &st); });
    // A link that leads nowhere is still an entry, as the listing shows it.
    if (followed < 0 && followed != -ENOENT) return static_cast<int>(followed);
    *entry = HostEntry{name, followed == 0 && S_ISDIR(st.st_mode)};
    return 0;
  }
  *entry = HostEntry{name, S_ISDIR(st.st_mode)};
  return 0;
}

std::int64_t PosixFileSystem::directory_size(const std::string& directory) {
  struct stat st {};
  const long r = retried([&] { return ::stat(directory.c_str(), &st); });
  return r < 0 ? r : static_cast<std::int64_t>(st.st_size);
}

int PosixFileSystem::standard_stream(int stream, FileIdentity* identity) {
  if (stream != 1 && stream != 2) return -EBADF;
  struct stat st {};
  if (::fstat(stream, &st) < 0) return -errno;
  *identity = identity_of(st);
  return 0;
}

int PosixFileSystem::open_standard_stream(int stream) {
  if (stream != 0 && stream != 1) return -EBADF;
  const int handle = static_cast<int>(retried([&] { return ::fcntl(stream, F_DUPFD_CLOEXEC, 3); }));
  if (handle >= 0 && stream == 0) {
    if (static_cast<std::size_t>(handle) >= readings_.size()) {
      readings_.resize(static_cast<std::size_t>(handle) + 1);
    }
    // Read as asked, even from a regular file: what the program does not consume stays for
    // whoever reads standard input after it.
    readings_[static_cast<std::size_t>(handle)] = Reading();
    readings_[static_cast<std::size_t>(handle)].decided = true;
  }
  return handle;
}

int PosixFileSystem::real_path(const std::string& path, std::string* real) {
  char* const resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return -errno;
  *real = resolved;
  std::free(resolved);
  return 0;
}

int PosixFileSystem::working_directory(std::string* path) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return -errno;
  *path = buffer;
  return 0;
}

std::int64_t PosixFileSystem::free_bytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) < 0) return -errno;
  const unsigned long long bytes =
      static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_frsize);
  return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<std::int64_t>(bytes);
}

}  // namespace vx
