// A file system for tests that passes every call to a real one and makes the chosen kind of
// call fail with a chosen errno, at once or after a number of calls that succeed. Writes can
// also be limited to a number of bytes, as a disk that fills up: a write that reaches the
// limit stores the bytes up to it, and the next one fails with ENOSPC. Such a disk reserves
// room as a real one: a reserve takes its bytes from the room at once (or fails with ENOSPC,
// taking nothing), and a write into reserved bytes takes no more. Reserves are granted also
// where the host file system keeps none, so that tests see the same on every file system.
#ifndef VELDORAX_TESTING_FAULTY_FILE_SYSTEM_H_
#define VELDORAX_TESTING_FAULTY_FILE_SYSTEM_H_

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>

#include "console_layer/host/file_system.h"

namespace vx {

enum class FaultyCall {
  kOpenReading,
  kOpenWriting,
  kRead,
  kWrite,
  kCut,
  kClose,
  kList,
  kReserve,
  kCount
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // Calls of that kind fail with `error` once `successes` more of them have succeeded.
  void fail(FaultyCall call, int error, int successes = 0) {
    faults_[index(call)] = Fault{error, successes};
  }
  // From now on at most `bytes` more bytes are stored by writes.
  void limit_writes(std::size_t bytes) {
    limited_ = true;
    room_ = bytes;
  }
  std::size_t writes() const { return writes_; }

  int open_for_reading(const std::string& path) override {
    if (const int e = take(FaultyCall::kOpenReading)) return -e;
    return real_.open_for_reading(path);
  }
  int open_for_writing(const std::string& path) override {
    if (const int e = take(FaultyCall::kOpenWriting)) return -e;
    return real_.open_for_writing(path);
  }
  long read(int handle, char* buffer, std::size_t size) override {
    if (const int e = take(FaultyCall::kRead)) return -e;
    return real_.read(handle, buffer, size);
  }
  long write(int handle, const char* bytes, std::size_t size) override {
    ++writes_;
    if (const int e = take(FaultyCall::kWrite)) return -e;
    Place& p = places_[handle];
    // The bytes up to the end of the reserve take no room.
    const std::size_t reserved =
        p.reserved_end > p.position ? static_cast<std::size_t>(p.reserved_end - p.position) : 0;
    if (limited_ && size > reserved) {
      if (room_ == 0) return -ENOSPC;
      size = std::min(size, reserved + room_);
    }
    const long n = real_.write(handle, bytes, size);
    if (n > 0) {
      if (limited_ && static_cast<std::size_t>(n) > reserved) {
        room_ -= static_cast<std::size_t>(n) - reserved;
      }
      p.position += n;
    }
    return n;
  }
  int cut(int handle) override {
    if (const int e = take(FaultyCall::kCut)) return -e;
    places_[handle].position = 0;
    return real_.cut(handle);
  }
  int reserve(int handle, std::int64_t offset, std::int64_t length) override {
    ++reserves_;
    if (const int e = take(FaultyCall::kReserve)) return -e;
    Place& p = places_[handle];
    const std::int64_t from = std::max({offset, p.reserved_end, p.position});
    const std::int64_t more = std::max<std::int64_t>(0, offset + length - from);
    if (limited_ && static_cast<std::size_t>(more) > room_) return -ENOSPC;
    // A host file system that keeps no reserve is taken to keep one: the room is this one's.
    if (const int r = real_.reserve(handle, offset, length); r < 0 && r != -EOPNOTSUPP) return r;
    if (limited_) room_ -= static_cast<std::size_t>(more);
    p.reserved_end = std::max(p.reserved_end, offset + length);
    return 0;
  }
  int give_back(int handle) override {
    Place& p = places_[handle];
    if (limited_ && p.reserved_end > p.position) {
      room_ += static_cast<std::size_t>(p.reserved_end - p.position);
    }
    p.reserved_end = 0;
    ++give_backs_;
    return real_.give_back(handle);
  }
  int empty_at_start(int handle) override { return real_.empty_at_start(handle); }
  std::size_t reserves() const { return reserves_; }
  std::size_t give_backs() const { return give_backs_; }
  int seek_to_end(int handle) override { return real_.seek_to_end(handle); }
  int close(int handle) override {
    places_.erase(handle);
    const int real = real_.close(handle);
    if (const int e = take(FaultyCall::kClose)) return -e;
    return real;
  }
  int kind(int handle, FileKind* kind, FileIdentity* identity) override {
    return real_.kind(handle, kind, identity);
  }
  int list(const std::string& directory, std::vector<HostEntry>* entries) override {
    if (const int e = take(FaultyCall::kList)) return -e;
    return real_.list(directory, entries);
  }
  int look_up(const std::string& directory, const std::string& name, HostEntry* entry) override {
    return real_.look_up(directory, name, entry);
  }
  std::int64_t directory_size(const std::string& directory) override {
    return real_.directory_size(directory);
  }
  int standard_stream(int stream, FileIdentity* identity) override {
    return real_.standard_stream(stream, identity);
  }
  int open_standard_stream(int stream) override { return real_.open_standard_stream(stream); }
  int real_path(const std::string& path, std::string* real) override {
    return real_.real_path(path, real);
  }
  int working_directory(std::string* path) override { return real_.working_directory(path); }
  std::int64_t free_bytes(const std::string& path) override { return real_.free_bytes(path); }

 private:
  struct Fault {
    int error = 0;
    int successes = 0;
  };
  // Where the writes of a handle go, and how far its room is reserved (a disk that fills up
  // has one file at a time written to it).
  struct Place {
    std::int64_t position = 0;
    std::int64_t reserved_end = 0;
  };
  static std::size_t index(FaultyCall call) { return static_cast<std::size_t>(call); }
  // The errno of a call of this kind that is to fail now, or 0.
  int take(FaultyCall call) {
    Fault& f = faults_[index(call)];
    if (f.error == 0) return 0;
    if (f.successes > 0) {
      --f.successes;
      return 0;
    }
    return f.error;
  }

  FileSystem& real_;
  std::array<Fault, static_cast<std::size_t>(FaultyCall::kCount)> faults_{};
  bool limited_ = false;
  std::size_t room_ = 0;
  std::size_t writes_ = 0;
  std::size_t reserves_ = 0;
  std::size_t give_backs_ = 0;
  std::map<int, Place> places_;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_FAULTY_FILE_SYSTEM_H_
