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

TEST(Replacement, FinishingRenamesWhatTheMarkerNamesAndDeletesIt) {
  TempDirectory dir;
  platform::HeadlessSession session;
  Write("KORUGL.DB", "old data");
  Write("KORUGL.K01", "old key 1");
  Write("KORUGL.K02", "old key 2");
  Write("KORUGL.XDB", "new data");
  Write("KORUGL.K01", "new key 1");  // renamed already by the run that stopped
  Write("KORUGL.X02", "new key 2");
  Write("KORUGL.X03", "left from an earlier run");  // not named: stays where it is
  ASSERT_TRUE(WriteReplacementMarker("KORUGL", {"KORUGL.DB", "KORUGL.K01", "KORUGL.K02"}));
  EXPECT_EQ(Read("KORUGL.FIX"), "KORUGL.DB\nKORUGL.K01\nKORUGL.K02\nEND\n");
  EXPECT_TRUE(FinishReplacement("KORUGL"));
  EXPECT_EQ(Read("KORUGL.DB"), "new data");
  EXPECT_EQ(Read("KORUGL.K01"), "new key 1");
  EXPECT_EQ(Read("KORUGL.K02"), "new key 2");
  EXPECT_FALSE(std::filesystem::exists("KORUGL.XDB"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.X02"));
  EXPECT_FALSE(std::filesystem::exists("KORUGL.FIX"));
  EXPECT_TRUE(std::filesystem::exists("KORUGL.X03"));
  // Nothing pending: nothing happens.
  EXPECT_TRUE(FinishReplacement("KORUGL"));

  // A marker cut short: the old files stay, the marker goes.
  Write("KORUGL.XDB", "newer data");
  Write("KORUGL.FIX", "KORUGL.DB\n");
  EXPECT_TRUE(FinishReplacement("KORUGL"));
  EXPECT_EQ(Read("KORUGL.DB"), "new data");
  EXPECT_FALSE(std::filesystem::exists("KORUGL.FIX"));
}

}  // namespace
}  // namespace koru::dbengine
