#include "exchange/database_names.h"

#include <cctype>

#include "dbengine/catalogue.h"

namespace koru::exchange {
namespace {

// Short names by database number - 1.
constexpr const char* kShortNames[dbengine::kDatabaseCount] = {
    "accounts", "ledger", "home", "insurance", "phonebook", "records", "vehicle"};

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int DatabaseNumberOf(const std::string& name) {
  const std::string lower = Lower(name);
  for (int d = 1; d <= dbengine::kDatabaseCount; ++d) {
    if (lower == kShortNames[d - 1] || lower == Lower(dbengine::CatalogueOf(d).base)) return d;
  }
  return 0;
}

std::string ShortDatabaseName(int database) {
  return dbengine::IsDatabaseNumber(database) ? kShortNames[database - 1] : "";
}

std::string ShortDatabaseNames() {
  std::string names;
  for (const char* name : kShortNames) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace koru::exchange
