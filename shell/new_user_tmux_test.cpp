// The built program in a real terminal, used as a new user first would: an
// empty working directory that holds only the shipped definition files, the
// phonebook chosen from the main menu, created on the spot, one name and
// address entered and accepted with F10. The test then reads the phonebook's
// data file itself, without the engine, to see the record there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/test_support.h"
#include "shell/tmux_pane_test_support.h"

namespace {

using koru::platform::TempDirectory;
using koru::platform::testing::Int32At;
using koru::platform::testing::ReadWholeText;
using koru::shell::testing::TmuxInstalled;
using koru::shell::testing::TmuxPane;

constexpr std::size_t kNameRecordLength = 297;  // the phonebook's record
constexpr std::size_t kNameOffset = 4;          // Name, text of 30
constexpr std::size_t kAddressOffset = 35;      // address line 1, text of 30
constexpr std::size_t kCityOffset = 97;         // city, text of 20

// The length-prefixed text of `width` characters at offset of a record.
std::string TextAt(const std::string& record, std::size_t offset, std::size_t width) {
  const std::size_t length = static_cast<unsigned char>(record[offset]);
  if (length > width) return "<length " + std::to_string(length) + ">";
  return record.substr(offset + 1, length);
}

std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

TEST(NewUserInTerminal, CreatesThePhonebookAndEntersANameThatReachesTheDataFile) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  for (const auto& entry : std::filesystem::directory_iterator(KORU_DEFINITIONS_DIR)) {
    if (entry.path().extension() == ".DBD") {
      std::filesystem::copy_file(entry.path(), dir.path() + "/" + entry.path().filename().string());
    }
  }
  {
    std::ofstream script("run.sh");
    // rc.txt appears only complete: written under another name, then renamed.
    script << "'" << KORU_BINARY << "'\necho $? > rc.tmp && mv rc.tmp rc.txt\nexec sleep 600\n";
  }
  TmuxPane pane(dir.path(), "koru-new-user");
  pane.Start("sh run.sh");
  ASSERT_TRUE(pane.WaitForRowStart(1, "TAMARIND 2.0")) << pane.Screen();

  pane.Keys("P");
  ASSERT_TRUE(pane.WaitForRow(24, " Database KORUPHON.DB not found, Ok to create? (Y/N)"))
      << pane.Screen();
  pane.Keys("Y");
  ASSERT_TRUE(
      pane.WaitForRowStart(24, " File: KORUPHON   Order: Sequential   Page: 1:2   Rec: 0:0:0:"))
      << pane.Screen();
  EXPECT_TRUE(std::filesystem::exists("KORUPHON.DB"));
  EXPECT_TRUE(std::filesystem::exists("KORUPHON.K01"));

  pane.Keys("E");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Row(5).find("Name: *") != std::string::npos; }))
      << pane.Screen();
  pane.Type("Mary Ann Jones");
  pane.Keys("Enter");
  pane.Type("14 Harbour Road");
  pane.Keys("Enter");
  pane.Keys("Enter");  // past the second address line
  pane.Type("Portsmouth");
  pane.Keys("F10");
  ASSERT_TRUE(
      pane.WaitForRowStart(24, " File: KORUPHON   Order: Sequential   Page: 1:2   Rec: 1:1:1:"))
      << pane.Screen();

  // The stored record is on the form, with the DATABASE menu back.
  EXPECT_NE(pane.Row(5).find("Name:  Mary Ann Jones"), std::string::npos) << pane.Screen();
  EXPECT_NE(pane.Row(7).find("Address:  14 Harbour Road"), std::string::npos) << pane.Screen();
  EXPECT_NE(pane.Row(10).find("City:  Portsmouth"), std::string::npos) << pane.Screen();
  EXPECT_EQ(pane.Row(22).rfind(" DATABASE:  Browse", 0), 0u) << pane.Screen();

  // The data file: its header and the one record, in use, at full width.
  const std::string data = ReadWholeText("KORUPHON.DB");
  ASSERT_EQ(data.size(), 2 * kNameRecordLength);
  EXPECT_EQ(Int32At(data, 0), -1);  // no free record
  const std::string record = data.substr(kNameRecordLength);
  EXPECT_EQ(Int32At(record, 0), 0);  // in use
  EXPECT_EQ(TextAt(record, kNameOffset, 30), Padded("Mary Ann Jones", 30));
  EXPECT_EQ(TextAt(record, kAddressOffset, 30), Padded("14 Harbour Road", 30));
  EXPECT_EQ(TextAt(record, kCityOffset, 20), Padded("Portsmouth", 20));

  // Quit the database and the program.
  pane.Keys("Q");
  ASSERT_TRUE(pane.WaitForRowStart(22, " MAIN MENU:")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitUntil([] { return std::filesystem::exists("rc.txt"); })) << pane.Screen();
  EXPECT_EQ(ReadWholeText("rc.txt"), "0\n");
}

// A phonebook whose data file holds a deleted record and whose key file is
// gone, repaired from the Utility list of the main menu: afterwards the
// records in use are 1-3 in their old order, with no free record, and the
// phonebook opens again.
TEST(FixupInTerminal, RepairsThePhonebookFromTheUtilityList) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  for (const auto& entry : std::filesystem::directory_iterator(KORU_DEFINITIONS_DIR)) {
    if (entry.path().extension() == ".DBD") {
      std::filesystem::copy_file(entry.path(), dir.path() + "/" + entry.path().filename().string());
    }
  }
  // KORUPHON.DB: a header and four records, the second one free.
  {
    auto int32 = [](std::string& bytes, std::size_t at, std::int32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string file(5 * kNameRecordLength, '\0');
    int32(file, 0, 2);  // the free chain starts at record 2
    int32(file, 4, 1);  // one free record
    file[12] = static_cast<char>(kNameRecordLength & 0xFF);
    file[13] = static_cast<char>(kNameRecordLength >> 8);
    const char* names[] = {"Ann Smith", "", "Bob Jones", "Cy Young"};
    for (int n = 1; n <= 4; ++n) {
      const std::size_t at = n * kNameRecordLength;
      if (n == 2) {
        int32(file, at, -1);  // the end of the free chain
        continue;
      }
      const std::string name = Padded(names[n - 1], 30);
      file[at + kNameOffset] = 30;
      file.replace(at + kNameOffset + 1, 30, name);
    }
    std::ofstream out("KORUPHON.DB", std::ios::binary);
    out << file;
  }
  {
    std::ofstream script("run.sh");
    script << "'" << KORU_BINARY << "'\necho $? > rc.tmp && mv rc.tmp rc.txt\nexec sleep 600\n";
  }
  TmuxPane pane(dir.path(), "koru-new-user");
  pane.Start("sh run.sh");
  ASSERT_TRUE(pane.WaitForRowStart(1, "TAMARIND 2.0")) << pane.Screen();

  // Without its key file the phonebook does not open.
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitForRow(
      24, " Key files for KORUPHON.DB not found, use FIXUP command (press any key)"))
      << pane.Screen();
  pane.Keys("Enter");

  pane.Keys("U");
  ASSERT_TRUE(pane.WaitUntil([&] {
    return pane.Screen().find("Fixup Databases") != std::string::npos;
  })) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitUntil([&] {
    return pane.Screen().find("Phonebook Database") != std::string::npos;
  })) << pane.Screen();
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitForRow(24, " Are your backups for KORUPHON.DBD current? (Y/N)"))
      << pane.Screen();
  pane.Keys("Y");
  ASSERT_TRUE(pane.WaitForRow(24, " Database fixup successfully completed (press any key)"))
      << pane.Screen();
  EXPECT_EQ(pane.Row(25), " Condensing database (second pass) -- DO NOT INTERRUPT!");
  EXPECT_NE(pane.Row(5).find("Cy Young"), std::string::npos) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForRowStart(22, " MAIN MENU:")) << pane.Screen();

  const std::string data = ReadWholeText("KORUPHON.DB");
  ASSERT_EQ(data.size(), 4 * kNameRecordLength);
  EXPECT_EQ(Int32At(data, 0), -1);  // no free record
  EXPECT_EQ(Int32At(data, 4), 0);
  EXPECT_EQ(TextAt(data.substr(kNameRecordLength), kNameOffset, 30), Padded("Ann Smith", 30));
  EXPECT_EQ(TextAt(data.substr(2 * kNameRecordLength), kNameOffset, 30), Padded("Bob Jones", 30));
  EXPECT_EQ(TextAt(data.substr(3 * kNameRecordLength), kNameOffset, 30), Padded("Cy Young", 30));
  EXPECT_TRUE(std::filesystem::exists("KORUPHON.K01"));
  EXPECT_FALSE(std::filesystem::exists("KORUPHON.XDB"));
  EXPECT_FALSE(std::filesystem::exists("KORUPHON.FIX"));
  EXPECT_FALSE(std::filesystem::exists("KORUPHON.X01"));

  // The phonebook opens again, on its first record.
  pane.Keys("P");
  ASSERT_TRUE(
      pane.WaitForRowStart(24, " File: KORUPHON   Order: Sequential   Page: 1:2   Rec: 1:3:3:"))
      << pane.Screen();
  pane.Keys("Q");
  ASSERT_TRUE(pane.WaitForRowStart(22, " MAIN MENU:")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitUntil([] { return std::filesystem::exists("rc.txt"); })) << pane.Screen();
  EXPECT_EQ(ReadWholeText("rc.txt"), "0\n");
}

}  // namespace
