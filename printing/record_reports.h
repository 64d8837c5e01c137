// The report menus of the seven databases and their record summaries.
//
// The Report command of the DATABASE menu opens ReportMenu for the open
// database: a pop-up list of that database's reports. Every database has an
// all-records and a current-record summary, printed by PrintRecordSummary in
// the fixed block layout of that database (RecordBlockTexts) as a wide,
// condensed report. The accounts and general ledger add the accounting
// statements, reached through printing/hooks.h; the phonebook adds the
// envelope and the labels (labels.h).
//
// A summary walks the database with the navigation of the workbench, each
// record shown on the form as it is printed; after an all-records summary
// the last record printed is the current record.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace koru::printing {

// Shows the report menu of database 1-7 (the open database) and runs the
// report chosen; Esc returns without one. Sets ReportPageLength from the
// printer type first. Returns to the database menu afterwards.
void ReportMenu(int database);

// Prints the summary of database 1-7: every record in the current order
// (all) or only the current record. An all-records summary of an empty
// database prints nothing and does not look at the printer.
void PrintRecordSummary(int database, bool all);

// The texts of one record's block in the summary of database 1-7, each sent
// by one PrintString, in order; a block takes LinesPerRecord(database) lines
// on paper. record is a whole record as the data file stores it.
// REQUIRES: record holds the record length of the database.
std::vector<PString> RecordBlockTexts(int database, const std::uint8_t* record);

}  // namespace koru::printing
