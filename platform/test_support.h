// Helpers that the tests of every folder share, so each lives once: whole
// files read back as bytes or text, little-endian numbers read out of file
// images, and running an operation that stops at a message and answering it.
// For tests only; header-only, so no library carries it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace koru::platform::testing {

// The whole file as bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// The whole file as text, byte for byte; empty when it cannot be read.
inline std::string ReadWholeText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a shell command prints on its standard output (empty when it cannot
// be started).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// The little-endian int32 / uint16 at byte `at` of a file image (bytes or
// text). REQUIRES: the image holds the bytes asked for.
template <typename Image>
std::int32_t Int32At(const Image& bytes, std::size_t at) {
  assert(at + 4 <= bytes.size());
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return static_cast<std::int32_t>(v);
}
template <typename Image>
std::uint16_t Uint16At(const Image& bytes, std::size_t at) {
  assert(at + 2 <= bytes.size());
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// What RunAnswering saw: whether the body returned (rather than ending the
// run), its result, and the message row at the first key wait.
struct Outcome {
  bool returned = false;
  bool result = false;
  std::string message;
};

// Runs body in a program session until it first waits for a key (typically
// at a press-any-key message or a question), takes the message row (row 24,
// trailing blanks removed), then presses answers and lets the body finish.
inline Outcome RunAnswering(const std::function<bool()>& body, const std::string& answers = " ") {
  Outcome outcome;
  HeadlessSession session([&] {
    outcome.result = body();
    outcome.returned = true;
  });
  outcome.message = session.RowTrimmed(24);
  session.PressKeys(answers);
  session.Finish();
  return outcome;
}

}  // namespace koru::platform::testing
