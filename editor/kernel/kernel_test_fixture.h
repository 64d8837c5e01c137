// The kernel's test fixture: a control record for the front end's window
// (columns 2-79, rows 3-20), the kernel running on the headless console, and
// readers for the window's rows and the cursor.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editor/kernel/kernel.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/test_support.h"

namespace koru::editor::testing {

using ::koru::platform::testing::ReadWholeText;

using platform::HeadlessSession;
using platform::TempDirectory;

// The exit keys of these tests: ^K Q (0) and ^A (1).
constexpr std::uint8_t kExitKeys[] = {2, 0x0B, 0x11, 1, 0x01, 0};
constexpr int kExitAbandon = 0;
constexpr int kExitCtrlA = 1;
// Text, status line, block, messages.
constexpr std::uint8_t kAttributes[4] = {0x13, 0x13, 0x1F, 0x4F};
constexpr std::size_t kBuffer = 65504;
constexpr std::size_t kCapacity = kBuffer - kWorkingBytes;  // 62614

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(EditInit(ec, kBuffer, 2, 79, 3, 20, false, kModeInsert | kModeIndent, "", kExitKeys,
                       nullptr, kAttributes),
              0);
    EditRestart(ec);
  }

  // Starts the kernel on the program thread with text already in it.
  void Start(const std::string& text = "", const std::string& pending = "") {
    ec.text = text;
    session = std::make_unique<HeadlessSession>([this, pending] { result = EditRun(ec, pending); });
  }
  // Runs the kernel again on the same control record.
  void Again() {
    session.reset();
    session = std::make_unique<HeadlessSession>([this] { result = EditRun(ec, ""); });
  }
  // Ends the run with ^A and returns the exit number.
  int Leave() {
    session->Press(kKeyCtrlA);
    EXPECT_TRUE(session->Ended());
    return result;
  }

  // Text row r of the window (1 is the first row under the status line),
  // without trailing blanks.
  std::string TextRow(int r) const {
    std::string row = session->Text(2, 3 + r, 78);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }
  std::vector<std::string> TextRows(int first, int last) const {
    std::vector<std::string> rows;
    for (int r = first; r <= last; ++r) rows.push_back(TextRow(r));
    return rows;
  }
  std::string StatusRow() const {
    std::string row = session->Text(2, 3, 78);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }
  // The cursor as a window text position {column, text row}.
  std::pair<int, int> Cursor() const {
    auto [col, row] = session->CursorPosition();
    return {col - 1, row - 3};
  }

  EditControl ec;
  int result = -99;
  std::unique_ptr<HeadlessSession> session;
};

}  // namespace koru::editor::testing
