#include "workbench/find.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "platform/console.h"
#include "screen/convert.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/messages.h"
#include "screen/settings.h"
#include "workbench/database_menu.h"
#include "workbench/progress.h"

namespace koru::workbench {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using scr::Settings;

namespace {

constexpr int kMessageRow = 24;

// The find options, as PickFromList numbers them.
enum FindOption { kEqualTo = 1, kGreaterEqual, kLessThan, kPartialMatch };

bool IsKeyField(const db::FieldDef& field) { return field.KeyKind != db::kNotKey; }

// Types whose key form is their text in capitals (or the name key): a
// partial text typed for them is turned into a key the way the field's own
// values are. For the others (numbers, dates, times, single characters) the
// key form is not what the user reads, so a partial text is looked for in
// the field's display text instead.
bool HasTextKey(char type) {
  return type == 'A' || type == 'E' || type == 'N' || type == 'P' || type == 'S';
}

// What one Find compares.
struct Search {
  int field = 0;
  int option = 0;
  PString key;  // the search key s
};

// The key file compares keys cut to the field's width; so does the scan.
PString CompareForm(const Search& search, const std::uint8_t* record) {
  const db::FieldDef& field = db::FieldList[search.field];
  return db::BuildKey(record + field.Offset, field).substr(0, field.Width);
}

// True when s (in capitals) occurs in the text stored at value, read in
// capitals: the key form of A, E, P and S values is that text in capitals
// (blank-padded, which a text without trailing blanks cannot reach into).
bool StoredTextContains(const std::uint8_t* value, const db::FieldDef& field, const PString& s) {
  const std::size_t length = std::min<std::size_t>(value[0], field.Size > 0 ? field.Size - 1 : 0);
  const char* text = reinterpret_cast<const char*>(value + 1);
  if (s.size() > length) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t at = 0; at + s.size() <= length; ++at) {
    std::size_t i = 0;
    while (i < s.size() && upper(text[at + i]) == s[i]) ++i;
    if (i == s.size()) return true;
  }
  return false;
}

// Partial match without building the key where the stored text decides:
// 1 match, 0 no match, -1 the key form must be built. A name key holds the
// words of the name in another order, so a text without blanks and commas
// lies inside one of its words and must be in the name itself.
int QuickPartialMatch(const std::uint8_t* value, const db::FieldDef& field, const PString& s) {
  if (!HasTextKey(field.Type)) return -1;
  if (s.empty()) return 1;
  if (field.Type != 'N') return StoredTextContains(value, field, s) ? 1 : 0;
  if (s.find_first_of(" ,") != PString::npos) return -1;
  return StoredTextContains(value, field, s) ? -1 : 0;
}

// True when the record image matches the search.
bool MatchesIn(const Search& search, const std::uint8_t* record) {
  if (search.option == kPartialMatch) {
    const db::FieldDef& field = db::FieldList[search.field];
    return PartialMatchFound(record + field.Offset, field, search.key);
  }
  const PString k = CompareForm(search, record);
  switch (search.option) {
    case kEqualTo:
      return k == search.key;
    case kGreaterEqual:
      return k >= search.key;
    default:
      return k < search.key;
  }
}

bool RecordMatches(const Search& search) { return MatchesIn(search, db::CurrentRecord); }

bool InUse(const std::uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

// The records that match, found by reading the data file front to back:
// entry n is true for record n. Reading every record in key order jumps
// about the data file; reading it in record order and then walking the key
// file alone, reading only the records that match, gives the same matches
// in the same order far sooner.
std::vector<bool> MatchingRecords(const Search& search) {
  const std::int32_t count = std::max(0, db::FileLength(db::DataFile));
  std::vector<bool> matches(static_cast<std::size_t>(count), false);
  std::array<std::uint8_t, db::kRecordBufferBytes> record{};
  for (std::int32_t n = 1; n < count; ++n) {
    db::ReadRecord(db::DataFile, n, record.data());
    if (InUse(record.data()) && MatchesIn(search, record.data())) {
      matches[static_cast<std::size_t>(n)] = true;
    }
  }
  return matches;
}

// The search's steps in key order: like NextRecord until a record matches,
// with the records passed shown as the terminal is due for a frame. True
// with the match current; false at the end of the key file with the last
// record of the order current, as stepping past the end leaves it.
bool NextMatchInKeyOrder(const std::vector<bool>& matches) {
  db::IndexFile& index = db::KeyFiles[db::OrderField];
  // A sound key file holds an entry per record; a damaged one ends here too.
  std::int32_t steps = db::FileLength(db::DataFile);
  PString key;  // kept across the steps: its storage is reused
  for (;;) {
    std::int32_t n = 0;
    db::NextEntry(index, n, key);
    if (!db::EngineOK || steps-- <= 0) {
      LastRecord(false);
      return false;
    }
    const bool known = n >= 1 && static_cast<std::size_t>(n) < matches.size();
    if (known && matches[static_cast<std::size_t>(n)]) {
      GoToRecord(n, false);
      return true;
    }
    if (known && ProgressDue()) {
      GoToRecord(n, false);
      ShowScreen(db::CurrentScreen);
      platform::PresentIfDue();
    }
  }
}

// Asks for the search value of field f into value (the field's stored form,
// or a text of the field's width for Partial match). False for Esc.
bool AskSearchValue(int f, int option, std::uint8_t* value) {
  const db::FieldDef& field = db::FieldList[f];
  scr::ShowMessage(Settings.NormC, "");
  if (option == kPartialMatch) {
    db::StorePString(value, PString(field.Width, ' '), field.Width);
    return db::PromptForValue(value, "Find ", 'A', 1, kMessageRow, field.Width, 0, Settings.InvC,
                              db::kCaseAsTyped, scr::KeyRange(32, 126));
  }
  db::GetField(f, value);
  return db::PromptForValue(value, "Find ", field.Type, 1, kMessageRow, field.Width, field.Decimals,
                            Settings.InvC, field.CaseRule, db::AcceptedKeys(field));
}

// The search key of the value asked for.
PString SearchKey(int f, int option, const std::uint8_t* value) {
  const db::FieldDef& field = db::FieldList[f];
  if (option != kPartialMatch) return db::BuildKey(value, field).substr(0, field.Width);
  PString text;
  if (HasTextKey(field.Type)) {
    // The typed text keyed as the field's own values are (a name last word
    // first, in capitals); a value buffer of the field's width holds it.
    std::array<std::uint8_t, 256> typed{};
    db::StorePString(typed.data(), db::LoadPString(value, field.Width), field.Width);
    text = db::BuildKey(typed.data(), field);
  } else {
    text = scr::ChangeCase(db::LoadPString(value, field.Width), 'U');
  }
  return scr::StripTrailing(scr::StripLeading(text, ' '), ' ');
}

}  // namespace

bool PartialMatchFound(const std::uint8_t* value, const db::FieldDef& field, const PString& s) {
  const int quick = QuickPartialMatch(value, field, s);
  if (quick >= 0) return quick == 1;
  const PString k = HasTextKey(field.Type) ? db::BuildKey(value, field)
                                           : scr::ChangeCase(db::DisplayText(value, field), 'U');
  return k.find(s) != PString::npos;
}

PString FieldChoiceLine(int f) {
  const db::FieldDef& field = db::FieldList[f];
  const PString number = std::to_string(f);
  PString line;
  if (field.KeyKind == db::kUniqueKey) {
    line = "K" + scr::PadLeft(number, ' ', 3);
  } else if (field.KeyKind == db::kDuplicateKey) {
    line = "k" + scr::PadLeft(number, ' ', 3);
  } else {
    line = scr::PadLeft(number, ' ', 4);
  }
  line += " " + db::FieldName(field);
  return line.substr(0, 15);
}

int ChooseField() {
  if (db::FieldCount < 1) return 0;
  for (int f = 1; f <= db::FieldCount; ++f) scr::GridItems[f] = FieldChoiceLine(f);
  return scr::PickFromGrid("Available Fields", db::FieldCount);
}

void FindRecord() {
  if (RecordsInUse <= 0) return;
  Search search;
  search.field = ChooseField();
  if (search.field == 0) return;
  scr::OptionTitle = "FIND OPTIONS";
  scr::OptionItems[kEqualTo] = "Equal to";
  scr::OptionItems[kGreaterEqual] = "Greater/equal";
  scr::OptionItems[kLessThan] = "Less than";
  scr::OptionItems[kPartialMatch] = "Partial match";
  search.option = scr::PickFromList(30, 14, 4, 1);
  if (search.option == 0) return;

  std::array<std::uint8_t, 256> value{};
  if (!AskSearchValue(search.field, search.option, value.data())) return;

  const db::FieldDef& field = db::FieldList[search.field];
  const bool keyField = IsKeyField(field);
  const std::uint8_t rememberedOrder = db::OrderField;
  std::int32_t comeBack = db::CurrentRecordNumber;
  db::OrderField = keyField ? static_cast<std::uint8_t>(search.field) : 0;
  search.key = SearchKey(search.field, search.option, value.data());

  // The first match.
  bool found = false;
  bool more = false;
  if (keyField && (search.option == kEqualTo || search.option == kGreaterEqual)) {
    PString key = search.key;
    std::int32_t n = 0;
    if (search.option == kEqualTo) {
      db::FindExactKey(db::KeyFiles[search.field], n, key);
    } else {
      db::FindKeyAtLeast(db::KeyFiles[search.field], n, key);
    }
    found = db::EngineOK;
    more = found;
    if (found) db::CurrentRecordNumber = n;
  } else {
    FirstRecord(false);
    found = RecordMatches(search);
    more = search.option == kPartialMatch || !keyField || found;
  }

  if (!more) {
    scr::PressAnyKey("No matching records found");
  } else {
    GoToRecord(db::CurrentRecordNumber, true);
    if (field.KeyKind == db::kUniqueKey && search.option == kEqualTo) more = false;
  }
  if (found) comeBack = db::CurrentRecordNumber;

  std::vector<bool> matches;  // in key order: the records that match, once known
  bool matchesKnown = false;
  while (more) {
    if (found) {
      comeBack = db::CurrentRecordNumber;
      more = scr::AskYesNo("Match found, continue searching?");
    }
    found = false;
    if (more) {
      scr::ShowMessage(Settings.LowC, "Searching....");
      if (db::OrderField != 0 && !matchesKnown) {
        matches = MatchingRecords(search);
        matchesKnown = true;
      }
      while (!found && more) {
        if (db::OrderField != 0) {
          found = NextMatchInKeyOrder(matches);
          if (found) {
            ShowScreen(db::CurrentScreen);
          } else {
            more = false;
            ShowScreen(db::CurrentScreen);
            scr::PressAnyKey("No more matches found");
          }
        } else if (NextRecord(false)) {
          found = RecordMatches(search);
          if (found) {
            ShowScreen(db::CurrentScreen);
          } else {
            ShowProgress();
          }
        } else {
          more = false;
          ShowScreen(db::CurrentScreen);
          scr::PressAnyKey("No more matches found");
        }
      }
    }
  }

  db::OrderField = rememberedOrder;
  db::CurrentRecordNumber = comeBack;
  GoToRecord(comeBack, true);
}

}  // namespace koru::workbench
