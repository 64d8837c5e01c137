// Helpers for the engine's tests: whole-file reads, byte patches, and running
// an operation down the fatal database error path under the headless backend.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/engine.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "screen/messages.h"
#include "screen/settings.h"

namespace koru::dbengine::testing {

using Bytes = std::vector<std::uint8_t>;

// Puts the engine and the error state back to their start-up values.
inline void ResetEngine() {
  screen::Settings = screen::DeliveredSettings();
  screen::Errors.CriticalError = 0;
  screen::Errors.EngineError = 0;
  screen::Errors.LastIOError = 0;
  platform::ClearIOResult();
  platform::SetLargestFreeBlockForTest(0);
  InitRecordLayer();
}

inline Bytes ReadFileBytes(const std::string& name) {
  platform::FileHandle f;
  Bytes bytes;
  if (!platform::FileOpen(f, name, platform::OpenMode::kRead)) {
    ADD_FAILURE() << "cannot open " << name;
    return bytes;
  }
  bytes.resize(static_cast<std::size_t>(platform::FileSize(f)));
  std::size_t got = 0;
  platform::FileReadAt(f, 0, bytes.data(), bytes.size(), &got);
  platform::FileClose(f);
  bytes.resize(got);
  return bytes;
}

inline void WriteFileBytes(const std::string& name, std::int64_t offset, const Bytes& bytes) {
  platform::FileHandle f;
  ASSERT_TRUE(platform::FileOpen(f, name, platform::OpenMode::kReadWrite)) << name;
  std::size_t put = 0;
  platform::FileWriteAt(f, offset, bytes.data(), bytes.size(), &put);
  platform::FileClose(f);
  ASSERT_EQ(put, bytes.size());
}

inline Bytes Int32Bytes(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

// How a run down the fatal path ended.
struct EndedRun {
  bool ended = false;          // the run ended (ProgramEnded)
  bool keysExhausted = false;  // ... at a key wait with no key left
  int code = -1;               // the exit code given to EndProgram
  std::string row24;           // row 24 at the end, trailing blanks removed
  int bells = 0;
};

// In a fresh directory and session with `keys` Enter presses queued, runs
// setup (not expected to end) and then op (expected to end the program).
inline EndedRun RunToEnd(const std::function<void()>& setup, const std::function<void()>& op,
                         int keys) {
  EndedRun run;
  platform::TempDirectory dir;
  platform::HeadlessSession s;
  ResetEngine();
  setup();
  for (int i = 0; i < keys; ++i) s.Press(13);
  try {
    op();
  } catch (const platform::ProgramEnded& end) {
    run.ended = true;
    run.keysExhausted = end.keysExhausted;
    run.code = end.code;
  }
  run.row24 = s.RowTrimmed(24);
  run.bells = s.Bells();
  ResetEngine();
  return run;
}

// Expects op to be a fatal database error: "Error: " + errorText first, then
// the fatal message naming file and record, then the end with code 0.
inline void ExpectFatal(const std::function<void()>& setup, const std::function<void()>& op,
                        const std::string& errorText, const std::string& file,
                        std::int32_t record) {
  EndedRun first = RunToEnd(setup, op, 0);
  EXPECT_TRUE(first.ended && first.keysExhausted) << "op did not stop at the error message";
  EXPECT_EQ(first.row24, " Error: " + errorText + " (press any key)");
  EndedRun second = RunToEnd(setup, op, 1);
  EXPECT_EQ(second.row24, " Fatal database error processing file " + file + " at record #" +
                              std::to_string(record) + " (press any key)");
  EndedRun last = RunToEnd(setup, op, 2);
  EXPECT_TRUE(last.ended);
  EXPECT_FALSE(last.keysExhausted) << "the program went on waiting after the fatal message";
  EXPECT_EQ(last.code, 0);
}

}  // namespace koru::dbengine::testing
