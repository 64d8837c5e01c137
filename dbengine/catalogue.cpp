/*
 * Answers lookups in the fixed database table by number: CatalogueOf asserts that the number is
 * valid, while the other lookups return an empty string or 0 for one outside 1-7.
 */
#include "dbengine/catalogue.h"

#include <cassert>

namespace koru::dbengine {

// CatalogueOf takes database n from index n - 1, so a row out of order must stop the build.
static_assert(
    [] {
      for (int i = 0; i < kDatabaseCount; ++i) {
        if (kCatalogue[i].number != i + 1) return false;
      }
      return true;
    }(),
    "the catalogue is in database-number order");

const CatalogueEntry& CatalogueOf(int database) {
  assert(IsDatabaseNumber(database));
  return kCatalogue[database - 1];
}

PString DatabaseBaseName(int database) {
  if (!IsDatabaseNumber(database)) return PString();
  return CatalogueOf(database).base;
}

PString DatabaseTitle(int database) {
  if (!IsDatabaseNumber(database)) return PString();
  PString title = CatalogueOf(database).report;
  title.resize(kReportTitleWidth, ' ');
  return title;
}

int LinesPerRecord(int database) {
  return IsDatabaseNumber(database) ? CatalogueOf(database).linesPerRecord : 0;
}

}  // namespace koru::dbengine
