// Shared pieces of the export and import tests: a working directory with the
// shipped definitions, and the two subcommands run with their standard
// error (and, for import, standard output) captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/export.h"
#include "exchange/import.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace koru::exchange::testing {

// Copies the seven shipped definition files into the current directory.
inline void CopyDefinitions() {
  for (const auto& entry : std::filesystem::directory_iterator(KORU_DEFINITIONS_DIR)) {
    if (entry.path().extension() == ".DBD") {
      std::filesystem::copy_file(entry.path(), entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
  int code = -1;
  std::string out;  // the file written (export) or standard output (import)
  std::string err;
};

// koru export DATABASE --format FORMAT [--order ORDER] -o out.txt
inline RunResult Export(const std::string& database, const std::string& format = "csv",
                        const std::string& order = "") {
  std::filesystem::remove("out.txt");
  ExportOptions options;
  options.database = database;
  options.format = format;
  options.order = order;
  options.output = "out.txt";
  RunResult run;
  ::testing::internal::CaptureStderr();
  run.code = RunExport(options);
  run.err = ::testing::internal::GetCapturedStderr();
  if (std::filesystem::exists("out.txt")) run.out = platform::testing::ReadWholeText("out.txt");
  return run;
}

inline RunResult Import(const std::string& database, const std::string& file, bool skipBad = false,
                        bool dryRun = false, const std::string& format = "") {
  ImportOptions options;
  options.database = database;
  options.file = file;
  options.format = format;
  options.skipBad = skipBad;
  options.dryRun = dryRun;
  RunResult run;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  run.code = RunImport(options);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

// Imports CSV text given inline.
inline RunResult ImportCsv(const std::string& database, const std::string& text,
                           bool skipBad = false, bool dryRun = false) {
  WriteText("in.csv", text);
  return Import(database, "in.csv", skipBad, dryRun);
}

}  // namespace koru::exchange::testing
