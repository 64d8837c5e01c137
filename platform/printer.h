// The two printer channels, LPT1 and LPT2.
//
// Each channel sends bytes, exactly as given, to one destination, chosen when
// the channel is opened:
//   KORU_LPT1 / KORU_LPT2 = "|command"  a pipe into /bin/sh -c command (its
//                                       output and errors go to /dev/null);
//   KORU_LPT1 / KORU_LPT2 = path        a regular file (appended to, made when
//                                       missing), or a device or FIFO opened
//                                       without blocking;
//   unset or empty                      the file LPT1.PRN / LPT2.PRN in the
//                                       current directory, appended to;
//   pdf:PATH, pdf|command,              rendered: each job laid out as the
//   text:PATH, text|command             printer type set by SetPrinterType
//                                       would print it, as a PDF document or
//                                       UTF-8 text (print_job.h), to a file,
//                                       a new file in a directory, or a pipe.
// A channel opens itself on first use and stays open while a report prints.
// Reading its status (done once at the start of every report) first closes
// it when it no longer leads where the environment now points: another
// destination named, or a file moved, deleted or replaced since.
//
// Bytes for a file or a pipe are gathered in the channel's buffer and written
// kPrinterBufferBytes (several pages) at a time, and whenever the program
// waits for a key (WaitForKey): a finished report is at its destination once
// the program waits again. Bytes for a device go to it at once, so a busy
// device is seen at the write that meets it. (A rendered destination sends
// each page once it is finished, and the end of the document when the
// channel closes. When its destination fails part way, the job is kept:
// the destination opened again, by a Retry at a write, a status or the
// job's end, gets the whole job again from its start, a new file or a
// command started again a whole new document, a text file appended to or
// a device the rest of the same one.)
//
// A job ends, so that a piped command sees the end of its input, the next
// time the program waits for a key while no printer operation holds the
// channels, or at PrinterClose. Ending it writes out the buffer (or finishes
// the document) and closes the channel; a command is then given a moment to
// end and is otherwise left to end by itself, reaped later without waiting:
// the program never waits for a command that keeps running. A command that
// ended before its input was closed, or ended with a failure, or a document
// that could not be finished, makes the job end not ready. The printing
// layer installs a handler (SetPrinterJobEndHandler) that ends the job with
// its own prompt; without one the job is ended quietly.
//
// Status, as the report printer's not-busy bit reads it: a file is always
// ready; a device or pipe that would block is busy; a destination that cannot
// be opened, a FIFO without a reader, a pipe whose command has ended, or a
// failed write is not ready. A destination that refused a write (a full disk,
// a device error) reads as not ready once, at the next status, even when it
// opens again at once, so the not-ready prompt is always shown for it.
//
// Two ways of printing sit on a channel. The report printer (PrintString of
// the printing layer) uses PrinterStatus, PrinterWrite and
// PrinterWaitNotBusy and keeps its own time-out and prompt. The label device
// (PrinterDeviceOpen, PrinterDeviceWrite) behaves as a DOS printer device: a
// destination that cannot be opened leaves a DOS error pending, and a write
// that stays busy for the time-out or meets a dead destination goes to the
// critical-error handler with the device's header name, eight characters
// blank-filled ("LPT1     not responding"). The label device writes straight
// to the destination, after what the buffer holds.
#pragma once

#include <cstddef>
#include <string>

namespace koru::platform {

constexpr int kLpt1 = 1;
constexpr int kLpt2 = 2;

enum class PrinterState {
  kReady,     // accepts bytes now
  kBusy,      // a device or pipe that would block
  kNotReady,  // cannot be opened, nobody reads, or the write failed
};

// The destination of port (1 or 2) as the environment names it now: the
// value of KORU_LPTn, or "LPTn.PRN" when that is unset or empty.
std::string PrinterDestination(int port);

// Opens the port's destination when it is not open and reads its status.
// A pipe whose command has ended is closed, so the next open starts it again.
PrinterState PrinterStatus(int port);

// The size of a channel's buffer for a file or a pipe.
constexpr std::size_t kPrinterBufferBytes = 64 * 1024;

// Hands len bytes to the port (opening it when needed): into its buffer for
// a file or a pipe (written out when the buffer is full), in one write call
// for a device. Returns the number of bytes taken; *state is kReady when all
// were taken, otherwise why the rest was not (the buffer could not be written
// out: busy, or refused). Bytes taken into the buffer are never lost by a
// failure: they are written after the destination opens again.
std::size_t PrinterWrite(int port, const char* data, std::size_t len, PrinterState* state);

// Writes out the port's buffer now: kReady when it is empty, otherwise why
// bytes are left in it.
PrinterState PrinterFlush(int port);

// Ends the port's job: writes out its buffer and closes it (a piped command
// sees the end of its input and is given a moment to end). kReady when every
// byte reached the destination and nothing failed; kBusy when the buffer, or
// the end of a rendered job's document, could not be written yet (bytes
// kept: ask again); kNotReady when the
// destination refused bytes (kept: a Retry opens it again), the command ended
// before its input was closed, or it ended with a failure (now or, reaped
// later, at a job end since).
PrinterState PrinterEndJob(int port);

// Drops the port's buffered bytes and any failure noted for it, after the
// user chose Abort; a rendered job's finished document still waiting for
// its destination is given up, and so is a rendered job given up at a
// failure, which is then not printed again.
void PrinterDiscard(int port);

// The handler that ends a job when the program waits for a key; null puts
// the quiet ending back (PrinterEndJob, with bytes that cannot be written
// dropped).
using PrinterJobEndHandler = void (*)(int port);
void SetPrinterJobEndHandler(PrinterJobEndHandler handler);

// Waits up to milliseconds for a busy port to take bytes again; true when it
// is no longer busy (ready or not ready), false when it is still busy.
bool PrinterWaitNotBusy(int port, int milliseconds);

// The number of 1 ms polls a busy printer is given before it counts as not
// responding: 20000, unless a test lowered it.
int PrinterBusyPolls();
void SetPrinterBusyPollsForTest(int polls);  // 0 puts 20000 back

// Closes the port's destination after writing out its buffer, without
// asking anything; a piped command is given a moment to end, then reaped
// later.
void PrinterClose(int port);

// The printer type chosen in Setup (1 IBM Graphics, 2 HP LaserJet, 3
// Toshiba; anything else counts as 1). A rendered destination lays a job out
// as the type set when the job starts would print it.
void SetPrinterType(int type);

// The job the port starts next, or the one it prints now, is a run of
// labels: a rendered destination prints it on label stock, one label per
// page. A rendered job of sheets open on the port is ended first. The
// channel forgets it when it closes.
void SetPrinterLabelJob(int port);
// Closes both ports.
void PrinterCloseAll();

// While held (the calls nest), key waits do not close the channels: a
// question asked in the middle of a report leaves its pipe open.
void HoldPrinterChannels();
void ReleasePrinterChannels();

// ---- The label device ----

// Opens the port as a DOS printer device. False, with a DOS error code
// pending (2 file not found, 3 path not found, 5 access denied ...), when
// the destination cannot be opened or is not ready.
bool PrinterDeviceOpen(int port);
// Writes len bytes to the device. A device that stays busy for
// PrinterBusyPolls() ms, or a destination that stops taking bytes, is
// reported to the critical-error handler as "LPTn    "; Retry goes on with the
// bytes not yet taken. False, with a DOS code pending, after Abort.
bool PrinterDeviceWrite(int port, const char* data, std::size_t len);

namespace internal {
// Called by WaitForKey: writes out the buffers and, unless the channels are
// held, ends the jobs (through the installed handler). Reaps commands left to
// end.
void PrinterIdle();
}  // namespace internal

}  // namespace koru::platform
