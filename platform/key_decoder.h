// The terminal's key decoder: raw bytes from the terminal in, key codes out.
//
// A pure parser with no terminal behind it: the terminal backend feeds it the
// bytes it reads and tells it when the terminal stayed silent for the Esc
// time-out. It understands printable characters (a UTF-8 character that
// exists in code page 437 becomes the typed-character key of its byte, one
// the set lacks kKeyUntypeable, see platform/key_codes.h), Enter (CR or LF), Tab, Backspace (DEL
// and ^H), Ctrl-letters, Esc, Alt-letters (Esc prefix or the meta bit), and
// the escape sequences of xterm, vt100 (SS3) and the Linux console for F1-F10,
// the cursor block and their Ctrl forms. An Esc byte is a key of its own only
// when the time-out passes without the rest of a sequence. A sequence it does
// not know is dropped whole; no byte of it becomes a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace koru::platform {

// The decoder's state: bytes read but not yet decided.
struct KeyDecoder {
  std::string pending;
  bool discarding = false;  // inside an overlong sequence that is being dropped
};

// Adds bytes read from the terminal and appends every key they complete to
// *keys. Bytes that may still be the start of a sequence stay pending.
void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyCode>* keys);

// The terminal stayed silent for the time-out: decides every pending byte
// (a lone Esc becomes the Esc key) and appends the keys to *keys. Leaves
// nothing pending.
void KeyTimeout(KeyDecoder& decoder, std::vector<KeyCode>* keys);

// True when bytes are pending, so the caller should wait for the time-out.
bool KeyBytesPending(const KeyDecoder& decoder);

}  // namespace koru::platform
