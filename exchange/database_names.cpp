#include "exchange/database_names.h"

#include <cctype>

#include "dbengine/catalogue.h"

namespace koru::exchange {
namespace {

// The short words, in database-number order.
constexpr const char* kShortNames[dbengine::kDatabaseCount] = {
    "accounts", "ledger", "home", "insurance", "phonebook", "records", "vehicle"};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int DatabaseNumberOf(std::string_view name) {
  for (const dbengine::CatalogueEntry& entry : dbengine::kCatalogue) {
    if (SameLetters(name, kShortNames[entry.number - 1]) || SameLetters(name, entry.base)) {
      return entry.number;
    }
  }
  return 0;
}

std::string DatabaseShortName(int database) {
  if (!dbengine::IsDatabaseNumber(database)) return "";
  return kShortNames[database - 1];
}

std::string DatabaseNameList() {
  std::string list;
  for (const char* name : kShortNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

}  // namespace koru::exchange
