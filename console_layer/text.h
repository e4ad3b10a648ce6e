// The text type: a byte string of 0 to 32,767 bytes (code page 437 in this program) with
// 1-based positions and value semantics: every operation returns a new text and leaves its
// arguments unchanged. Counts and positions are 16-bit quantities; arguments outside their
// range raise failure 5 as each operation says. Making a text when no memory can be had is
// failure 14; the number of texts that may exist at once is bounded only by memory.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_H_

#include <algorithm>
#include <compare>
#include <string>
#include <string_view>
#include <utility>

#include "console_layer/failure.h"

namespace vx {

class Text {
 public:
  static constexpr int kMaxLength = 32767;

  Text() = default;
  // A text of the given bytes; more than kMaxLength bytes is failure 5.
  Text(std::string_view bytes) : bytes_(stored(checked(bytes))) {}  // NOLINT: implicit
  Text(const char* bytes) : Text(std::string_view(bytes)) {}        // NOLINT: implicit
  // Takes over an already built byte string; more than kMaxLength bytes is failure 5.
  static Text adopt(std::string&& bytes) {
    checked(bytes);
    Text t;
    t.bytes_ = std::move(bytes);
    return t;
  }

  // Copies store the bytes anew (failure 14 when there is no memory for them); moves hand the
  // bytes over. Texts of up to 15 bytes are held inside the object, without the heap.
  Text(const Text& other) : bytes_(stored(other.bytes_)) {}
  Text(Text&& other) noexcept = default;
  Text& operator=(const Text& other) {
    if (this != &other) assign(other.bytes_);
    return *this;
  }
  Text& operator=(Text&& other) noexcept = default;
  ~Text() = default;

  int length() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return bytes_; }
  const char* data() const { return bytes_.data(); }
  // The byte at 0-based index i, as an unsigned value; i must lie inside the text.
  unsigned char operator[](int i) const { return static_cast<unsigned char>(bytes_[i]); }

  // Appends the bytes in place (the text's own storage grows); more than kMaxLength bytes in
  // all is failure 5, and the text is then unchanged.
  Text& append(std::string_view bytes);

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  // Byte order: unsigned bytes compared over the shorter length, then the shorter first.
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    const int c = std::char_traits<char>::compare(a.bytes_.data(), b.bytes_.data(),
                                                  std::min(a.bytes_.size(), b.bytes_.size()));
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.bytes_.size() <=> b.bytes_.size();
  }

 private:
  static std::string_view checked(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(kMaxLength)) {
      raise_failure(failure::kIllegalFunctionCall);
    }
    return bytes;
  }
  // A new byte string holding the bytes; failure 14 when no memory can be had for it.
  static std::string stored(std::string_view bytes);
  void assign(std::string_view bytes);

  std::string bytes_;
};

// Its number of bytes.
int text_length(const Text& t);
// The first n bytes (all of t for n >= its length); n < 0 is failure 5.
Text left_text(const Text& t, int n, CallSite site = CallSite());
// The last n bytes (all of t for n >= its length); n < 0 is failure 5.
Text right_text(const Text& t, int n, CallSite site = CallSite());
// Up to n bytes from byte s on; s beyond the end gives the empty text; n < 0 or s < 1 is
// failure 5. Without a count, all bytes from s to the end.
Text mid_text(const Text& t, int s, int n = Text::kMaxLength, CallSite site = CallSite());
// The 1-based position of the first occurrence of p in t, exact case; 0 when there is none
// or t is empty; 1 for an empty p in a non-empty t.
int find_text(const Text& t, const Text& p);
// a followed by b; more than 32,767 bytes together is failure 5. The second form builds on
// a's storage when a is a temporary, so that a chain of concatenations copies each byte once.
Text operator+(const Text& a, const Text& b);
Text operator+(Text&& a, const Text& b);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_H_
