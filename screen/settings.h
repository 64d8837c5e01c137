// The user settings held in memory for the whole run.
//
// SettingsBlock is the 167-byte record the program keeps in its program file
// after the installation marker: the seven colour roles, the beeper and chime
// switches, the printer type, the label port and five return-address lines,
// then one closing byte. In memory the program holds the same bytes in the
// same order, so the record can be copied to and from the file unchanged.
// This module owns the global `Settings`, starts it with the delivered values
// (start-up replaces them with the ones read from the program file) and maps
// colour role numbers to their attribute bytes.
//
// OFFSET  SIZE  DESCRIPTION
//      0     1  BackC    background colour (role 0)
//      1     1  LowC     dim text: menu words, list items, prompts (role 1)
//      2     1  NormC    normal text, frames, cleared areas (role 2)
//      3     1  InvC     inverse: highlighted item, field values (role 3)
//      4     1  HeadC    title row and clock (role 4)
//      5     1  ErrorC   message line (role 5)
//      6     1  HelpC    help line (role 6)
//      7     1  Beeper   1 = beeps on, 0 = off
//      8     1  Chime    1 = hour chime on, 0 = off
//      9     1  DefPrt   printer type: 1 IBM Graphics, 2 HP Laserjet, 3 Toshiba
//     10     1  DefLPort label port: 1 = LPT1, 2 = LPT2
//     11    31  DefRAdd1 return-address line 1: length byte + 30 characters
//     42    31  DefRAdd2 line 2
//     73    31  DefRAdd3 line 3
//    104    31  DefRAdd4 line 4
//    135    31  DefRAdd5 line 5
//    166     1  Closing  kept as read, never changed (0x20 delivered)
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace koru::screen {

constexpr std::size_t kAddressLineMax = 30;                      // characters per address line
constexpr std::size_t kAddressLineBytes = 1 + kAddressLineMax;   // length byte + characters
constexpr std::size_t kSettingsBytes = 166;                      // the settings proper
constexpr std::size_t kSettingsBlockBytes = kSettingsBytes + 1;  // plus the closing byte

struct SettingsBlock {
  std::uint8_t BackC;
  std::uint8_t LowC;
  std::uint8_t NormC;
  std::uint8_t InvC;
  std::uint8_t HeadC;
  std::uint8_t ErrorC;
  std::uint8_t HelpC;
  std::uint8_t Beeper;
  std::uint8_t Chime;
  std::uint8_t DefPrt;
  std::uint8_t DefLPort;
  std::uint8_t DefRAdd1[kAddressLineBytes];
  std::uint8_t DefRAdd2[kAddressLineBytes];
  std::uint8_t DefRAdd3[kAddressLineBytes];
  std::uint8_t DefRAdd4[kAddressLineBytes];
  std::uint8_t DefRAdd5[kAddressLineBytes];
  std::uint8_t Closing;
};
static_assert(sizeof(SettingsBlock) == kSettingsBlockBytes, "SettingsBlock must be 167 bytes");

// The settings in effect for this run.
extern SettingsBlock Settings;

// The settings as delivered with the program.
SettingsBlock DeliveredSettings();

// Colour role numbers, as used after the colour change code in marked text.
enum ColourRole { kBackC = 0, kLowC, kNormC, kInvC, kHeadC, kErrorC, kHelpC };
constexpr int kColourRoles = 7;

// The attribute byte of colour role 0-6 in the current settings; any other
// number gives NormC.
std::uint8_t RoleAttr(int role);

// Replaces the seven colours with the monochrome set for the rest of the run.
void ApplyMonochromeColours();

// Address line n (1-5) of the settings as text; a length byte over 30 is
// read as 30.
PString AddressLine(const SettingsBlock& settings, int n);
// Stores text (cut to 30 characters) as address line n (1-5); the unused
// character bytes are set to blanks.
void SetAddressLine(SettingsBlock& settings, int n, const PString& text);

}  // namespace koru::screen
