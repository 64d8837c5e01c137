// The names a database goes by on the command line.
//
// The command-line tools name a database by its short name (accounts,
// ledger, home, insurance, phonebook, records, vehicle) or by the base name
// of its files (KORUPHON), in any case. This module turns either into the
// database's number in the catalogue (dbengine/catalogue.h).
#pragma once

#include <string>

namespace koru::exchange {

// The number 1-7 of the database a command-line name stands for; 0 when the
// name is none of them.
int DatabaseNumberOf(const std::string& name);

// The short name of database 1-7 ("accounts" ... "vehicle"); empty for
// others.
std::string ShortDatabaseName(int database);

// The short names in catalogue order, separated by ", ", for messages.
std::string ShortDatabaseNames();

}  // namespace koru::exchange
