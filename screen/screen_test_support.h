// Colour-role pictures for the screen tests of every folder.
//
// A row's colours are compared as one letter per cell, naming the colour
// role whose attribute the cell wears: B BackC, L LowC, N NormC, I InvC,
// H HeadC, E ErrorC, P HelpC, '?' any other attribute. The roles are read
// from a settings block (by default the colours in force), so a test can
// also insist on the delivered colours. Where two roles share an attribute
// (the monochrome set) the first in that order is named.
#pragma once

#include <cstdint>
#include <string>

#include "platform/headless.h"
#include "screen/settings.h"

namespace koru::screen::testing {

// The role letter of attribute a under the colours of block.
inline char RoleLetter(std::uint8_t a, const SettingsBlock& block = Settings) {
  const std::uint8_t roles[] = {block.BackC, block.LowC,   block.NormC, block.InvC,
                                block.HeadC, block.ErrorC, block.HelpC};
  const char letters[] = "BLNIHEP";
  for (int r = 0; r < 7; ++r) {
    if (a == roles[r]) return letters[r];
  }
  return '?';
}

// The role letters of row `row`, columns col1..col2.
inline std::string Roles(const platform::HeadlessSession& s, int row, int col1 = 1, int col2 = 80,
                         const SettingsBlock& block = Settings) {
  return s.AttrLetters(row, col1, col2, [&block](std::uint8_t a) { return RoleLetter(a, block); });
}

// A run of n cells of one role, for building expected role rows.
inline std::string Span(char role, int n) { return std::string(static_cast<std::size_t>(n), role); }

}  // namespace koru::screen::testing
