// The all-names summary of a 10,000-record phonebook printed through the
// whole program to a pdf: destination, against the same report's text made
// into a PDF by enscript | ps2pdf, side by side in one run. Printed:
//
// - the report to pdf: (until its document is complete under its final
//   name) and the reference pipeline on the report's text (the text:
//   destination's output of the same report), median seconds and their
//   ratio (goal: at most 1);
// - the peak memory of the process while printing to pdf: against printing
//   the same report to a file (goal: grows by less than 20 MB);
// - the share of the pdf: report's time spent showing each record on the
//   form (the same walk with and without the form, as print_bench), and the
//   share spent laying out and drawing the pages (the printed byte stream
//   fed to the renderer and the PDF library on its own) (goal: under 20 %).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "platform/print_job.h"
#include "platform/printer.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/settings.h"
#include "shell/shell.h"
#include "shell/wiring.h"
#include "workbench/navigation.h"

namespace {

using namespace koru;
using koru::bench::Median;
using koru::bench::ReadWholeFile;
using koru::bench::SeedPhonebook;
using koru::bench::StartServices;
using koru::bench::StoreText;
namespace db = koru::dbengine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 10000;
constexpr int kRuns = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The peak resident memory of the process since the last ResetPeakMemory,
// in kB (VmHWM).
long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct ReportRun {
  double seconds = 0;
  long peakKb = 0;
};

// The report through the whole program to `destination` (P, then R and
// Enter); timed until the menu waits again and the job has ended.
ReportRun RunReport(const std::string& destination) {
  setenv("KORU_LPT1", destination.c_str(), 1);
  platform::PrinterCloseAll();
  ReportRun run;
  platform::HeadlessSession s(shell::RunProgram);
  s.Press('P');
  ResetPeakMemory();
  const Clock::time_point start = Clock::now();
  s.Press('R', kKeyEnter);      // returns when the menu waits again
  platform::PrinterCloseAll();  // the job's end, when the key wait has not closed it yet
  run.seconds = Seconds(Clock::now() - start);
  run.peakKb = PeakMemoryKb();
  s.Press('Q');
  s.Finish();
  return run;
}

double Walk(bool show) {
  platform::HeadlessSession s;
  StartServices();
  db::LoadDefinition("KORUPHON", false);
  db::OpenDatabase();
  workbench::ShowScreen(1);
  db::Loaded.OrderField = 0;
  const Clock::time_point start = Clock::now();
  int n = workbench::FirstRecord(show) ? 1 : 0;
  while (workbench::NextRecord(show)) ++n;
  const double seconds = Seconds(Clock::now() - start);
  db::CloseDatabase();
  return seconds;
}

// The renderer and the PDF library alone on the printed byte stream.
double RenderOnly(const std::string& printed) {
  const Clock::time_point start = Clock::now();
  platform::PrintJob job(platform::RenderedFormat::kPdf, platform::PrinterLanguage::kIbmGraphics,
                         platform::PrintForm::kPaper, platform::SystemPaper());
  std::size_t made = 0;
  constexpr std::size_t kChunk = 200;  // about one PrintString
  for (std::size_t at = 0; at < printed.size(); at += kChunk) {
    job.Feed(printed.data() + at, std::min(kChunk, printed.size() - at));
    made += job.Output().size();
    job.Output().clear();
  }
  job.Finish();
  made += job.Output().size();
  const double seconds = Seconds(Clock::now() - start);
  if (made == 0) std::fprintf(stderr, "the renderer made nothing\n");
  return seconds;
}

int PageCount(const std::string& pdf) {
  std::string out;
  FILE* pipe = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  const std::size_t at = out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

}  // namespace

int main() {
  platform::TempDirectory dir;
  SeedPhonebook(kRecords);
  fs::create_directory("prints");

  // Peak memory: the first report to a file, then the first to pdf: (memory
  // the allocator keeps from one job would hide the next one's).
  const long fileKb = RunReport("LPT1.PRN").peakKb;
  const long pdfKb = RunReport("pdf:prints").peakKb;

  // The report's text and its raw printer bytes, for the reference and the
  // renderer alone.
  RunReport("text:report.txt");
  RunReport("printed.prn");
  const std::string printed = ReadWholeFile("printed.prn");
  const std::string reference =
      "enscript -q -B -M Letter -f Courier7 -p - report.txt | ps2pdf - reference.pdf";

  std::vector<double> fileTimes, pdfTimes, referenceTimes, renderTimes, shownTimes, hiddenTimes;
  for (int i = 0; i < kRuns; ++i) {
    fs::remove("LPT1.PRN");
    const ReportRun file = RunReport("LPT1.PRN");
    fileTimes.push_back(file.seconds);
    fs::remove_all("prints");
    fs::create_directory("prints");
    const ReportRun pdf = RunReport("pdf:prints");
    pdfTimes.push_back(pdf.seconds);
    const Clock::time_point start = Clock::now();
    if (std::system(reference.c_str()) != 0) std::fprintf(stderr, "reference failed\n");
    referenceTimes.push_back(Seconds(Clock::now() - start));
    renderTimes.push_back(RenderOnly(printed));
    shownTimes.push_back(Walk(true));
    hiddenTimes.push_back(Walk(false));
  }
  std::string pdfName;
  for (const auto& entry : fs::directory_iterator("prints")) pdfName = entry.path().string();
  const double pdfSeconds = Median(pdfTimes);
  const double referenceSeconds = Median(referenceTimes);
  const double drawing = std::max(0.0, Median(shownTimes) - Median(hiddenTimes));
  const double rendering = Median(renderTimes);

  std::printf(
      "pdf_print_bench: all-names summary of %d names, %d pages (reference %d pages), "
      "%zu PDF bytes\n",
      kRecords, PageCount(pdfName), PageCount("reference.pdf"),
      static_cast<std::size_t>(fs::file_size(pdfName)));
  std::printf(
      "report to pdf: %.3f s, enscript | ps2pdf of its text %.3f s, ratio %.3f "
      "(goal <= 1)\n",
      pdfSeconds, referenceSeconds, pdfSeconds / referenceSeconds);
  std::printf("the same report to a file: %.3f s\n", Median(fileTimes));
  std::printf("peak memory: file %ld kB, pdf %ld kB, growth %.2f MB (goal < 20 MB)\n", fileKb,
              pdfKb, (pdfKb - fileKb) / 1024.0);
  std::printf("drawing the form: %.3f s of %.3f s, share %.1f %% (goal < 20 %%)\n", drawing,
              pdfSeconds, 100.0 * drawing / pdfSeconds);
  std::printf("laying out and drawing the pages: %.3f s of %.3f s, share %.1f %%\n", rendering,
              pdfSeconds, 100.0 * rendering / pdfSeconds);
  return 0;
}
