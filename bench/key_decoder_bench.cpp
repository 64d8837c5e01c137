// The terminal key decoder's cost per typed character.
//
// Three inputs go through the decoder: plain ASCII text, text with letters
// beyond ASCII (two-byte UTF-8 characters of the screen's character set,
// mixed with ASCII as in names and addresses), and command keys (cursor and
// function key sequences). Each is fed the way it arrives: typed, one key per
// read, and pasted, the whole text in one read. The reference in the same
// run is the plain UTF-8 to code page 437 conversion of the same text
// (Utf8ToCp437), which does the least any decoder must do per character.
//
// Prints one line per input and way of feeding: nanoseconds per key (the
// median of several runs), the reference's nanoseconds per character and
// the ratio decoder/reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace {

using namespace koru;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;
constexpr std::size_t kTargetBytes = 1 << 20;  // each run decodes about this much

// The input split into the pieces one read would deliver when typed.
struct Input {
  const char* name;
  std::vector<std::string> keys;  // the bytes of each key
  std::string text;               // all of them in a row
};

Input MakeInput(const char* name, const std::vector<std::string>& sample) {
  Input input{name, {}, {}};
  while (input.text.size() < kTargetBytes) {
    for (const std::string& key : sample) {
      input.keys.push_back(key);
      input.text += key;
    }
  }
  return input;
}

// Splits UTF-8 text into one string per character.
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    char32_t ch = 0;
    const int len = std::max(1, platform::DecodeUtf8(text, &ch));
    out.emplace_back(text.substr(0, static_cast<std::size_t>(len)));
    text.remove_prefix(static_cast<std::size_t>(len));
  }
  return out;
}

template <typename Work>
double MedianSeconds(Work work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

volatile std::size_t gSink = 0;  // keeps the results alive

void Measure(const Input& input) {
  std::vector<KeyCode> keys;
  keys.reserve(input.keys.size() + 16);
  std::size_t produced = 0;
  const double typed = MedianSeconds([&] {
    platform::KeyDecoder decoder;
    keys.clear();
    for (const std::string& key : input.keys) platform::FeedKeyBytes(decoder, key, &keys);
    platform::KeyTimeout(decoder, &keys);
    produced = keys.size();
    gSink = gSink + keys.size();
  });
  const double pasted = MedianSeconds([&] {
    platform::KeyDecoder decoder;
    keys.clear();
    platform::FeedKeyBytes(decoder, input.text, &keys);
    platform::KeyTimeout(decoder, &keys);
    gSink = gSink + keys.size();
  });
  const double reference = MedianSeconds([&] {
    const std::string bytes = platform::Utf8ToCp437(input.text);
    gSink = gSink + bytes.size();
  });
  const double count = static_cast<double>(input.keys.size());
  const double refNs = reference * 1e9 / count;
  for (const auto& [way, seconds] : {std::pair{"typed", typed}, std::pair{"pasted", pasted}}) {
    const double ns = seconds * 1e9 / count;
    std::printf(
        "decoder %-9s %-6s: %6.1f ns per key, reference %5.1f ns, ratio %5.2f (%zu keys in, %zu "
        "out)\n",
        input.name, way, ns, refNs, ns / refNs, input.keys.size(), produced);
  }
}

}  // namespace

int main() {
  const std::vector<std::string> ascii =
      Characters("Ann Smith, 12 Main Street, Springfield 12345. ");
  const std::vector<std::string> beyond =
      Characters("Müller, José Núñez, Zoë Ångström, Façade Straße 5, £12 ½ ° ");
  const std::vector<std::string> commands = {"\x1b[A",   "\x1b[B",  "\x1b[C",    "\x1b[D", "\x1bOP",
                                             "\x1b[21~", "\x1b[5~", "\x1b[1;5H", "\r",     "\x7f"};
  for (const Input& input :
       {MakeInput("ascii", ascii), MakeInput("beyond", beyond), MakeInput("commands", commands)}) {
    Measure(input);
  }
  return 0;
}
