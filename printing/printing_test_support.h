// Helpers shared by the printing tests: reading a printed file back once its
// job has ended, and a fixture that starts every test with delivered
// settings, closed printer channels and no KORU_LPT1 / KORU_LPT2 in the
// environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/printer.h"
#include "platform/test_support.h"
#include "printing/print_output.h"
#include "screen/keys.h"
#include "screen/messages.h"
#include "screen/settings.h"

namespace koru::printing {

using ::koru::platform::testing::ReadWholeText;

// A printed file as it stands once the printing job has ended, as it does at
// the program's next key wait: the channels' buffers written out and closed.
inline std::string ReadPrinted(const std::string& name) {
  platform::PrinterCloseAll();
  return ReadWholeText(name);
}

// Text padded with blanks to 80 columns, as a whole screen row reads.
inline std::string ScreenRow(const std::string& text) {
  return text.size() >= 80 ? text.substr(0, 80) : text + std::string(80 - text.size(), ' ');
}

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    platform::PrinterCloseAll();
    platform::SetPrinterBusyPollsForTest(0);
    unsetenv("KORU_LPT1");
    unsetenv("KORU_LPT2");
    screen::Settings = screen::DeliveredSettings();
    screen::Errors.CriticalError = 0;
    screen::Errors.EngineError = 0;
    screen::Errors.LastIOError = 0;
    screen::Clock.TodayText = "03/15/2024";
    platform::ClearIOResult();
    InitReportRules();
    Report.ReportPage = 0;
    Report.ReportLine = 0;
    Report.ReportPageLength = kLaserPageLength;
  }
};

}  // namespace koru::printing
