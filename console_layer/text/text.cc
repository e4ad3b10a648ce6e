#include "console_layer/text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace vx {

namespace {

// Storage for n bytes; failure 14 when no memory can be had.
std::unique_ptr<char[]> allocate(int n) {
  try {
    // The bytes are left unset, as the callers fill the part that size_ counts.
    return std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfStringSpace);
  }
}

}  // namespace

Text Text::filled(int count, char byte) {
  if (count < 0 || count > kMaxLength) raise_failure(failure::kIllegalFunctionCall);
  Text t;
  if (count > t.capacity_) {
    t.heap_ = allocate(count);
    t.data_ = t.heap_.get();
    t.capacity_ = count;
  }
  std::memset(t.storage(), byte, static_cast<std::size_t>(count));
  t.size_ = count;
  return t;
}

void Text::assign(std::string_view bytes) {
  const int n = static_cast<int>(bytes.size());
  if (n > capacity_) {
    // The new storage first, then the bytes: they may lie in the old one.
    std::unique_ptr<char[]> bigger = allocate(n);
    std::memcpy(bigger.get(), bytes.data(), bytes.size());
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = n;
  } else if (n != 0) {
    std::memmove(storage(), bytes.data(), bytes.size());  // an empty view may hold no pointer
  }
  size_ = n;
}

void Text::take(Text& other) noexcept {
  if (other.heap_ != nullptr) {
    heap_ = std::move(other.heap_);
    data_ = heap_.get();
    capacity_ = other.capacity_;
    // The source goes back to its inline bytes, so it can be used again after the move.
    other.data_ = other.inline_;
    other.capacity_ = kInline;
  } else if (heap_ == nullptr) {
    std::memmove(inline_, other.inline_, static_cast<std::size_t>(other.size_));
  } else {
    // Heap blocks are made only for more than kInline bytes, so inline bytes fit here and
    // capacity_ stays valid.
    std::memmove(heap_.get(), other.inline_, static_cast<std::size_t>(other.size_));
  }
  size_ = other.size_;
  other.size_ = 0;
}

Text& Text::append_growing(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(kMaxLength - size_)) {
    raise_failure(failure::kIllegalFunctionCall);
  }
  const int n = static_cast<int>(bytes.size());
  // Doubling keeps repeated appends cheap: a full inline text of 112 bytes plus 1 gets 224. The
  // cap at kMaxLength cannot fall below size_ + n, which was checked above.
  if (size_ + n > capacity_) {
    // The old storage lives until both parts are copied, as the bytes may be this text's own.
    const int capacity = std::min(kMaxLength, std::max(size_ + n, 2 * capacity_));
    std::unique_ptr<char[]> bigger = allocate(capacity);
    std::memcpy(bigger.get(), data(), static_cast<std::size_t>(size_));
    std::memcpy(bigger.get() + size_, bytes.data(), bytes.size());
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  } else {
    std::memmove(storage() + size_, bytes.data(), bytes.size());
  }
  size_ += n;
  return *this;
}

int text_length(const Text& t) { return t.length(); }

void text_internal::refuse_cut(CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}

Text& Text::prepend(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(capacity_ - size_)) {
    Text joined(bytes);
    joined.append(view());
    return *this = std::move(joined);
  }
  std::memmove(storage() + bytes.size(), storage(), static_cast<std::size_t>(size_));
  std::memcpy(storage(), bytes.data(), bytes.size());
  size_ += static_cast<int>(bytes.size());
  return *this;
}

void text_internal::left_text_into(Text& to, const Text& t, int n, CallSite site) {
  // Opened before the checks, so that a failure carries the caller's site.
  const SiteScope scope(site);
  if (n < 0) raise_failure(failure::kIllegalFunctionCall);
  if (n >= t.length()) {
    if (&to != &t) to.set_bytes(t.view());
    return;
  }
  to.set_bytes(t.view().substr(0, static_cast<std::size_t>(n)));
}

void text_internal::right_text_into(Text& to, const Text& t, int n, CallSite site) {
  const SiteScope scope(site);
  if (n < 0) raise_failure(failure::kIllegalFunctionCall);
  if (n >= t.length()) {
    if (&to != &t) to.set_bytes(t.view());
    return;
  }
  to.set_bytes(t.view().substr(static_cast<std::size_t>(t.length() - n)));
}

void text_internal::mid_text_into(Text& to, const Text& t, int s, int n, CallSite site) {
  const SiteScope scope(site);
  if (n < 0 || s < 1) raise_failure(failure::kIllegalFunctionCall);
  if (s > t.length()) {
    to.set_bytes(std::string_view());
    return;
  }
  // The sum s + n is not formed, so a huge n cannot overflow: "abc" with s = 2 and n = 32767 gives
  // m = 2, hence "bc".
  const int m = std::min(n, t.length() - s + 1);
  to.set_bytes(t.view().substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(m)));
}

int find_text(const Text& t, const Text& p) {
  // Tested before the pattern, so that an empty pattern in an empty text gives 0, not 1.
  if (t.empty()) return 0;
  if (p.empty()) return 1;
  const std::size_t at = find_bytes(t.view(), p.view());
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Text operator+(const Text& a, const Text& b) {
  // Checked before the copy, so that a joined length over the limit allocates nothing.
  if (a.length() + b.length() > Text::kMaxLength) raise_failure(failure::kIllegalFunctionCall);
  Text joined = a;
  joined.append(b.view());
  return joined;
}

}  // namespace vx
