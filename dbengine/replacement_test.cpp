#include "dbengine/replacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace koru::dbengine {
namespace {

using platform::TempDirectory;

void Write(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Replacement, NamesOfTheNewFilesAndTheMarker) {
  EXPECT_EQ(ReplacementFileName("KORUPHON", DatabaseFile::kData), "KORUPHON.XDB");
  EXPECT_EQ(ReplacementFileName("KORUPHON", DatabaseFile::kKey, 1), "KORUPHON.X01");
  EXPECT_EQ(ReplacementFileName("KORUGL", DatabaseFile::kKey, 26), "KORUGL.X1A");
  EXPECT_EQ(ReplacementMarkerName("KORUGL"), "KORUGL.FIX");
}

TEST(Replacement, OnlyACompleteMarkerOfTheDatabasesOwnFilesCounts) {
  struct Case {
    std::string text;
    std::vector<PString> files;
  };
  const std::vector<Case> cases = {
      {"KORUGL.DB\nKORUGL.K01\nKORUGL.K1A\nEND\n", {"KORUGL.DB", "KORUGL.K01", "KORUGL.K1A"}},
      {"END\n", {}},
      {"KORUGL.DB\nKORUGL.K01\n", {}},       // cut before its end line
      {"KORUGL.DB\nKORUGL.K0", {}},          // cut inside a line
      {"KORUGL.DB\nEND", {}},                // the end line without its line feed
      {"KORUGL.DB\nEND\nKORUGL.K01\n", {}},  // something after the end
      {"KORUGL.DBD\nEND\n", {}},             // not a data or key file
      {"KORUPHON.DB\nEND\n", {}},            // another database's file
      {"KORUGL.K0G\nEND\n", {}},             // not a hex field number
      {"../KORUGL.DB\nEND\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseReplacementMarker("KORUGL", c.text), c.files) << c.text;
  }
}

// A record file of record length 20 with an empty free chain, its record 1
// holding text (so the files tell each other apart).
std::string RecordFile(const std::string& text) {
  std::string bytes(40, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = '\xFF';  // no free record
  bytes[12] = 20;
  bytes.replace(24, text.size(), text);
  return bytes;
}

TEST(Replacement, FinishingRenamesWhatTheMarkerNamesAndDeletesIt) {
  TempDirectory dir;
  platform::HeadlessSession session;
  Write("KORUGL.DB", RecordFile("old data"));
  Write("KORUGL.K01", RecordFile("old key 1"));
  Write("KORUGL.K02", RecordFile("old key 2"));
  Write("KORUGL.XDB", RecordFile("new data"));
  Write("KORUGL.K01", RecordFile("new key 1"));  // renamed already by the run that stopped
  Write("KORUGL.X02", RecordFile("new key 2"));
  Write("KORUGL.X03", "left from an earlier run");  // not named: stays where it is
  ASSERT_TRUE(WriteReplacementMarker("KORUGL", {"KORUGL.DB", "KORUGL.K01", "KORUGL.K02"}));
  EXPECT_EQ(Read("KORUGL.FIX"), "KORUGL.DB\nKORUGL.K01\nKORUGL.K02\nEND\n");
  EXPECT_TRUE(FinishReplacement("KORUGL"));
  EXPECT_EQ(Read("KORUGL.DB"), RecordFile("new data"));
  EXPECT_EQ(Read("KORUGL.K01"), RecordFile("new key 1"));
  EXPECT_EQ(Read("KORUGL.K02"), RecordFile("new key 2"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.XDB"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.X02"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.FIX"));
  EXPECT_TRUE(std::filesystem::exists("KORUGL.X03"));
  // Nothing pending: nothing happens.
  EXPECT_TRUE(FinishReplacement("KORUGL"));

  // A marker cut short: the old files stay, the marker goes.
  Write("KORUGL.XDB", RecordFile("newer data"));
  Write("KORUGL.FIX", "KORUGL.DB\n");
  EXPECT_TRUE(FinishReplacement("KORUGL"));
  EXPECT_EQ(Read("KORUGL.DB"), RecordFile("new data"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.FIX"));
}

// New files are put in place only when they pass the checks the open of the
// database makes: otherwise (a file planted under the new name, or damaged)
// the database keeps every old file and the marker goes.
TEST(Replacement, NewFilesThatFailTheOpenChecksLeaveTheOldOnesInPlace) {
  TempDirectory dir;
  platform::HeadlessSession session;
  std::string looped = RecordFile("");
  looped.resize(60, '\0');
  looped[0] = 2;  // free chain: 2 -> 2
  looped[1] = looped[2] = looped[3] = 0;
  looped[4] = 1;
  looped[40] = 2;
  std::string cut = RecordFile("cut");
  cut.pop_back();
  std::string rootOutside = RecordFile("");
  rootOutside[8] = 5;
  struct Case {
    const char* what;
    std::string data;
    std::string key;
  };
  const Case cases[] = {
      {"junk data", "junk that is no record file at all", RecordFile("new key")},
      {"a data file cut short", cut, RecordFile("new key")},
      {"a free chain that loops", looped, RecordFile("new key")},
      {"a key file's root outside it", RecordFile("new data"), rootOutside},
      {"an empty key file", RecordFile("new data"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("KORUGL.DB", RecordFile("old data"));
    Write("KORUGL.K01", RecordFile("old key"));
    Write("KORUGL.XDB", c.data);
    Write("KORUGL.X01", c.key);
    ASSERT_TRUE(WriteReplacementMarker("KORUGL", {"KORUGL.DB", "KORUGL.K01"}));
    EXPECT_TRUE(FinishReplacement("KORUGL"));
    EXPECT_EQ(Read("KORUGL.DB"), RecordFile("old data"));
    EXPECT_EQ(Read("KORUGL.K01"), RecordFile("old key"));
    EXPECT_FALSE(std::filesystem::exists("KORUGL.FIX"));
  }
  // The marker is the program's own file: a symlink planted under its name
  // is replaced, never written through.
  std::filesystem::create_directory("elsewhere");
  Write("elsewhere/kept", "kept");
  for (const char* target : {"elsewhere/kept", "elsewhere/new"}) {
    std::filesystem::create_symlink(target, "KORUGL.FIX");
    ASSERT_TRUE(WriteReplacementMarker("KORUGL", {"KORUGL.DB"}));
    EXPECT_FALSE(std::filesystem::is_symlink("KORUGL.FIX"));
    EXPECT_EQ(Read("KORUGL.FIX"), "KORUGL.DB\nEND\n");
    EXPECT_EQ(Read("elsewhere/kept"), "kept");
    EXPECT_FALSE(std::filesystem::exists("elsewhere/new"));
    std::filesystem::remove("KORUGL.FIX");
  }

  // The record length asked for is the one the definition gives.
  const std::string good = RecordFile("x");
  const std::vector<std::uint8_t> bytes(good.begin(), good.end());
  EXPECT_TRUE(ReplacementFileSound(bytes, 20, false));
  EXPECT_TRUE(ReplacementFileSound(bytes, 0, true));
  EXPECT_FALSE(ReplacementFileSound(bytes, 24, false));
  EXPECT_FALSE(ReplacementFileSound(bytes, -1, true));  // the key file of no key field
}

}  // namespace
}  // namespace koru::dbengine
