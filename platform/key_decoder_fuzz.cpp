// Fuzz target for the key decoder (libFuzzer). The first input byte chooses
// where the rest is cut into reads and where time-outs fall. Checks that the
// decoder never keeps more than one sequence's worth of bytes, that a
// time-out always settles everything, that no more keys come out than bytes
// went in, and that without time-outs the cutting into reads changes nothing.
// Every key is a command key (0-255), a typed character beyond ASCII whose
// UTF-8 form is in the input, or the refused character; and there are no more
// of the last two than UTF-8 lead bytes in the input, so a character never
// comes out as more than one key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_codes.h"
#include "platform/key_decoder.h"

using koru::KeyCode;
using koru::platform::FeedKeyBytes;
using koru::platform::KeyDecoder;
using koru::platform::KeyTimeout;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckCharacters(std::string_view input, const std::vector<KeyCode>& keys) {
  std::size_t leads = 0;
  for (char c : input) leads += static_cast<std::uint8_t>(c) >= 0xC2 ? 1 : 0;
  std::size_t characters = 0;
  for (KeyCode key : keys) {
    if (key <= 0xFF) continue;
    ++characters;
    if (key == koru::kKeyUntypeable) continue;
    Check(koru::IsTypedCharacter(key));
    const std::string utf8 =
        koru::platform::Cp437ToUtf8(std::string(1, static_cast<char>(koru::CharacterOfKey(key))));
    Check(input.find(utf8) != std::string_view::npos);
  }
  Check(characters <= leads);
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
  CheckCharacters(input, wholeKeys);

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
  CheckCharacters(input, timedKeys);
  return 0;
}
