// Fuzz target for data and key files as the engine opens and reads them.
//
// Input: byte 0 chooses the key length K (1..75) and bit 7 whether the key
// file takes duplicates; the rest is cut at its middle into a data file F.DB
// and a key file F.K01, written to a fresh directory (with, one time in four,
// a journal F.JNL made of the data file's half). The engine then opens the
// data file with the record length its header names (clamped to the accepted
// range), checks it against its header, reads every record and follows the
// free chain as a new record would, and opens the key file and walks it
// forwards and backwards. Damage must end in the engine's own error path (a
// fatal database error ends the program, which the headless console turns
// into ProgramEnded), never in a crash, a hang or undefined behaviour.
//
// Built with clang and libFuzzer by the KORU_FUZZ build (README).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/engine.h"
#include "dbengine/globals.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "platform/system.h"

namespace {

namespace db = koru::dbengine;

void WriteBytes(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadDataFile() {
  std::ifstream in("F.DB", std::ios::binary);
  std::uint8_t header[14] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  int L = header[12] | header[13] << 8;
  if (L < db::kMinRecordSize) L = db::kMinRecordSize;
  if (L > db::kMaxDataRecSize) L = db::kMaxDataRecSize;
  db::RecordFile file;
  db::OpenRecordFile(file, "F.DB", static_cast<std::uint16_t>(L));
  if (!db::EngineOK) return;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(L));
  if (db::RecordFileSound(file)) {
    for (std::int32_t n = 1; n < db::FileLength(file); ++n) db::ReadRecord(file, n, record.data());
    for (std::int32_t i = 0; i < file.FreeCount; ++i) db::NewRecordNumber(file);
  }
  db::CloseRecordFile(file);
}

void WalkKeyFile(int K, bool duplicates) {
  static db::IndexFile index;
  db::OpenIndexFile(index, "F.K01", K, duplicates);
  if (!db::EngineOK) return;
  std::int32_t n = 0;
  koru::PString key;
  int steps = 0;
  for (db::NextEntry(index, n, key); db::EngineOK && steps < 100000; ++steps) {
    db::NextEntry(index, n, key);
  }
  db::ResetPosition(index);
  for (db::PrevEntry(index, n, key); db::EngineOK && steps < 200000; ++steps) {
    db::PrevEntry(index, n, key);
  }
  db::CloseIndexFile(index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int K = 1 + data[0] % 75;
  const bool duplicates = (data[0] & 0x80) != 0;
  const std::size_t half = (size - 1) / 2;
  koru::platform::TempDirectory dir;
  WriteBytes("F.DB", data + 1, half);
  WriteBytes("F.K01", data + 1 + half, size - 1 - half);
  if (data[0] % 4 == 3) WriteBytes("F.JNL", data + 1, half);
  koru::platform::HeadlessSession session;
  db::InitRecordLayer();
  try {
    ReadDataFile();
  } catch (const koru::platform::ProgramEnded&) {
  }
  db::InitRecordLayer();
  try {
    WalkKeyFile(K, duplicates);
  } catch (const koru::platform::ProgramEnded&) {
  }
  db::InitRecordLayer();
  return 0;
}
