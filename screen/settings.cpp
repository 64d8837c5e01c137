/*
 * Holds the one global settings block and the functions that read or change it. RoleAttr looks
 * colours up in Settings at the time of the call, so a changed colour shows in the next lookup,
 * while text already on the screen keeps its attribute. Address lines are a length byte followed
 * by 30 characters, and both accessors find them through AddressBytes.
 */
#include "screen/settings.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace koru::screen {

namespace {

// The 31 bytes of address line n (1-5), or null for any other n.
template <typename Block>
auto AddressBytes(Block& settings, int n) -> decltype(&settings.DefRAdd1[0]) {
  // As a template this serves const and writable blocks alike, so AddressLine gets a const pointer
  // and SetAddressLine a writable one.
  switch (n) {
    case 1:
      return settings.DefRAdd1;
    case 2:
      return settings.DefRAdd2;
    case 3:
      return settings.DefRAdd3;
    case 4:
      return settings.DefRAdd4;
    case 5:
      return settings.DefRAdd5;
    default:
      return nullptr;
  }
}

}  // namespace

// The delivered values, built at compile time so that Settings holds them
// before any other start-up code runs.
constexpr SettingsBlock MakeDeliveredSettings() {
  SettingsBlock s{};
  s.BackC = 0x01;
  s.LowC = 0x13;
  s.NormC = 0x1F;
  s.InvC = 0x31;
  s.HeadC = 0x1E;
  s.ErrorC = 0x4F;
  s.HelpC = 0x3E;
  s.Beeper = 1;
  s.Chime = 1;
  s.DefPrt = 1;
  s.DefLPort = 1;
  for (std::uint8_t* line : {s.DefRAdd1, s.DefRAdd2, s.DefRAdd3, s.DefRAdd4, s.DefRAdd5}) {
    line[0] = kAddressLineMax;  // thirty blanks
    for (std::size_t i = 1; i <= kAddressLineMax; ++i) line[i] = ' ';
  }
  s.Closing = 0x20;
  return s;
}
constexpr SettingsBlock kDeliveredSettings = MakeDeliveredSettings();

SettingsBlock DeliveredSettings() { return kDeliveredSettings; }

// constinit makes the compiler reject a start value that would need code at run time.
constinit SettingsBlock Settings = kDeliveredSettings;

std::uint8_t RoleAttr(int role) {
  switch (role) {
    case kBackC:
      return Settings.BackC;
    case kLowC:
      return Settings.LowC;
    case kNormC:
      return Settings.NormC;
    case kInvC:
      return Settings.InvC;
    case kHeadC:
      return Settings.HeadC;
    case kErrorC:
      return Settings.ErrorC;
    case kHelpC:
      return Settings.HelpC;
    default:
      // An unknown role number, such as a stray byte in marked text, falls back to the normal
      // colour.
      return Settings.NormC;
  }
}

void ApplyMonochromeColours() {
  Settings.BackC = 0x00;
  Settings.LowC = 0x07;
  Settings.NormC = 0x0F;
  Settings.InvC = 0x70;
  Settings.HeadC = 0x0F;
  Settings.ErrorC = 0x0F;
  Settings.HelpC = 0x70;
}

PString AddressLine(const SettingsBlock& settings, int n) {
  const std::uint8_t* bytes = AddressBytes(settings, n);
  if (bytes == nullptr) return PString();
  // Without this limit a length byte of 200 would read past the 31 bytes of the line.
  std::size_t length = std::min<std::size_t>(bytes[0], kAddressLineMax);
  return PString(reinterpret_cast<const char*>(bytes + 1), length);
}

void SetAddressLine(SettingsBlock& settings, int n, const PString& text) {
  std::uint8_t* bytes = AddressBytes(settings, n);
  if (bytes == nullptr) return;
  std::size_t length = std::min(text.size(), kAddressLineMax);
  bytes[0] = static_cast<std::uint8_t>(length);
  // Blanks go in before the text so that a shorter text leaves no tail of the old one; the other
  // order would erase the new text.
  std::memset(bytes + 1, ' ', kAddressLineMax);
  std::memcpy(bytes + 1, text.data(), length);
}

}  // namespace koru::screen
