#include "platform/key_decoder.h"

#include <cstdint>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace koru::platform {

namespace {

constexpr int kNoKey = -1;
// A sequence longer than this is garbage and is dropped.
constexpr std::size_t kMaxSequence = 32;
// Shift-Tab: scan code 15 + 128.
constexpr KeyCode kKeyShiftTab = 143;

// The outcome of decoding from the front of the pending bytes.
struct Step {
  std::size_t consumed;   // 0: more bytes are needed to decide
  int key;                // the key, or kNoKey when the bytes are dropped
  bool overlong = false;  // a sequence too long to keep: discard the rest of it
};

constexpr Step kNeedMore = {0, kNoKey};
constexpr Step Overlong(std::size_t consumed) { return {consumed, kNoKey, true}; }

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An ordinary byte below 0x80 other than Esc.
int PlainKey(std::uint8_t b) {
  if (b == 0x7F) return kKeyBackspace;
  if (b == '\n') return kKeyEnter;
  if (b == 0) return kNoKey;  // Ctrl-Space has no character code
  return b;
}

// A byte with the meta bit: Alt with a letter, nothing otherwise.
int MetaKey(std::uint8_t b) {
  const auto c = static_cast<std::uint8_t>(b & 0x7F);
  return IsLetter(c) ? AltKey(static_cast<char>(c)) : kNoKey;
}

// A byte of 0x80 or more: a UTF-8 character, or a meta-bit key.
Step HighStep(std::string_view s, bool timedOut) {
  char32_t ch = 0;
  const int len = DecodeUtf8(s, &ch);
  if (len < 0 && !timedOut) return kNeedMore;
  if (len <= 0) return {1, MetaKey(static_cast<std::uint8_t>(s[0]))};
  // A character of the set is typed as its byte, flagged so that it cannot
  // be taken for an extended key. The pictures of the control range and
  // characters the set lacks are typed characters no text takes.
  const int b = UnicodeToCp437(ch);
  const int key = b >= 0x80 ? CharacterKey(static_cast<std::uint8_t>(b)) : kKeyUntypeable;
  return {static_cast<std::size_t>(len), key};
}

// The parameters of a CSI or SS3 sequence: "p0;p1" with defaults 1.
struct Params {
  int first = 1;
  int modifier = 1;
  bool valid = true;
};

Params ParseParams(std::string_view text) {
  Params p;
  int values[2] = {1, 1};
  int index = 0;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Past 1000 the sequence is no key; the value stops growing there.
      if (value <= 1000) value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 1000) p.valid = false;
    } else if (c == ';') {
      if (index >= 1) p.valid = false;
      if (value >= 0 && index < 2) values[index] = value;
      ++index;
      value = -1;
    } else {
      p.valid = false;  // private markers (<, =, >, ?) and other sub-parameters
    }
  }
  if (value >= 0 && index < 2) values[index] = value;
  p.first = values[0];
  p.modifier = values[1];
  return p;
}

// Cursor keys by the final letter of "ESC [ A" / "ESC O A" and their forms
// with a modifier: 1 none, 2 Shift (the same key), 5 Ctrl.
int CursorKey(char final, int modifier) {
  const bool ctrl = modifier == 5;
  if (modifier != 1 && modifier != 2 && !ctrl) return kNoKey;
  switch (final) {
    case 'A':
      return ctrl ? kNoKey : kKeyUp;
    case 'B':
      return ctrl ? kNoKey : kKeyDown;
    case 'C':
      return ctrl ? kKeyCtrlRight : kKeyRight;
    case 'D':
      return ctrl ? kKeyCtrlLeft : kKeyLeft;
    case 'H':
      return ctrl ? kKeyCtrlHome : kKeyHome;
    case 'F':
      return ctrl ? kKeyCtrlEnd : kKeyEnd;
    default:
      return kNoKey;
  }
}

// F1-F4 as "ESC O P".."ESC O S" (no modifier forms are taken).
int Ss3FunctionKey(char final, int modifier) {
  if (modifier != 1 || final < 'P' || final > 'S') return kNoKey;
  return kKeyF1 + (final - 'P');
}

// "ESC [ n ~" keys: the editing block and the function keys.
int TildeKey(int n, int modifier) {
  const bool ctrl = modifier == 5;
  if (modifier != 1 && modifier != 2 && !ctrl) return kNoKey;
  switch (n) {
    case 1:
    case 7:
      return ctrl ? kKeyCtrlHome : kKeyHome;
    case 4:
    case 8:
      return ctrl ? kKeyCtrlEnd : kKeyEnd;
    case 5:
      return ctrl ? kKeyCtrlPgUp : kKeyPgUp;
    case 6:
      return ctrl ? kKeyCtrlPgDn : kKeyPgDn;
    case 2:
      return ctrl ? kNoKey : kKeyIns;
    case 3:
      return ctrl ? kNoKey : kKeyDel;
    default:
      break;
  }
  if (modifier != 1) return kNoKey;
  if (n >= 11 && n <= 15) return kKeyF1 + (n - 11);
  if (n >= 17 && n <= 21) return kKeyF6 + (n - 17);
  return kNoKey;
}

// "ESC [ n ^": the Ctrl forms of the editing block on rxvt.
int CaretKey(int n) {
  switch (n) {
    case 5:
      return kKeyCtrlPgUp;
    case 6:
      return kKeyCtrlPgDn;
    case 7:
      return kKeyCtrlHome;
    case 8:
      return kKeyCtrlEnd;
    default:
      return kNoKey;
  }
}

// The keypad in application mode, "ESC O j".."ESC O y", and its Enter.
int KeypadKey(char final) {
  if (final == 'M') return kKeyEnter;
  if (final >= 'j' && final <= 'o') return "*+,-./"[final - 'j'];
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
  return kNoKey;
}

// "ESC [" sequences: parameter bytes, intermediate bytes, one final byte.
Step CsiStep(std::string_view s, bool timedOut) {
  if (s.size() == 2) return timedOut ? Step{2, kNoKey} : kNeedMore;
  if (s[2] == '[') {  // Linux console F1-F5: ESC [ [ A .. ESC [ [ E
    if (s.size() == 3) return timedOut ? Step{3, kNoKey} : kNeedMore;
    const char c = s[3];
    return {4, (c >= 'A' && c <= 'E') ? kKeyF1 + (c - 'A') : kNoKey};
  }
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  const std::size_t paramsEnd = i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i >= kMaxSequence) return Overlong(i);
  if (i == s.size()) return timedOut ? Step{i, kNoKey} : kNeedMore;
  const auto final = static_cast<std::uint8_t>(s[i]);
  // A byte that cannot end a sequence ends it unfinished; it is decoded anew.
  if (final < 0x40 || final > 0x7E) return {i, kNoKey};
  const Step dropped = {i + 1, kNoKey};
  if (i != paramsEnd) return dropped;  // intermediate bytes: nothing we know
  const Params p = ParseParams(s.substr(2, paramsEnd - 2));
  if (!p.valid) return dropped;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
      return {i + 1, p.first == 1 ? CursorKey(static_cast<char>(final), p.modifier) : kNoKey};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return {i + 1, p.first == 1 ? Ss3FunctionKey(static_cast<char>(final), p.modifier) : kNoKey};
    case 'Z':
      return {i + 1, kKeyShiftTab};
    case '~':
      return {i + 1, TildeKey(p.first, p.modifier)};
    case '^':
      return {i + 1, p.modifier == 1 ? CaretKey(p.first) : kNoKey};
    default:
      return dropped;
  }
}

// "ESC O" sequences (SS3): an optional modifier, then one final byte. Alone
// after the time-out it is Alt-O.
Step Ss3Step(std::string_view s, bool timedOut) {
  if (s.size() == 2) return timedOut ? Step{2, kKeyAltO} : kNeedMore;
  std::size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i >= kMaxSequence) return Overlong(i);
  if (i == s.size()) return timedOut ? Step{i, kNoKey} : kNeedMore;
  const auto final = static_cast<std::uint8_t>(s[i]);
  if (final < 0x40 || final > 0x7E) {
    // Alt-O followed by something else, or an unfinished sequence.
    return i == 2 ? Step{2, kKeyAltO} : Step{i, kNoKey};
  }
  Params p = ParseParams(s.substr(2, i - 2));
  // "ESC O 5 P": a lone number in SS3 is the modifier.
  if (s.substr(2, i - 2).find(';') == std::string_view::npos && i > 2) {
    p.modifier = p.first;
    p.first = 1;
  }
  const char f = static_cast<char>(final);
  int key = kNoKey;
  if (!p.valid) {
    key = kNoKey;
  } else if (f >= 'P' && f <= 'S') {
    key = Ss3FunctionKey(f, p.modifier);
  } else if (f == 'c' || f == 'd') {  // rxvt Ctrl-Right, Ctrl-Left
    key = p.modifier == 1 ? (f == 'c' ? kKeyCtrlRight : kKeyCtrlLeft) : kNoKey;
  } else if (CursorKey(f, 1) != kNoKey) {
    key = CursorKey(f, p.modifier);
  } else if (p.modifier == 1) {
    key = KeypadKey(f);
  }
  return {i + 1, key};
}

// Bytes starting with Esc.
Step EscapeStep(std::string_view s, bool timedOut) {
  if (s.size() == 1) return timedOut ? Step{1, kKeyEsc} : kNeedMore;
  const auto c = static_cast<std::uint8_t>(s[1]);
  if (c == '[') return CsiStep(s, timedOut);
  if (c == 'O') return Ss3Step(s, timedOut);
  if (IsLetter(c)) return {2, AltKey(static_cast<char>(c))};
  // Esc followed by Esc or a control key: the Esc was a key of its own.
  if (c < 0x20) return {1, kKeyEsc};
  if (c >= 0x80) {  // Alt with a non-ASCII character: dropped whole
    const Step inner = HighStep(s.substr(1), timedOut);
    return inner.consumed == 0 ? kNeedMore : Step{1 + inner.consumed, kNoKey};
  }
  return {2, kNoKey};  // Alt with a digit or punctuation: no key of ours
}

Step NextStep(std::string_view s, bool timedOut) {
  const auto b = static_cast<std::uint8_t>(s[0]);
  if (b == 0x1B) return EscapeStep(s, timedOut);
  if (b >= 0x80) return HighStep(s, timedOut);
  return {1, PlainKey(b)};
}

void Decode(KeyDecoder& decoder, bool timedOut, std::vector<KeyCode>* keys) {
  std::size_t at = 0;
  const std::string_view all = decoder.pending;
  while (at < all.size()) {
    if (decoder.discarding) {
      // The rest of an overlong sequence: its parameter and intermediate
      // bytes, then its final byte. Anything else ends it and is decoded.
      const auto b = static_cast<std::uint8_t>(all[at]);
      if (b >= 0x20 && b <= 0x7E) {
        ++at;
        if (b >= 0x40) decoder.discarding = false;
        continue;
      }
      decoder.discarding = false;
    }
    const Step step = NextStep(all.substr(at), timedOut);
    if (step.consumed == 0) break;
    if (step.key != kNoKey) keys->push_back(static_cast<KeyCode>(step.key));
    if (step.overlong) decoder.discarding = true;
    at += step.consumed;
  }
  decoder.pending.erase(0, at);
  if (timedOut) decoder.discarding = false;
}

}  // namespace

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyCode>* keys) {
  decoder.pending.append(bytes);
  Decode(decoder, false, keys);
}

void KeyTimeout(KeyDecoder& decoder, std::vector<KeyCode>* keys) { Decode(decoder, true, keys); }

bool KeyBytesPending(const KeyDecoder& decoder) { return !decoder.pending.empty(); }

}  // namespace koru::platform
