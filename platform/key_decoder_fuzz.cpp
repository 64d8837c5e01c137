// Fuzz target for the key decoder (libFuzzer). The first input byte chooses
// where the rest is cut into reads and where time-outs fall. Checks that the
// decoder never keeps more than one sequence's worth of bytes, that a
// time-out always settles everything, that no more keys come out than bytes
// went in, and that without time-outs the cutting into reads changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

using koru::KeyCode;
using koru::platform::FeedKeyBytes;
using koru::platform::KeyDecoder;
using koru::platform::KeyTimeout;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned seed = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // Whole input at once, then a time-out.
  KeyDecoder whole;
  std::vector<KeyCode> wholeKeys;
  FeedKeyBytes(whole, input, &wholeKeys);
  Check(whole.pending.size() <= 40);
  KeyTimeout(whole, &wholeKeys);
  Check(whole.pending.empty());
  Check(wholeKeys.size() <= input.size());

  // Cut into reads of 1..8 bytes, no time-outs: the same keys.
  KeyDecoder pieces;
  std::vector<KeyCode> pieceKeys;
  std::size_t at = 0;
  unsigned state = seed;
  while (at < input.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t len = 1 + (state >> 16) % 8;
    FeedKeyBytes(pieces, input.substr(at, len), &pieceKeys);
    Check(pieces.pending.size() <= 40);
    at += len;
  }
  KeyTimeout(pieces, &pieceKeys);
  Check(pieceKeys == wholeKeys);

  // Time-outs between some reads: everything still settles.
  KeyDecoder timed;
  std::vector<KeyCode> timedKeys;
  at = 0;
  while (at < input.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t len = 1 + (state >> 16) % 8;
    FeedKeyBytes(timed, input.substr(at, len), &timedKeys);
    if ((state >> 8) & 1) {
      KeyTimeout(timed, &timedKeys);
      Check(timed.pending.empty());
    }
    at += len;
  }
  KeyTimeout(timed, &timedKeys);
  Check(timed.pending.empty());
  Check(timedKeys.size() <= input.size());
  return 0;
}
