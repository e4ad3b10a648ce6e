// The view of the host's file system that the file layer works on: open, read, write, cut,
// close, the kind of an open file, directory contents, the working directory and the free
// space. Every call returns a negative errno when the host refuses it, retries EINTR itself
// and raises nothing, so the layer above decides the failure. PosixFileSystem is the real
// one; tests wrap it in a FaultyFileSystem to make chosen operations fail.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_FILE_SYSTEM_H_
#define VELDORAX_CONSOLE_LAYER_HOST_FILE_SYSTEM_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// What an open handle reaches. Anything that is not a regular file or a directory (a
// character device, a FIFO, a socket) counts as a character device.
enum class FileKind { kRegular, kDirectory, kCharacterDevice };

// Which file an open handle reaches: its device and inode. A device node (a character or
// block device such as /dev/null or a terminal) is shared by every program that opens it and
// holds no data of its own; `device_node` tells it apart from a file, a FIFO or a socket.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool device_node = false;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct HostEntry {
  std::string name;
  bool is_directory = false;  // after following symbolic links
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // A handle (>= 0) of the file opened for reading, or for writing (created with the usual
  // permissions when it does not exist, never cut), or -errno.
  virtual int open_for_reading(const std::string& path) = 0;
  virtual int open_for_writing(const std::string& path) = 0;
  // Bytes read (0 at the end), or -errno.
  virtual long read(int handle, char* buffer, std::size_t size) = 0;
  // Bytes written (possibly fewer than given), or -errno.
  virtual long write(int handle, const char* bytes, std::size_t size) = 0;
  // Cuts the file to 0 bytes and moves to its start; 0 or -errno.
  virtual int cut(int handle) = 0;
  // Moves to the end of the file; 0 or -errno.
  virtual int seek_to_end(int handle) = 0;
  // Reserves room for the bytes [offset, offset + length) of a regular file opened for
  // writing, without changing its size, so that writing them cannot fail for want of space, a
  // quota or the file-size limit. 0, or -errno: -EOPNOTSUPP where the file system (or a view)
  // keeps no reserve, -EFBIG where the bytes would cross the process's file-size limit,
  // -ENOSPC or -EDQUOT where the room is not there.
  virtual int reserve(int handle, std::int64_t offset, std::int64_t length) {
    (void)handle, (void)offset, (void)length;
    return -EOPNOTSUPP;
  }
  // Gives back what is reserved past the end of the file, which keeps its size; 0 or -errno.
  virtual int give_back(int handle) {
    (void)handle;
    return 0;
  }
  // Whether a handle opened for writing stands at the start of an empty regular file and
  // writes where it stands, not at the end (a file the shell's `>` gave, not its `>>`): 1 or
  // 0, or -errno (-ENOSYS from a view that cannot tell).
  virtual int empty_at_start(int handle) {
    (void)handle;
    return -ENOSYS;
  }
  // 0 or -errno; the handle is gone either way.
  virtual int close(int handle) = 0;
  // The kind of the open file, and an identity (device and inode) for it; -errno on failure.
  virtual int kind(int handle, FileKind* kind, FileIdentity* identity) = 0;
  // The entries of a directory, "." and ".." left out; 0 or -errno.
  virtual int list(const std::string& directory, std::vector<HostEntry>* entries) = 0;
  // The one entry of that name in a directory, without listing it (a directory that may be
  // entered but not read still answers); 0, -ENOENT when there is none, or another -errno.
  // A view that cannot tell answers -ENOSYS.
  virtual int look_up(const std::string& directory, const std::string& name, HostEntry* entry) {
    (void)directory, (void)name, (void)entry;
    return -ENOSYS;
  }
  // The size that the host gives a directory (st_size), which grows with its entries: a
  // measure of what listing it costs; -errno, and -ENOSYS from a view that cannot tell.
  virtual std::int64_t directory_size(const std::string& directory) {
    (void)directory;
    return -ENOSYS;
  }
  // The identity of standard output (1) or standard error (2); -errno when it is closed, and
  // -ENOSYS from a view that has no such streams.
  virtual int standard_stream(int stream, FileIdentity* identity) {
    (void)stream, (void)identity;
    return -ENOSYS;
  }
  // A handle of standard input (0), opened for reading and read as asked like a FIFO, or of
  // standard output (1), opened for writing; closing the handle leaves the stream open. A
  // view that has no such streams answers -ENOSYS.
  virtual int open_standard_stream(int stream) {
    (void)stream;
    return -ENOSYS;
  }
  // The absolute path of an existing entry with every symbolic link, "." and ".." worked out,
  // as the host itself reads the path; 0 or -errno (-ENOSYS from a view that cannot tell).
  virtual int real_path(const std::string& path, std::string* real) {
    (void)path, (void)real;
    return -ENOSYS;
  }
  // The working directory as an absolute host path; 0 or -errno.
  virtual int working_directory(std::string* path) = 0;
  // The bytes an unprivileged user may still write on the file system holding the path,
  // or -errno.
  virtual std::int64_t free_bytes(const std::string& path) = 0;
};

// A regular file opened for reading is read in large reads (kLargeRead bytes), and the reads
// asked of it (512-byte blocks) are served out of that memory: the same bytes, the same end
// and the same errors, in far fewer calls; a read as large goes to the file at once. Pipes,
// FIFOs and devices are read as asked, so that no byte is taken from them before the program
// asks for it; a read of one that has nothing to give yet, and the open of one, call the wait
// hook first (host_hooks.h). Writes go out as asked; a reserve is fallocate's, kept within the
// file-size limit (RLIMIT_FSIZE), which fallocate does not check when it keeps the size.
class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  int open_for_reading(const std::string& path) override;
  int open_for_writing(const std::string& path) override;
  long read(int handle, char* buffer, std::size_t size) override;
  long write(int handle, const char* bytes, std::size_t size) override;
  int cut(int handle) override;
  int seek_to_end(int handle) override;
  int reserve(int handle, std::int64_t offset, std::int64_t length) override;
  int give_back(int handle) override;
  int empty_at_start(int handle) override;
  int close(int handle) override;
  int kind(int handle, FileKind* kind, FileIdentity* identity) override;
  int list(const std::string& directory, std::vector<HostEntry>* entries) override;
  int look_up(const std::string& directory, const std::string& name, HostEntry* entry) override;
  std::int64_t directory_size(const std::string& directory) override;
  int standard_stream(int stream, FileIdentity* identity) override;
  int open_standard_stream(int stream) override;
  int real_path(const std::string& path, std::string* real) override;
  int working_directory(std::string* path) override;
  std::int64_t free_bytes(const std::string& path) override;

 private:
  static constexpr std::size_t kLargeRead = 64 * 1024;

  // How a handle opened for reading is read: not yet known (until its first read), as asked,
  // or through `buffer`, whose bytes [start, end) are read and not yet handed out.
  struct Reading {
    bool decided = false;
    std::unique_ptr<char[]> buffer;  // null: read as asked
    std::size_t start = 0;
    std::size_t end = 0;
  };
  Reading* reading(int handle);

  std::vector<Reading> readings_;  // by handle, for the handles opened for reading
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_FILE_SYSTEM_H_
