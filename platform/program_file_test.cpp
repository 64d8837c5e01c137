#include "platform/program_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace koru::platform {
namespace {

TEST(ProgramFile, ReadsTheDeliveredSettings) {
  std::vector<std::uint8_t> block(kProgramSettingsBytes, 0);
  ReadProgramSettings(block.data());

  const std::vector<std::uint8_t> head = {0x01, 0x13, 0x1F, 0x31, 0x1E, 0x4F,
                                          0x3E, 0x01, 0x01, 0x01, 0x01};
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 11), head);
  // Five return-address lines: length 30, then 30 blanks.
  for (int line = 0; line < 5; ++line) {
    const std::size_t at = 11 + 31 * line;
    EXPECT_EQ(block[at], 30) << "line " << line + 1;
    for (std::size_t i = 1; i <= 30; ++i) EXPECT_EQ(block[at + i], ' ') << "line " << line + 1;
  }
  EXPECT_EQ(block[166], 0x20);
}

TEST(ProgramFile, MarkerIsTheInstallationText) {
  EXPECT_EQ(InstallationMarker(), "VELD INSTALLATION AREA");
  EXPECT_EQ(InstallationMarker().size(), kMarkerLength);
}

}  // namespace
}  // namespace koru::platform
