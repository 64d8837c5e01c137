// The catalogue of the seven databases.
//
// Databases are known by their number 1-7 everywhere: the main menu, the
// DATABASE menu, the record form, the reports, the fixup. This table is the
// one place that says what each number is: its base name (the name of its
// files), the name the lists show, the title of its report headings and how
// many lines one record takes in its reports. Code asks the table instead of
// spelling out numbers or names.
#pragma once

#include "platform/types.h"

namespace koru::dbengine {

constexpr int kDatabaseCount = 7;
constexpr int kAccountsDatabase = 1;
constexpr int kLedgerDatabase = 2;
constexpr int kHomeDatabase = 3;
constexpr int kInsuranceDatabase = 4;
constexpr int kPhonebookDatabase = 5;
constexpr int kRecordsDatabase = 6;
constexpr int kVehicleDatabase = 7;

// Report titles are blank-padded to this width.
constexpr int kReportTitleWidth = 25;

struct CatalogueEntry {
  int number;          // 1-7
  const char* base;    // base name of the files, at most 8 characters
  const char* title;   // the database's name in lists ("Phonebook Database")
  const char* report;  // report-heading title, before padding to 25
  int linesPerRecord;  // lines one record takes in the record reports
};

inline constexpr CatalogueEntry kCatalogue[kDatabaseCount] = {
    {kAccountsDatabase, "KORUACCT", "Account Database", "Accounts Database", 12},
    {kLedgerDatabase, "KORUGL", "General Ledger Database", "General Ledger Database", 12},
    {kHomeDatabase, "KORUHOME", "Home Maintenance Database", "Home Maint. Database", 8},
    {kInsuranceDatabase, "KORUINS", "Insurance Database", "Insurance Database", 5},
    {kPhonebookDatabase, "KORUPHON", "Phonebook Database", "Phonebook Database", 7},
    {kRecordsDatabase, "KORURECS", "Records Database", "Records Database", 1},
    {kVehicleDatabase, "KORUVEH", "Vehicle Maintenance Database", "Vehicle Maint. Database", 8},
};

// True for the numbers 1-7.
constexpr bool IsDatabaseNumber(int database) {
  return database >= 1 && database <= kDatabaseCount;
}

// The entry of database 1-7. REQUIRES: IsDatabaseNumber(database).
const CatalogueEntry& CatalogueOf(int database);

// Base name of database 1-7 ("KORUACCT" ... "KORUVEH"); empty for others.
PString DatabaseBaseName(int database);
// Report-heading title of database 1-7, blank-padded to 25 characters;
// empty for others.
PString DatabaseTitle(int database);
// Lines one record of database 1-7 takes in the record reports; 0 for others.
int LinesPerRecord(int database);

}  // namespace koru::dbengine
