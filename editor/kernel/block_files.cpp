// The block commands that exchange text with files and the printer: read
// block (^K R), write block (^K W) and print block (^K P).
//
// Blocks print to the standard printer device, LPT1, a line at a time.
//
// A block file is plain text: the block's bytes followed by one ^Z (26).
// Reading one inserts its bytes up to the first ^Z.

#include <algorithm>
#include <cstddef>
#include <string>

#include "editor/kernel/kernel.h"
#include "editor/kernel/kernel_internal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "screen/settings.h"

namespace koru::editor::internal {

namespace {

// The most bytes of one line handed to the printer device in one write.
constexpr std::size_t kPrintPiece = 256;

}  // namespace

void WriteBlockCommand(EditControl& ec) {
  std::size_t begin = 0, end = 0;
  if (!ShownBlock(ec, &begin, &end)) return;
  for (;;) {
    if (!Prompt(ec, "Write block to file", ec.blockFileName, kMaxFileAnswer, AnswerText::kFileName))
      return;
    const std::string path = ExpandFileName(ec.blockFileName, ec.defaultExtension);
    if (path.empty()) return;
    if (platform::PathExists(path) && !AskYesNo(ec, "Overwrite old " + path)) continue;
    // Written as a whole, through a temporary file renamed over the old one:
    // a failed write leaves the old file as it was.
    std::string bytes = ec.text.substr(begin, end - begin);
    bytes += static_cast<char>(kCtrlZ);
    const platform::ReplaceResult result = platform::ReplaceFile(path, bytes.data(), bytes.size());
    platform::ClearIOResult();
    if (result == platform::ReplaceResult::kNotCreated) {
      WaitMessage(ec, "Unable to create " + path);
      continue;
    }
    if (result != platform::ReplaceResult::kReplaced) WaitMessage(ec, "Disk full");
    return;
  }
}

void ReadBlockCommand(EditControl& ec) {
  if (!Prompt(ec, "Read block from file", ec.blockFileName, kMaxFileAnswer, AnswerText::kFileName))
    return;
  const std::string path = ExpandFileName(ec.blockFileName, ec.defaultExtension);
  if (path.empty()) return;
  platform::FileHandle file;
  if (!platform::FileOpen(file, path, platform::OpenMode::kRead)) {
    const int code = platform::ClearIOResult();
    // A directory, FIFO or device of that name is there but is no file to
    // read.
    WaitMessage(
        ec, code == 2 || code == 3 ? "File " + path + " not found" : "Error reading file " + path);
    return;
  }
  const std::size_t free = ec.capacity - std::min(ec.capacity, ec.text.size());
  const std::size_t room = free > kLowSpaceWarning ? free - kLowSpaceWarning : 0;
  const std::int64_t size = platform::FileSize(file);
  std::string bytes;
  bool ok = size >= 0;
  bool full = ok && static_cast<std::uint64_t>(size) >= room;
  if (ok && !full) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    ok = platform::FileReadAt(file, 0, bytes.data(), bytes.size(), &got) && got == bytes.size();
  }
  platform::FileClose(file);
  platform::ClearIOResult();
  if (!ok) {
    WaitMessage(ec, "Error reading file " + path);
    return;
  }
  if (full) {
    WaitMessage(ec, "ERROR: Out of space");
    return;
  }
  const std::size_t z = bytes.find(static_cast<char>(kCtrlZ));
  if (z != std::string::npos) bytes.resize(z);
  if (!PadToCursor(ec)) return;
  const std::size_t at = CursorOffset(ec);
  if (!InsertBytes(ec, at, bytes)) return;
  ec.blockBegin = at;
  ec.blockEnd = at + bytes.size();
  ec.beginSet = ec.endSet = true;
  UpdateBlockShown(ec);
}

void PrintBlockCommand(EditControl& ec) {
  std::size_t begin = 0, end = ec.text.size();
  if (!ShownBlock(ec, &begin, &end)) {
    begin = 0;
    end = ec.text.size();
  }
  WriteStatusRow(ec, "Printing", StatusAttr(ec));
  platform::SetPrinterType(screen::Settings.DefPrt);
  if (!platform::PrinterDeviceOpen(platform::kLpt1)) {
    platform::ClearIOResult();
    return;
  }
  // The text goes to the device a line at a time (at most kPrintPiece
  // bytes), so a key is seen between lines without a write for every byte.
  std::size_t at = begin;
  while (at < end) {
    // Any key stops printing; the key is consumed.
    if (!ec.pending.empty() || platform::KeyWaiting()) {
      ReadKey(ec);
      break;
    }
    const std::size_t limit = std::min(end, at + kPrintPiece);
    const std::size_t newline = ec.text.find('\n', at);
    const std::size_t stop = newline < limit ? newline + 1 : limit;
    if (!platform::PrinterDeviceWrite(platform::kLpt1, ec.text.data() + at, stop - at)) break;
    at = stop;
  }
  platform::ClearIOResult();
}

}  // namespace koru::editor::internal
