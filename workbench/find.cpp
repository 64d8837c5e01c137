#include "workbench/find.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/database.h"
#include "dbengine/definition.h"
#include "dbengine/engine.h"
#include "dbengine/field_editor.h"
#include "dbengine/field_types.h"
#include "dbengine/index_file.h"
#include "platform/console.h"
#include "platform/cp437.h"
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

// Partial match of one search text s against values of one field, with
// what does not depend on the value worked out once: how the text is looked
// for, and the shifts of the search through a stored text.
class PartialMatcher {
 public:
  PartialMatcher(const db::FieldDef& field, const PString& text)
      : field_(&field), s_(scr::UpperCaseText(text)) {
    const PString& s = s_;
    if (!HasTextKey(field.Type)) {
      way_ = Way::kDisplayText;
    } else if (s.empty()) {
      way_ = Way::kEvery;
    } else if (field.Type != 'N') {
      way_ = Way::kStoredText;
    } else if (s.find_first_of(" ,") == PString::npos) {
      // A name key holds the words of the name in another order, so a text
      // without blanks and commas lies inside one of its words and must be
      // in the name itself.
      way_ = Way::kStoredTextThenKey;
    } else {
      way_ = Way::kKey;
    }
    // Horspool's shifts: for the character (in capitals) under the window's
    // last place, how far the window may move on without passing a match.
    shift_.fill(s.size());
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      shift_[static_cast<unsigned char>(s[i])] = s.size() - 1 - i;
    }
  }

  // True when s occurs in the value of the field stored at value.
  bool Matches(const std::uint8_t* value) const {
    switch (way_) {
      case Way::kEvery:
        return true;
      case Way::kStoredText:
        return StoredTextContains(value);
      case Way::kStoredTextThenKey:
        return StoredTextContains(value) && KeyContains(value);
      case Way::kKey:
        return KeyContains(value);
      case Way::kDisplayText:
        break;
    }
    return scr::UpperCaseText(db::DisplayText(value, *field_)).find(s_) != PString::npos;
  }

 private:
  enum class Way { kEvery, kStoredText, kStoredTextThenKey, kKey, kDisplayText };

  static std::uint8_t Upper(std::uint8_t c) { return platform::Cp437Upper(c); }

  // True when s occurs in the key form of the value, read in capitals (the
  // key form has only a-z in capitals).
  bool KeyContains(const std::uint8_t* value) const {
    return scr::UpperCaseText(db::BuildKey(value, *field_)).find(s_) != PString::npos;
  }

  // True when s occurs in the text stored at value, read in capitals: the
  // key form of A, E, P and S values is that text in capitals (blank-padded,
  // which a text without trailing blanks cannot reach into).
  bool StoredTextContains(const std::uint8_t* value) const {
    const std::size_t length =
        std::min<std::size_t>(value[0], field_->Size > 0 ? field_->Size - 1 : 0);
    const std::uint8_t* text = value + 1;
    const auto* s = reinterpret_cast<const std::uint8_t*>(s_.data());
    const std::size_t m = s_.size();
    if (m > length) return false;
    for (std::size_t at = 0; at + m <= length;) {
      const std::uint8_t last = Upper(text[at + m - 1]);
      if (last == s[m - 1]) {
        std::size_t i = 0;
        while (i + 1 < m && Upper(text[at + i]) == s[i]) ++i;
        if (i + 1 == m) return true;
      }
      at += shift_[last];
    }
    return false;
  }

  const db::FieldDef* field_;
  PString s_;
  Way way_ = Way::kDisplayText;
  std::array<std::size_t, 256> shift_{};
};

// What one Find compares.
struct Search {
  int field = 0;
  int option = 0;
  PString key;                            // the search key s
  std::optional<PartialMatcher> partial;  // for Partial match, once the key is known
};

// The key file compares keys cut to the field's width; so does the scan.
PString CompareForm(const Search& search, const std::uint8_t* record) {
  const db::FieldDef& field = db::Loaded.FieldList[search.field];
  return db::BuildKey(record + field.Offset, field).substr(0, field.Width);
}

// True when the record image matches the search.
bool MatchesIn(const Search& search, const std::uint8_t* record) {
  if (search.option == kPartialMatch) {
    return search.partial->Matches(record + db::Loaded.FieldList[search.field].Offset);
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

bool RecordMatches(const Search& search) { return MatchesIn(search, db::Loaded.CurrentRecord); }

// Bytes of records read at a time by the scan of the data file.
constexpr std::size_t kScanBytes = 32 * 1024;

// The records that match, found by reading the data file front to back:
// entry n is true for record n. Reading every record in key order jumps
// about the data file; reading it in record order and then walking the key
// file alone, reading only the records that match, gives the same matches
// in the same order far sooner. The records are read a run at a time; a
// field that reaches past the record's end is compared as a single read
// leaves it, in a record buffer whose bytes past the record are zero.
std::vector<bool> MatchingRecords(const Search& search) {
  const std::int32_t count = std::max(0, db::FileLength(db::Loaded.DataFile));
  std::vector<bool> matches(static_cast<std::size_t>(count), false);
  const std::size_t length = std::max<std::size_t>(1, db::Loaded.DataFile.RecordLength);
  const db::FieldDef& field = db::Loaded.FieldList[search.field];
  const bool inside = static_cast<std::size_t>(field.Offset + field.Size) <= length;
  const auto run = static_cast<std::int32_t>(std::max<std::size_t>(1, kScanBytes / length));
  std::vector<std::uint8_t> records(static_cast<std::size_t>(run) * length);
  std::array<std::uint8_t, db::kRecordBufferBytes> single{};
  for (std::int32_t first = 1; first < count; first += run) {
    const std::int32_t taken = std::min(run, count - first);
    db::ReadRecords(db::Loaded.DataFile, first, taken, records.data());
    for (std::int32_t i = 0; i < taken; ++i) {
      const std::uint8_t* record = records.data() + static_cast<std::size_t>(i) * length;
      if (!inside) {
        std::memcpy(single.data(), record, length);
        record = single.data();
      }
      if (db::RecordInUse(record) && MatchesIn(search, record)) {
        matches[static_cast<std::size_t>(first) + static_cast<std::size_t>(i)] = true;
      }
    }
  }
  return matches;
}

// The search's steps in key order: like NextRecord until a record matches,
// with the records passed shown as the terminal is due for a frame. True
// with the match current; false at the end of the key file with the last
// record of the order current, as stepping past the end leaves it.
// unfound: the matching records the steps have not come to yet; when there
// are none, the steps could only pass every entry left, and the end is
// taken at once.
bool NextMatchInKeyOrder(const std::vector<bool>& matches, std::size_t& unfound) {
  if (unfound == 0) {
    LastRecord(false);
    return false;
  }
  db::IndexFile& index = db::Loaded.KeyFiles[db::Loaded.OrderField];
  // A sound key file holds an entry per record; a damaged one ends here too.
  std::int32_t steps = db::FileLength(db::Loaded.DataFile);
  for (;;) {
    std::int32_t n = 0;
    if (!db::NextEntryNumber(index, n) || steps-- <= 0) {
      LastRecord(false);
      return false;
    }
    const bool known = n >= 1 && static_cast<std::size_t>(n) < matches.size();
    if (known && matches[static_cast<std::size_t>(n)]) {
      --unfound;
      GoToRecord(n, false);
      return true;
    }
    if (known && ProgressDue()) {
      GoToRecord(n, false);
      ShowScreen(db::Loaded.CurrentScreen);
      platform::PresentIfDue();
    }
  }
}

// Asks for the search value of field f into value (the field's stored form,
// or a text of the field's width for Partial match). False for Esc.
bool AskSearchValue(int f, int option, std::uint8_t* value) {
  const db::FieldDef& field = db::Loaded.FieldList[f];
  scr::ShowMessage(Settings.NormC, "");
  if (option == kPartialMatch) {
    db::StorePString(value, PString(field.Width, ' '), field.Width);
    return db::PromptForValue(value, "Find ", 'A', 1, kMessageRow, field.Width, 0, Settings.InvC,
                              db::kCaseAsTyped, scr::TextKeys());
  }
  db::GetField(f, value);
  return db::PromptForValue(value, "Find ", field.Type, 1, kMessageRow, field.Width, field.Decimals,
                            Settings.InvC, field.CaseRule, db::AcceptedKeys(field));
}

// The search key of the value asked for.
PString SearchKey(int f, int option, const std::uint8_t* value) {
  const db::FieldDef& field = db::Loaded.FieldList[f];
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
  return PartialMatcher(field, s).Matches(value);
}

PString FieldChoiceLine(int f) {
  const db::FieldDef& field = db::Loaded.FieldList[f];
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
  if (db::Loaded.FieldCount < 1) return 0;
  std::vector<PString> lines;
  for (int f = 1; f <= db::Loaded.FieldCount; ++f) lines.push_back(FieldChoiceLine(f));
  return scr::PickFromGrid("Available Fields", lines);
}

void FindRecord() {
  if (db::Loaded.RecordsInUse <= 0) return;
  Search search;
  search.field = ChooseField();
  if (search.field == 0) return;
  search.option = scr::PickFromList(
      "FIND OPTIONS", {"Equal to", "Greater/equal", "Less than", "Partial match"}, 30, 14);
  if (search.option == 0) return;

  std::array<std::uint8_t, 256> value{};
  if (!AskSearchValue(search.field, search.option, value.data())) return;

  const db::FieldDef& field = db::Loaded.FieldList[search.field];
  const bool keyField = IsKeyField(field);
  const std::uint8_t rememberedOrder = db::Loaded.OrderField;
  std::int32_t comeBack = db::Loaded.CurrentRecordNumber;
  db::Loaded.OrderField = keyField ? static_cast<std::uint8_t>(search.field) : 0;
  search.key = SearchKey(search.field, search.option, value.data());
  if (search.option == kPartialMatch) search.partial.emplace(field, search.key);

  // The first match.
  bool found = false;
  bool more = false;
  if (keyField && (search.option == kEqualTo || search.option == kGreaterEqual)) {
    PString key = search.key;
    std::int32_t n = 0;
    db::IndexFile& index = db::Loaded.KeyFiles[search.field];
    found = search.option == kEqualTo ? db::FindExactKey(index, n, key)
                                      : db::FindKeyAtLeast(index, n, key);
    more = found;
    if (found) db::Loaded.CurrentRecordNumber = n;
  } else {
    FirstRecord(false);
    found = RecordMatches(search);
    more = search.option == kPartialMatch || !keyField || found;
  }

  if (!more) {
    scr::PressAnyKey("No matching records found");
  } else {
    GoToRecord(db::Loaded.CurrentRecordNumber, true);
    if (field.KeyKind == db::kUniqueKey && search.option == kEqualTo) more = false;
  }
  if (found) comeBack = db::Loaded.CurrentRecordNumber;

  std::vector<bool> matches;  // in key order: the records that match, once known
  std::size_t unfound = 0;    // of those, the ones the steps have not come to
  bool matchesKnown = false;
  while (more) {
    if (found) {
      comeBack = db::Loaded.CurrentRecordNumber;
      more = scr::AskYesNo("Match found, continue searching?");
    }
    found = false;
    if (more) {
      scr::ShowMessage(Settings.LowC, "Searching....");
      if (db::Loaded.OrderField != 0 && !matchesKnown) {
        matches = MatchingRecords(search);
        unfound = static_cast<std::size_t>(std::count(matches.begin(), matches.end(), true));
        matchesKnown = true;
      }
      while (!found && more) {
        if (db::Loaded.OrderField != 0) {
          found = NextMatchInKeyOrder(matches, unfound);
          if (found) {
            ShowScreen(db::Loaded.CurrentScreen);
          } else {
            more = false;
            ShowScreen(db::Loaded.CurrentScreen);
            scr::PressAnyKey("No more matches found");
          }
        } else if (NextRecord(false)) {
          found = RecordMatches(search);
          if (found) {
            ShowScreen(db::Loaded.CurrentScreen);
          } else {
            ShowProgress();
          }
        } else {
          more = false;
          ShowScreen(db::Loaded.CurrentScreen);
          scr::PressAnyKey("No more matches found");
        }
      }
    }
  }

  db::Loaded.OrderField = rememberedOrder;
  db::Loaded.CurrentRecordNumber = comeBack;
  GoToRecord(comeBack, true);
}

}  // namespace koru::workbench
