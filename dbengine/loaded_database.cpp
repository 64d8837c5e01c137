#include "dbengine/loaded_database.h"

namespace koru::dbengine {

void NoteRecordCounts(const RecordFile& file) {
  if (&file != &Loaded.DataFile) return;
  Loaded.RecordsInUse = file.handle.fd >= 0 ? UsedRecords(file) : 0;
}

}  // namespace koru::dbengine
