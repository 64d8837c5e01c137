#include "platform/program_file.h"

#include <array>

namespace koru::platform {

namespace {

using InstallationBytes = std::array<std::uint8_t, kInstallationAreaBytes>;

// The area as delivered: the marker, the spare byte and the delivered
// settings (colours 0x01 0x13 0x1F 0x31 0x1E 0x4F 0x3E, beeper and chime on,
// printer type 1, label port 1, five return-address lines of 30 blanks),
// then the closing byte.
constexpr InstallationBytes DeliveredArea() {
  constexpr char kMarker[kMarkerLength + 1] = "VELD INSTALLATION AREA";
  constexpr std::uint8_t kSettingsHead[] = {0x01, 0x13, 0x1F, 0x31, 0x1E, 0x4F, 0x3E, 1, 1, 1, 1};
  constexpr std::size_t kAddressLines = 5;
  constexpr std::size_t kAddressLineMax = 30;
  InstallationBytes area{};
  std::size_t at = 0;
  area[at++] = kMarkerLength;
  for (std::size_t i = 0; i < kMarkerLength; ++i)
    area[at++] = static_cast<std::uint8_t>(kMarker[i]);
  area[at++] = 0x20;  // spare byte
  for (std::uint8_t b : kSettingsHead) area[at++] = b;
  for (std::size_t line = 0; line < kAddressLines; ++line) {
    area[at++] = kAddressLineMax;
    for (std::size_t i = 0; i < kAddressLineMax; ++i) area[at++] = ' ';
  }
  area[at++] = 0x20;  // closing byte
  return area;
}

static_assert(DeliveredArea().size() == kInstallationAreaBytes);
static_assert(DeliveredArea()[kInstallationAreaBytes - 1] == 0x20);

}  // namespace

// Writable and kept: the settings saver rewrites these bytes in the file, so
// the compiler must neither drop the array nor fold its values into code.
// Every read goes through a volatile pointer for the same reason.
__attribute__((used)) constinit InstallationBytes InstallationArea = DeliveredArea();

void ReadProgramSettings(std::uint8_t* out) {
  const volatile std::uint8_t* area = InstallationArea.data();
  for (std::size_t i = 0; i < kProgramSettingsBytes; ++i) out[i] = area[kSettingsOffset + i];
}

std::string InstallationMarker() {
  const volatile std::uint8_t* area = InstallationArea.data();
  std::string marker;
  for (std::size_t i = 0; i < kMarkerLength; ++i) marker += static_cast<char>(area[1 + i]);
  return marker;
}

}  // namespace koru::platform
