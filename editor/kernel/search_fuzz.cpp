// Fuzz target for the kernel's pure byte functions: the text a file's bytes
// hold (TextOfFile) and the search over a text with a find text and options
// taken from the input. Input: options length byte, options, find length
// byte, find text, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/kernel/kernel.h"
#include "editor/kernel/search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koru::editor;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = TextOfFile(bytes);
  if (text.size() > bytes.size()) __builtin_trap();
  std::size_t at = 0;
  auto take = [&](std::string* out) {
    if (at >= bytes.size()) return false;
    const std::size_t n = static_cast<std::uint8_t>(bytes[at++]);
    *out = bytes.substr(at, n);
    at += out->size();
    return true;
  };
  std::string options, find;
  if (!take(&options) || !take(&find)) return 0;
  const std::string haystack = bytes.substr(std::min(at, bytes.size()));
  const SearchOptions parsed = ParseSearchOptions(options);
  std::size_t length = 0;
  std::size_t from = parsed.backwards ? haystack.size() : 0;
  for (int i = 0; i < 64; ++i) {
    const std::size_t p = FindMatch(haystack, 0, haystack.size(), from, find, parsed, &length);
    if (p == std::string::npos) break;
    if (length == 0 || p + length > haystack.size()) __builtin_trap();
    from = parsed.backwards ? p : p + length;
  }
  return 0;
}
