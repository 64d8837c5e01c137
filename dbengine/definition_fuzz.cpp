// Fuzz target for the definition file parser (clang -fsanitize=fuzzer).
//
// Any byte string is parsed; whatever is accepted is encoded again and must
// parse back to the same fields, so a parse that stores something the
// encoder cannot reproduce is found as well as any out-of-bounds access.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dbengine/definition.h"

using namespace koru::dbengine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = std::make_unique<DefinitionImage>();
  if (ParseDefinition(data, size, *image) != DefinitionStatus::kOk) return 0;

  auto forms = std::make_unique<FormImage[]>(kMaxScreens);
  for (int s = 0; s < kMaxScreens; ++s) {
    for (int row = 0; row < kScreenLineRows; ++row) {
      std::memcpy(forms[s].data() + row * 2 * kScreenLineCells, image->lines[s][row].data(),
                  2 * kScreenLineCells);
    }
  }
  // Colour codes pass through unchanged when each maps to itself.
  const std::vector<std::uint8_t> bytes =
      EncodeDefinition(image->fields.data(), image->fieldCount, forms.get(), image->screenCount,
                       kColourCodeLow, kColourCodeNorm, kColourCodeInv);
  auto again = std::make_unique<DefinitionImage>();
  if (ParseDefinition(bytes.data(), bytes.size(), *again) != DefinitionStatus::kOk) std::abort();
  if (again->fieldCount != image->fieldCount || again->recordLength != image->recordLength) {
    std::abort();
  }
  for (int f = 0; f < image->fieldCount; ++f) {
    if (std::memcmp(&again->fields[f], &image->fields[f], sizeof(FieldDef)) != 0) std::abort();
  }
  return 0;
}
