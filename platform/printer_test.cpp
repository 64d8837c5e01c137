#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace koru::platform {

using ::koru::platform::testing::ReadWholeText;
namespace {

class Printer : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    PrinterCloseAll();
    unsetenv("KORU_LPT1");
    unsetenv("KORU_LPT2");
    ClearIOResult();
  }
};

TEST_F(Printer, DestinationsFromTheEnvironment) {
  EXPECT_EQ(PrinterDestination(kLpt1), "LPT1.PRN");
  EXPECT_EQ(PrinterDestination(kLpt2), "LPT2.PRN");
  setenv("KORU_LPT1", "", 1);  // empty counts as unset
  EXPECT_EQ(PrinterDestination(kLpt1), "LPT1.PRN");
  setenv("KORU_LPT2", "|lp -d office", 1);
  EXPECT_EQ(PrinterDestination(kLpt2), "|lp -d office");
  EXPECT_EQ(PrinterDestination(kLpt1), "LPT1.PRN");
}

TEST_F(Printer, FilesAreAppendedToAndAlwaysReady) {
  TempDirectory dir;
  {
    std::ofstream old("LPT1.PRN", std::ios::binary);
    old << "old";
  }
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  PrinterState state;
  EXPECT_EQ(PrinterWrite(kLpt1, "new\0x", 5, &state), 5u);
  EXPECT_EQ(state, PrinterState::kReady);
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), "old");  // in the buffer
  EXPECT_EQ(PrinterFlush(kLpt1), PrinterState::kReady);
  EXPECT_EQ(ReadWholeText("LPT1.PRN"), std::string("oldnew\0x", 8));
  EXPECT_TRUE(PrinterWaitNotBusy(kLpt1, 0));
}

TEST_F(Printer, WhatCannotBeOpenedIsNotReady) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);
  struct Case {
    const char* destination;
    int dosCode;  // left by the label device's open
  };
  for (const Case& c : {Case{"NODIR/file", 3}, Case{"folder", 5}}) {
    setenv("KORU_LPT1", c.destination, 1);
    EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady) << c.destination;
    PrinterState state;
    EXPECT_EQ(PrinterWrite(kLpt1, "x", 1, &state), 0u);
    EXPECT_EQ(state, PrinterState::kNotReady);
    EXPECT_FALSE(PrinterDeviceOpen(kLpt1));
    EXPECT_EQ(ClearIOResult(), c.dosCode) << c.destination;
  }
  // A FIFO nobody reads is a printer switched off; once read, it is ready.
  setenv("KORU_LPT1", (dir.path() + "/fifo").c_str(), 1);
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kNotReady);
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(PrinterStatus(kLpt1), PrinterState::kReady);
  EXPECT_TRUE(PrinterDeviceWrite(kLpt1, "label\r\n", 7));
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "label\r\n");
  PrinterCloseAll();
  close(reader);
}

TEST_F(Printer, APipeEndsAtTheNextKeyWaitUnlessHeld) {
  TempDirectory dir;
  setenv("KORU_LPT2", "|cat > piped.txt", 1);
  HeadlessSession s;
  PrinterState state;
  ASSERT_EQ(PrinterWrite(kLpt2, "one", 3, &state), 3u);
  HoldPrinterChannels();
  internal::PrinterIdle();  // held: the command goes on
  ReleasePrinterChannels();
  ASSERT_EQ(PrinterWrite(kLpt2, "two", 3, &state), 3u);
  internal::PrinterIdle();  // its input ends and it is waited for
  EXPECT_EQ(ReadWholeText("piped.txt"), "onetwo");
}

}  // namespace
}  // namespace koru::platform
