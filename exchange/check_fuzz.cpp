// Fuzz target for the check's reader of data and key files.
//
// Input: byte 0 chooses the key field's width W (9..75: the record of
// 4 + W + 1 bytes must hold the 14-byte header), bit 6 its type (A or N)
// and bit 7 its key kind (D or U); the rest is cut at its middle into the
// data file KORUPHON.DB and the key file KORUPHON.K01, written to a fresh
// directory beside a definition of that one field. The check must name what
// it finds and return, never crash, hang or run into undefined behaviour,
// and it must call a file it found nothing wrong with sound only when it
// read it: a file too short for its header is always a fault.
//
// Built with clang and libFuzzer by the KORU_FUZZ build (README).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "exchange/check.h"
#include "platform/headless.h"

namespace {

namespace db = koru::dbengine;

void WriteBytes(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteDefinition(int width, char type, char keyKind) {
  db::FieldDef field = db::BlankFieldDef();
  db::SetFieldName(field, "Name");
  field.Type = type;
  field.Width = static_cast<std::uint8_t>(width);
  field.Size = static_cast<std::uint8_t>(width + 1);
  field.Offset = static_cast<std::uint16_t>(db::kRecordStatusBytes);
  field.KeyKind = keyKind;
  const std::vector<std::uint8_t> bytes =
      db::EncodeDefinition(&field, 1, nullptr, 0, 0x13, 0x1F, 0x31);
  WriteBytes("KORUPHON.DBD", bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int width = 9 + data[0] % 67;
  const char type = (data[0] & 0x40) != 0 ? 'N' : 'A';
  const char keyKind = (data[0] & 0x80) != 0 ? db::kUniqueKey : db::kDuplicateKey;
  const std::size_t half = (size - 1) / 2;
  koru::platform::TempDirectory dir;
  WriteDefinition(width, type, keyKind);
  WriteBytes("KORUPHON.DB", data + 1, half);
  WriteBytes("KORUPHON.K01", data + 1 + half, size - 1 - half);
  const koru::exchange::DatabaseCheck check =
      koru::exchange::CheckDatabaseFiles(".", db::kPhonebookDatabase);
  if (half < static_cast<std::size_t>(db::kMinRecordSize) &&
      check.outcome == koru::exchange::CheckOutcome::kSound) {
    std::abort();
  }
  return 0;
}
