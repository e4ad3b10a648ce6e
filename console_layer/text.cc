/*
 * Stores, cuts, searches and joins byte texts. Running out of memory while bytes are stored or
 * joined is turned from std::bad_alloc into the layer's own failure, and joins check the combined
 * length before they touch any bytes. The cutting functions test their arguments first, so the
 * view offsets they compute always lie inside the text.
 */
#include "console_layer/text.h"

#include <algorithm>
#include <new>

namespace vx {

std::string Text::stored(std::string_view bytes) {
  try {
    return std::string(bytes);
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfStringSpace);
  }
}

void Text::assign(std::string_view bytes) {
  try {
    bytes_.assign(bytes);  // reuses the storage the text already has when it is large enough
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfStringSpace);
  }
}

Text& Text::append(std::string_view bytes) {
  // Checked before the bytes are touched, so a refused append leaves the text as it was.
  if (bytes_.size() + bytes.size() > static_cast<std::size_t>(kMaxLength)) {
    raise_failure(failure::kIllegalFunctionCall);
  }
  try {
    bytes_.append(bytes);
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfStringSpace);
  }
  return *this;
}

int text_length(const Text& t) { return t.length(); }

Text left_text(const Text& t, int n, CallSite site) {
  const SiteScope scope(site);
  if (n < 0) raise_failure(failure::kIllegalFunctionCall);
  if (n >= t.length()) return t;
  return Text(t.view().substr(0, static_cast<std::size_t>(n)));
}

Text right_text(const Text& t, int n, CallSite site) {
  const SiteScope scope(site);
  if (n < 0) raise_failure(failure::kIllegalFunctionCall);
  if (n >= t.length()) return t;
  // Here 0 <= n < length: for "abcde" and n = 2 the cut starts at index 3 and gives "de".
  return Text(t.view().substr(static_cast<std::size_t>(t.length() - n)));
}

Text mid_text(const Text& t, int s, int n, CallSite site) {
  const SiteScope scope(site);
  if (n < 0 || s < 1) raise_failure(failure::kIllegalFunctionCall);
  if (s > t.length()) return Text();
  // Limits the count to the bytes left from s on: "abcde" with s = 4 and n = 9 gives min(9, 2) =
  // 2, so "de".
  const int m = std::min(n, t.length() - s + 1);
  return Text(t.view().substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(m)));
}

int find_text(const Text& t, const Text& p) {
  // Tested before the empty pattern, so two empty texts give 0, not 1.
  if (t.empty()) return 0;
  if (p.empty()) return 1;
  const std::size_t at = t.view().find(p.view());
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Text operator+(const Text& a, const Text& b) {
  if (a.length() + b.length() > Text::kMaxLength) raise_failure(failure::kIllegalFunctionCall);
  std::string bytes;
  try {
    // Gets all the room inside the try, so the two appends below need no further allocation.
    bytes.reserve(static_cast<std::size_t>(a.length() + b.length()));
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfStringSpace);
  }
  bytes.append(a.view());
  bytes.append(b.view());
  return Text::adopt(std::move(bytes));
}

Text operator+(Text&& a, const Text& b) {
  a.append(b.view());
  return std::move(a);
}

}  // namespace vx
