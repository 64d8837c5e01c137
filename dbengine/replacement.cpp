#include "dbengine/replacement.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "dbengine/engine.h"
#include "dbengine/globals.h"
#include "dbengine/index_file.h"
#include "dbengine/record_file_internal.h"
#include "platform/files.h"

namespace koru::dbengine {

namespace {

constexpr const char* kEndLine = "END";
constexpr std::size_t kMaxMarkerBytes = 4096;  // 51 names of at most 12 characters, and "END"

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The replacement name of a file named as DatabaseFileName names it.
PString ReplacementOf(const PString& base, const PString& file) {
  // The data file cannot use the letter swap below: ".DB" becomes ".XDB", one character longer.
  if (file == DatabaseFileName(base, DatabaseFile::kData)) {
    return ReplacementFileName(base, DatabaseFile::kData);
  }
  PString name = file;
  name[base.size() + 1] = 'X';  // base + ".Knn" -> base + ".Xnn"
  return name;
}

bool IsReplaceable(const PString& base, const PString& file) {
  if (file == DatabaseFileName(base, DatabaseFile::kData)) return true;
  const PString prefix = base + ".K";
  return file.size() == prefix.size() + 2 && file.compare(0, prefix.size(), prefix) == 0 &&
         IsHexDigit(file[prefix.size()]) && IsHexDigit(file[prefix.size() + 1]);
}

// The whole contents of the file name; false when it cannot be read.
bool ReadWhole(const PString& name, std::vector<std::uint8_t>* bytes) {
  platform::FileHandle file;
  if (!platform::FileOpen(file, name, platform::OpenMode::kRead)) return false;
  const std::int64_t size = platform::FileSize(file);
  bool ok = size >= 0;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    ok = platform::FileReadAt(file, 0, bytes->data(), bytes->size(), &got) && got == bytes->size();
  }
  platform::FileClose(file);
  return ok;
}

// The record length the loaded definition gives the file of base replaced
// by file, a name ParseReplacementMarker accepted (its data record, or the
// page of its key field); 0 when the
// definition of base is not the one loaded, -1 when the file is the key file
// of no key field.
int ExpectedRecordLength(const PString& base, const PString& file) {
  if (Loaded.DatabaseName != base || Loaded.FieldList == nullptr) return 0;
  if (file == DatabaseFileName(base, DatabaseFile::kData)) return Loaded.DataRecordLength;
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  const int f = digit(file[base.size() + 2]) * 16 + digit(file[base.size() + 3]);
  if (f < 1 || f > Loaded.FieldCount) return -1;
  const FieldDef& field = Loaded.FieldList[f];
  if (field.KeyKind != kDuplicateKey && field.KeyKind != kUniqueKey) return -1;
  return PageRecordLength(field.Width);
}

}  // namespace

bool ReplacementFileSound(const std::vector<std::uint8_t>& bytes, int recordLength, bool keys) {
  if (recordLength < 0 || bytes.size() < static_cast<std::size_t>(kRecordHeaderSize)) return false;
  const int stored = GetUint16(bytes.data() + 12);
  if ((recordLength > 0 && stored != recordLength) || stored < kMinRecordSize ||
      stored > kMaxDataRecSize || bytes.size() % static_cast<std::size_t>(stored) != 0) {
    return false;
  }
  const std::size_t records = bytes.size() / static_cast<std::size_t>(stored);
  if (records > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  const auto count = static_cast<std::int32_t>(records);
  auto valid = [count](std::int32_t link) { return link == -1 || (link >= 1 && link < count); };
  const std::int32_t head = GetInt32(bytes.data());
  const std::int32_t freeCount = GetInt32(bytes.data() + 4);
  const std::int32_t spare = GetInt32(bytes.data() + 8);
  if (!valid(head) || freeCount < 0 || freeCount > count - 1 || (head == -1) != (freeCount == 0)) {
    return false;
  }
  std::int32_t n = head;
  std::int32_t left = freeCount;
  while (left > 0 && n != -1) {
    const std::int32_t next = GetInt32(bytes.data() + static_cast<std::size_t>(n) * stored);
    if (!valid(next) || next == n) return false;
    n = next;
    --left;
  }
  if (left != 0 || n != -1) return false;
  return !keys || (spare >= 0 && spare < count);
}

PString ReplacementFileName(const PString& base, DatabaseFile kind, int f) {
  if (kind == DatabaseFile::kKey) {
    PString name = DatabaseFileName(base, DatabaseFile::kKey, f);
    name[base.size() + 1] = 'X';
    return name;
  }
  return base + ".XDB";
}

PString ReplacementMarkerName(const PString& base) { return base + ".FIX"; }

std::vector<PString> ParseReplacementMarker(const PString& base, const std::string& text) {
  std::vector<PString> files;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return {};  // a line cut short
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // The position already stands past the line feed, so it equals the size only when "END" is the
    // last line.
    if (line == kEndLine) return at == text.size() ? files : std::vector<PString>{};
    if (!IsReplaceable(base, line)) return {};
    files.push_back(line);
  }
  return {};  // no "END": the marker was not finished
}

bool WriteReplacementMarker(const PString& base, const std::vector<PString>& files) {
  std::string text;
  for (const PString& file : files) text += file + "\n";
  text += std::string(kEndLine) + "\n";
  platform::FileHandle marker;
  if (!platform::FileCreateOwn(marker, ReplacementMarkerName(base))) return false;
  std::size_t put = 0;
  bool ok = platform::FileWriteAt(marker, 0, text.data(), text.size(), &put);
  if (ok && put != text.size()) {
    platform::SetIOResult(101);
    ok = false;
  }
  ok = ok && platform::FileSync(marker);
  return platform::FileClose(marker) && ok;
}

bool FinishReplacement(const PString& base) {
  const PString markerName = ReplacementMarkerName(base);
  if (!platform::PathExists(markerName)) return true;
  std::string text;
  {
    platform::FileHandle marker;
    if (!platform::FileOpen(marker, markerName, platform::OpenMode::kRead)) return false;
    text.resize(kMaxMarkerBytes);
    std::size_t got = 0;
    const bool read = platform::FileReadAt(marker, 0, text.data(), text.size(), &got);
    platform::FileClose(marker);
    if (!read) return false;
    text.resize(got);
  }
  const std::vector<PString> files = ParseReplacementMarker(base, text);
  // The new files are checked as opening the database checks its files;
  // when one fails (damaged, or not made by a repair at all) none is put in
  // place and the database keeps its old files.
  for (const PString& file : files) {
    const PString from = ReplacementOf(base, file);
    if (!platform::PathExists(from)) continue;  // renamed already
    std::vector<std::uint8_t> bytes;
    const bool keys = file != DatabaseFileName(base, DatabaseFile::kData);
    if (!ReadWhole(from, &bytes) ||
        !ReplacementFileSound(bytes, ExpectedRecordLength(base, file), keys)) {
      TakePendingError();
      return platform::FileDelete(markerName);
    }
  }
  for (const PString& file : files) {
    const PString from = ReplacementOf(base, file);
    if (platform::PathExists(from) && !platform::FileRename(from, file)) return false;
  }
  return platform::FileDelete(markerName);
}

}  // namespace koru::dbengine
