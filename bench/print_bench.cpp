// The all-names summary of a 10,000-record phonebook, printed to a file
// through the whole program on the headless console: the phonebook chosen
// from the main menu, then Report and "All Names Summary", exactly as a user
// would. Printed:
//
// - records per second of the whole report;
// - system calls: the write calls the process made during the report
//   (/proc/self/io, syscw) per printed page and per printed line (the
//   printer channel writes a file 64 KiB at a time: goal at most one write
//   per page);
// - the share of the report's time spent showing the records on the form:
//   the same walk through the phonebook with the form shown as the report
//   shows it (whenever the terminal is due for a frame) and without it,
//   timed in the same run, against the report (goal: under 20 %).
//
// Each figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/phonebook_bench_support.h"
#include "dbengine/catalogue.h"
#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "dbengine/layouts.h"
#include "dbengine/record_file.h"
#include "platform/headless.h"
#include "platform/key_codes.h"
#include "platform/printer.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "shell/shell.h"
#include "shell/wiring.h"
#include "workbench/navigation.h"
#include "workbench/progress.h"

namespace {

using namespace koru;
using koru::bench::Median;
using koru::bench::ReadWholeFile;
using koru::bench::SeedPhonebook;
using koru::bench::StartServices;
using koru::bench::StoreText;
namespace db = koru::dbengine;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 10000;
constexpr int kRuns = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Write and read system calls of the whole process so far.
struct IoCounts {
  long long writes = 0;
  long long reads = 0;
};

IoCounts ReadIoCounts() {
  IoCounts counts;
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") counts.writes = value;
    if (key == "syscr:") counts.reads = value;
  }
  return counts;
}

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

struct ReportRun {
  double seconds = 0;
  long long writes = 0;
  std::string printed;
};

// The report through the whole program: P, then R and Enter.
ReportRun RunReport() {
  std::filesystem::remove("LPT1.PRN");
  platform::PrinterCloseAll();
  ReportRun run;
  platform::HeadlessSession s(shell::RunProgram);
  s.Press('P');
  const IoCounts before = ReadIoCounts();
  const Clock::time_point start = Clock::now();
  s.Press('R', kKeyEnter);  // returns when the menu waits again
  run.seconds = Seconds(Clock::now() - start);
  run.writes = ReadIoCounts().writes - before.writes;
  s.Press('Q');
  s.Finish();
  run.printed = ReadWholeFile("LPT1.PRN");
  return run;
}

// The walk of the report through the phonebook in record order, with the
// form shown as the report shows it or not at all.
double Walk(bool show) {
  platform::HeadlessSession s;
  StartServices();
  db::LoadDefinition("KORUPHON", false);
  db::OpenDatabase();
  workbench::ShowScreen(1);
  db::Loaded.OrderField = 0;
  const Clock::time_point start = Clock::now();
  int n = workbench::FirstRecord(show) ? 1 : 0;
  while (workbench::NextRecord(false)) {
    ++n;
    if (show) workbench::ShowProgress();
  }
  const double seconds = Seconds(Clock::now() - start);
  db::CloseDatabase();
  if (n != kRecords) std::fprintf(stderr, "walked %d records, expected %d\n", n, kRecords);
  return seconds;
}

}  // namespace

int main() {
  platform::TempDirectory dir;
  SeedPhonebook(kRecords);

  std::vector<double> reportTimes, shownTimes, hiddenTimes;
  ReportRun last;
  for (int i = 0; i < kRuns; ++i) {
    last = RunReport();
    reportTimes.push_back(last.seconds);
    shownTimes.push_back(Walk(true));
    hiddenTimes.push_back(Walk(false));
  }
  const double report = Median(reportTimes);
  const double drawing = std::max(0.0, Median(shownTimes) - Median(hiddenTimes));

  const std::size_t names = Count(last.printed, "     Name:     ");
  const std::size_t pages = Count(last.printed, "Print Date: ");
  const std::size_t lines = Count(last.printed, "\n");

  std::printf("print_bench: all-names summary of %zu names, %zu pages, %zu lines, %zu bytes\n",
              names, pages, lines, last.printed.size());
  std::printf("records per second: %.0f (report %.3f s)\n", names / report, report);
  std::printf("write calls: %lld for %zu printed pages, %.3f per page (goal <= 1)\n", last.writes,
              pages, double(last.writes) / double(pages));
  std::printf("write calls per printed line: %.3f\n", double(last.writes) / double(lines));
  std::printf("drawing the form: %.3f s of %.3f s, share %.1f %% (goal < 20 %%)\n", drawing, report,
              100.0 * drawing / report);
  return names == static_cast<std::size_t>(kRecords) ? 0 : 1;
}
