// The text type: a byte string of 0 to 32,767 bytes (code page 437 in this program) with
// 1-based positions and value semantics: every operation returns a new text and leaves its
// arguments unchanged. Counts and positions are 16-bit quantities; arguments outside their
// range raise failure 5 as each operation says. Making a text when no memory can be had is
// failure 14; the number of texts that may exist at once is bounded only by memory.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_TEXT_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_TEXT_H_

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console_layer/failure/failure.h"
#include "console_layer/text/byte_blocks.h"

namespace vx {

class TextView;

class Text {
 public:
  static constexpr int kMaxLength = 32767;
  // Bytes held inside the object itself; a longer text keeps its bytes on the heap. A line of
  // a call log or of the report fits, so the texts of a run seldom allocate.
  static constexpr int kInline = 112;

  Text() = default;
  // A text of the given bytes; more than kMaxLength bytes is failure 5.
  Text(std::string_view bytes) { set_bytes(bytes); }          // NOLINT: implicit
  Text(const char* bytes) : Text(std::string_view(bytes)) {}  // NOLINT: implicit
  // count copies of the byte, made in place: failure 5 for a count outside 0 to kMaxLength,
  // failure 14 when no memory can be had.
  static Text filled(int count, char byte);

  // Copies store the bytes anew (failure 14 when a long text finds no memory for them); moves
  // hand a long text's storage over and copy a short text's bytes.
  Text(const Text& other) { set_bytes(other.view()); }
  Text(Text&& other) noexcept {
    if (other.heap_ == nullptr) {
      take_inline(other);
    } else {
      take(other);
    }
  }
  Text& operator=(const Text& other) {
    if (this != &other) set_bytes(other.view());
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this == &other) return *this;
    if (other.heap_ == nullptr && heap_ == nullptr) {
      take_inline(other);
    } else {
      take(other);
    }
    return *this;
  }
  ~Text() = default;
  // Stores the viewed bytes (one copy); defined below TextView.
  inline Text& operator=(TextView bytes);

  int length() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const {
    return std::string_view(data(), static_cast<std::size_t>(size_));
  }
  const char* data() const { return data_; }
  // The byte at 0-based index i, as an unsigned value; i must lie inside the text.
  unsigned char operator[](int i) const { return static_cast<unsigned char>(data()[i]); }

  // Replaces the bytes in place (the text's own storage is kept when large enough); the bytes
  // may be this text's own. More than kMaxLength bytes is failure 5, and the text is then
  // unchanged.
  Text& set_bytes(std::string_view bytes) {
    if (!set_bytes_in_place(bytes.data(), bytes.size())) assign(checked(bytes));
    return *this;
  }
  // Appends the bytes in place (the text's own storage grows); more than kMaxLength bytes in
  // all is failure 5, and the text is then unchanged.
  Text& append(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(capacity_ - size_)) return append_growing(bytes);
    if (!bytes.empty()) std::memmove(storage() + size_, bytes.data(), bytes.size());
    size_ += static_cast<int>(bytes.size());
    return *this;
  }
  // Puts the bytes (not this text's own) before the text's bytes, in place when they fit its
  // storage; more than kMaxLength bytes in all is failure 5, and the text is then unchanged.
  Text& prepend(std::string_view bytes);
  // Replaces the bytes by the n bytes from `from` (which may be this text's own) when they fit
  // the storage that the text has: that needs no memory and cannot fail. False, and the text
  // unchanged, when they do not fit.
  bool set_bytes_in_place(const char* from, std::size_t n) noexcept {
    if (n > static_cast<unsigned>(capacity_)) return false;
    if (n != 0) std::memmove(storage(), from, n);  // an empty view may hold no pointer
    size_ = static_cast<int>(n);
    return true;
  }
  void clear() noexcept { size_ = 0; }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  // Byte order: unsigned bytes compared over the shorter length, then the shorter first.
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    const int c = std::char_traits<char>::compare(
        a.data(), b.data(), static_cast<std::size_t>(std::min(a.size_, b.size_)));
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size_ <=> b.size_;
  }

 private:
  static std::string_view checked(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(kMaxLength)) {
      raise_failure(failure::kIllegalFunctionCall);
    }
    return bytes;
  }
  char* storage() { return data_; }
  // Replaces the bytes, keeping the storage when it is large enough; failure 14 when a new
  // one cannot be had (the text is then unchanged).
  void assign(std::string_view bytes);
  // append when the bytes do not fit the storage the text has.
  Text& append_growing(std::string_view bytes);
  // Takes the bytes of `other`, which is left empty.
  void take(Text& other) noexcept;
  // take when both texts keep their bytes inline: the bytes of its length alone.
  void take_inline(Text& other) noexcept {
    std::memcpy(inline_, other.inline_, static_cast<std::size_t>(other.size_));
    size_ = other.size_;
    other.size_ = 0;
  }

  std::unique_ptr<char[]> heap_;
  // Where the bytes are: heap_ when it holds storage, else inline_. Kept so that reaching the
  // bytes takes no test; every change of heap_ sets it anew.
  char* data_ = inline_;
  int size_ = 0;
  int capacity_ = kInline;
  char inline_[kInline];
};

// The bytes of a text that another object holds (a line in a read buffer), handed out without
// a copy and valid only until that object changes; at most Text::kMaxLength bytes. A text is
// made or assigned from them with one copy.
class TextView {
 public:
  TextView() = default;
  explicit TextView(std::string_view bytes) : bytes_(bytes) {}

  std::string_view view() const { return bytes_; }
  int length() const { return static_cast<int>(bytes_.size()); }
  operator Text() const { return Text(bytes_); }  // NOLINT: implicit
  friend bool operator==(TextView a, const Text& b) { return a.bytes_ == b.view(); }
  friend bool operator==(TextView a, TextView b) { return a.bytes_ == b.bytes_; }
  // Against a text written in the call: its bytes up to the first zero byte.
  template <std::size_t N>
  friend bool operator==(TextView a, const char (&b)[N]) {
    return a.bytes_ == std::string_view(b);
  }

 private:
  std::string_view bytes_;
};

inline Text& Text::operator=(TextView bytes) { return set_bytes(bytes.view()); }

// The index of the first occurrence of `pattern` (not empty) in `bytes`, or npos.
inline std::size_t find_bytes(std::string_view bytes, std::string_view pattern);
// Its number of bytes.
int text_length(const Text& t);
// The cuts, as views of t's bytes, valid while t is unchanged (a text made of one copies its
// bytes once).
// The first n bytes (all of t for n >= its length); n < 0 is failure 5.
inline TextView left_text(const Text& t, int n, CallSite site = CallSite());
// The last n bytes (all of t for n >= its length); n < 0 is failure 5.
inline TextView right_text(const Text& t, int n, CallSite site = CallSite());
// Up to n bytes from byte s on; s beyond the end gives the empty text; n < 0 or s < 1 is
// failure 5. Without a count, all bytes from s to the end.
inline TextView mid_text(const Text& t, int s, int n = Text::kMaxLength,
                         CallSite site = CallSite());
// The same as `to = left_text(t, n)`, `to = right_text(t, n)` and `to = mid_text(t, s, n)`,
// with the same failures, but the bytes are stored into `to` in place rather than through a
// new text. `to` may be `t` itself. Inline: a cut in range that fits the storage `to` has
// cannot fail and is copied here; the others go to the full forms below, which open the
// service's call site and raise the failures.
inline void left_text_into(Text& to, const Text& t, int n, CallSite site = CallSite());
inline void right_text_into(Text& to, const Text& t, int n, CallSite site = CallSite());
inline void mid_text_into(Text& to, const Text& t, int s, int n = Text::kMaxLength,
                          CallSite site = CallSite());
inline std::size_t find_bytes(std::string_view bytes, std::string_view pattern) {
  const std::size_t n = bytes.size();
  const std::size_t m = pattern.size();
  // Speed: in a text of at least sixteen starts, a pattern of two bytes or more is looked for
  // sixteen starts at a time, where its first and last bytes stand; only those starts are
  // compared further. A log line's few bytes cost a few vector compares.
  if (m < 2 || n < m + 15) return bytes.find(pattern);
  using byte_blocks::load;
  const char* const p = bytes.data();
  const auto first = static_cast<unsigned char>(pattern.front());
  const auto final = static_cast<unsigned char>(pattern.back());
  // The first of the lanes of the starts from `at` on that hold the pattern's inner bytes too.
  const auto match = [&](std::size_t at, unsigned lanes) {
    for (; lanes != 0; lanes &= lanes - 1) {
      const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(lanes));
      std::size_t k = 1;
      while (k < m - 1 && p[start + k] == pattern[k]) ++k;
      if (k == m - 1) return start;
    }
    return std::string_view::npos;
  };
  const auto lanes = [&](std::size_t at) {
    return byte_blocks::lane_bits((load(p + at) == first) & (load(p + at + m - 1) == final));
  };
  const std::size_t starts = n - m + 1;
  std::size_t at = 0;
  for (; at + 16 < starts; at += 16) {
    const std::size_t found = match(at, lanes(at));
    if (found != std::string_view::npos) return found;
  }
  // The last sixteen starts overlap the ones before, whose lanes are passed over.
  const std::size_t last = starts - 16;
  return match(last, lanes(last) & ~0u << (at - last));
}

// The 1-based position of the first occurrence of p in t, exact case; 0 when there is none
// or t is empty; 1 for an empty p in a non-empty t.
int find_text(const Text& t, const Text& p);
// The same for a search text written in the call, which the compiler then knows: its bytes up
// to the first zero byte, as the text made of it holds them.
template <std::size_t N>
inline int find_text(const Text& t, const char (&p)[N]) {
  const std::string_view pattern(p);
  if (t.empty()) return 0;
  if (pattern.empty()) return 1;
  const std::size_t at = find_bytes(t.view(), pattern);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

namespace text_internal {
// Failure 5 for a cut's count or start, under the service's call site.
[[noreturn]] void refuse_cut(CallSite site);
// The in-place cuts with their checks, failures and growth of the target.
void left_text_into(Text& to, const Text& t, int n, CallSite site);
void right_text_into(Text& to, const Text& t, int n, CallSite site);
void mid_text_into(Text& to, const Text& t, int s, int n, CallSite site);
}  // namespace text_internal

inline void left_text_into(Text& to, const Text& t, int n, CallSite site) {
  if (n >= 0 &&
      to.set_bytes_in_place(t.data(), static_cast<std::size_t>(std::min(n, t.length())))) {
    return;
  }
  text_internal::left_text_into(to, t, n, site);
}

inline void right_text_into(Text& to, const Text& t, int n, CallSite site) {
  if (n >= 0) {
    const int m = std::min(n, t.length());
    if (to.set_bytes_in_place(t.data() + (t.length() - m), static_cast<std::size_t>(m))) return;
  }
  text_internal::right_text_into(to, t, n, site);
}

inline void mid_text_into(Text& to, const Text& t, int s, int n, CallSite site) {
  if (n >= 0 && s >= 1) {
    if (s > t.length()) {
      to.clear();
      return;
    }
    const int m = std::min(n, t.length() - s + 1);
    if (to.set_bytes_in_place(t.data() + (s - 1), static_cast<std::size_t>(m))) return;
  }
  text_internal::mid_text_into(to, t, s, n, site);
}

// a followed by b; more than 32,767 bytes together is failure 5. The second form builds on
// a's storage when a is a temporary, so that a chain of concatenations copies each byte once.
Text operator+(const Text& a, const Text& b);
inline Text operator+(Text&& a, const Text& b) {
  a.append(b.view());
  return std::move(a);
}

inline TextView left_text(const Text& t, int n, CallSite site) {
  if (n < 0) text_internal::refuse_cut(site);
  return TextView(t.view().substr(0, static_cast<std::size_t>(n)));
}

namespace text_internal {
// The last n bytes (all of them for n >= their number); n < 0 is failure 5.
inline std::string_view right_bytes(std::string_view bytes, int n, CallSite site) {
  if (n < 0) refuse_cut(site);
  return bytes.substr(bytes.size() - std::min(static_cast<std::size_t>(n), bytes.size()));
}
}  // namespace text_internal

inline TextView right_text(const Text& t, int n, CallSite site) {
  return TextView(text_internal::right_bytes(t.view(), n, site));
}

inline TextView mid_text(const Text& t, int s, int n, CallSite site) {
  if (n < 0 || s < 1) text_internal::refuse_cut(site);
  if (s > t.length()) return TextView();
  return TextView(t.view().substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(n)));
}

// A text written in the call before a temporary text: built in the temporary's storage.
template <std::size_t N>
inline Text operator+(const char (&a)[N], Text&& b) {
  b.prepend(std::string_view(a));
  return std::move(b);
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_TEXT_H_
