// The names a database goes by on the command line.
//
// Each of the seven databases can be named by a short word (accounts,
// ledger, home, insurance, phonebook, records, vehicle) or by the base name
// of its files (KORUACCT ... KORUVEH), in any mix of capitals and small
// letters. This module turns such a name into the database's number.
#pragma once

#include <string>
#include <string_view>

namespace koru::exchange {

// The number 1-7 of the database named `name`, or 0 when no database has that
// name.
int DatabaseNumberOf(std::string_view name);

// The short word of database 1-7 ("accounts" ... "vehicle"); empty for others.
std::string DatabaseShortName(int database);

// The list of accepted names for a usage message: "accounts, ledger, ...".
std::string DatabaseNameList();

}  // namespace koru::exchange
