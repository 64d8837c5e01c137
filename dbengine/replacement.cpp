/*
 * Swaps the rebuilt files of a database in for the old ones, guided by a marker that lists the
 * names to be replaced. WriteReplacementMarker stores the list, ParseReplacementMarker accepts it
 * only when whole, and FinishReplacement renames what it names and deletes the marker last. The
 * new files must be complete on the disk before the marker is written.
 */
#include "dbengine/replacement.h"

#include <cctype>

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

}  // namespace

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
  if (!platform::FileCreate(marker, ReplacementMarkerName(base))) return false;
  std::size_t put = 0;
  bool ok = platform::FileWriteAt(marker, 0, text.data(), text.size(), &put);
  if (ok && put != text.size()) {
    // A write that stops short without reporting an error gets one here, so the caller finds it
    // pending.
    platform::SetIOResult(101);
    ok = false;
  }
  ok = ok && platform::FileSync(marker);
  // The close is called first, so the handle is closed after a failed write or sync too.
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
    // Cuts off the unused zero bytes; left in, they would follow "END" and the parser would reject
    // the marker.
    text.resize(got);
  }
  for (const PString& file : ParseReplacementMarker(base, text)) {
    const PString from = ReplacementOf(base, file);
    // A replacement no longer there was renamed by an earlier run. On failure the marker stays, so
    // a later call can carry on from here.
    if (platform::PathExists(from) && !platform::FileRename(from, file)) return false;
  }
  return platform::FileDelete(markerName);
}

}  // namespace koru::dbengine
