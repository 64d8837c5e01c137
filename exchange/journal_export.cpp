#include "exchange/journal_export.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "dbengine/catalogue.h"
#include "dbengine/definition.h"
#include "dbengine/layouts.h"
#include "exchange/exchange_database.h"
#include "exchange/field_text.h"
#include "exchange/record_walk.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "screen/convert.h"
#include "screen/real48.h"

namespace koru::exchange {
namespace {

namespace db = koru::dbengine;
namespace scr = koru::screen;
using A = db::AccountRecord;
using T = db::TransactionRecord;

struct Account {
  std::string name;    // the journal's account name
  std::string number;  // Account#, trimmed
  char type = 'A';
  char side = 'D';
  std::int64_t balanceCents = 0;  // current balance, debits minus credits
};

struct Posting {
  std::string account;  // the journal's account name
  std::int64_t cents = 0;
};

struct Transaction {
  std::string entry, date, reference, description;
  std::vector<Posting> postings;
  bool posted = false;
};

std::int64_t Cents(double x) { return std::llround(x * 100.0); }

std::string AmountText(std::int64_t cents) {
  const bool negative = cents < 0;
  const std::int64_t a = negative ? -cents : cents;
  std::string fraction = std::to_string(a % 100);
  if (fraction.size() < 2) fraction = "0" + fraction;
  return (negative ? "-" : "") + std::to_string(a / 100) + "." + fraction;
}

std::string TextAt(const std::uint8_t* record, int offset, int length) {
  return platform::Cp437ToUtf8(scr::StripTrailing(db::LoadPString(record + offset, length), ' '));
}

// A text with characters the journal would read otherwise replaced.
std::string Cleaned(const std::string& text, bool accountName) {
  std::string out;
  for (char c : text) {
    if (c == ';') c = ',';
    if (accountName && c == ':') c = '-';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // An account name opening with a bracket would be read as a virtual
  // posting, outside the transaction's balance: the brackets around the
  // name are dropped.
  if (accountName && !out.empty() && (out.front() == '(' || out.front() == '[')) {
    const char closing = out.front() == '(' ? ')' : ']';
    out.erase(0, 1);
    if (!out.empty() && out.back() == closing) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) out = "-";
  }
  return out;
}

// The key an account is found by from a transaction line: the title in
// capitals, trailing blanks removed (account lookups ignore case).
std::string TitleKey(const std::string& title) {
  return scr::ChangeCase(scr::StripTrailing(title, ' '), 'U');
}

// YYYY-MM-DD of a real date MM/DD/YYYY; empty for the blank date and any
// other text.
std::string JournalDate(const PString& formDate) {
  if (formDate.size() != 10 ||
      !IsPlainDate(reinterpret_cast<const std::uint8_t*>(formDate.data()))) {
    return "";
  }
  return formDate.substr(6, 4) + "-" + formDate.substr(0, 2) + "-" + formDate.substr(3, 2);
}

char JournalType(char type) {
  switch (type) {
    case 'L':
      return 'L';
    case 'O':
      return 'E';
    case 'R':
      return 'R';
    case 'E':
      return 'X';
    default:
      return 'A';
  }
}

}  // namespace

int JournalOfBooks(std::string* out) {
  assert(InsideRunWithoutScreen());
  out->clear();
  std::vector<Account> accounts;
  std::map<std::string, std::size_t> byTitle;
  switch (OpenForExchange(db::kAccountsDatabase, Missing::kReport)) {
    case OpenResult::kFailed:
      return kExitFailed;
    case OpenResult::kNotCreated:
      ReportError(
          "the database KORUACCT has not been created (KORUACCT.DB not found): no books "
          "to export");
      return kExitDone;
    case OpenResult::kOpen:
      break;
  }
  ForEachRecord(A::kNumberField, [&](const std::uint8_t* record) {
    Account account;
    const std::string title = TextAt(record, A::kTitle, A::kTitleLen);
    account.name = Cleaned(title, true);
    account.number = scr::StripLeading(TextAt(record, A::kNumber, A::kNumberLen), ' ');
    account.type = static_cast<char>(std::toupper(record[A::kType]));
    account.side = static_cast<char>(std::toupper(record[A::kSide]));
    const std::int64_t cb = Cents(scr::LoadReal48(record + A::kCurrBalance));
    account.balanceCents = account.side == 'C' ? -cb : cb;
    byTitle[TitleKey(scr::StripTrailing(db::LoadPString(record + A::kTitle, A::kTitleLen), ' '))] =
        accounts.size();
    accounts.push_back(account);
    return true;
  });
  CloseForExchange();

  std::vector<Transaction> transactions;
  switch (OpenForExchange(db::kLedgerDatabase, Missing::kReport)) {
    case OpenResult::kFailed:
      return kExitFailed;
    case OpenResult::kNotCreated:
      break;
    case OpenResult::kOpen:
      ForEachRecord(T::kEntryField, [&](const std::uint8_t* record) {
        Transaction t;
        t.entry = TextAt(record, T::kEntry, T::kEntryLen);
        t.date = JournalDate(db::LoadPString(record + T::kDate, 10));
        t.reference = Cleaned(TextAt(record, T::kReference, T::kReferenceLen), false);
        t.description = Cleaned(TextAt(record, T::kDescription, T::kDescriptionLen), false);
        t.posted = record[T::kPosted] != 0;
        for (int n = 1; n <= T::kLineCount; ++n) {
          const PString text =
              scr::StripTrailing(db::LoadPString(record + T::LineAccount(n), T::kAccountLen), ' ');
          if (scr::StripLeading(text, ' ').empty()) continue;
          const auto found = byTitle.find(TitleKey(scr::StripLeading(text, ' ')));
          Posting p;
          p.account = found != byTitle.end() ? accounts[found->second].name
                                             : Cleaned(platform::Cp437ToUtf8(text), true);
          p.cents = Cents(scr::LoadReal48(record + T::LineDebit(n))) -
                    Cents(scr::LoadReal48(record + T::LineCredit(n)));
          t.postings.push_back(p);
        }
        transactions.push_back(t);
        return true;
      });
      CloseForExchange();
      break;
  }

  // What each account holds beyond the posted transactions.
  std::map<std::string, std::int64_t> posted;
  std::string firstDate;
  for (const Transaction& t : transactions) {
    if (!t.posted) continue;
    if (!t.date.empty() && (firstDate.empty() || t.date < firstDate)) firstDate = t.date;
    for (const Posting& p : t.postings) posted[p.account] += p.cents;
  }
  if (firstDate.empty()) {
    const platform::DateTime now = platform::Now();
    firstDate = JournalDate(scr::DateToText(now.month, now.day, now.year));
  }

  std::string& j = *out;
  j += "; The books of the accounts and general ledger databases.\n\n";
  for (const Account& a : accounts) {
    j += "account " + a.name + "  ; type: " + JournalType(a.type) +
         (a.number.empty() ? "" : ", number: " + a.number) + "\n";
  }
  j += "\n" + firstDate + " * Opening balances\n";
  std::int64_t openingTotal = 0;
  for (const Account& a : accounts) {
    if (a.side != 'D' && a.side != 'C') continue;
    const std::int64_t opening = a.balanceCents - posted[a.name];
    if (opening == 0) continue;
    openingTotal += opening;
    j += "    " + a.name + "  " + AmountText(opening) + "\n";
  }
  if (openingTotal != 0) {
    // Only books whose trial balance does not balance get here.
    j += "    Opening balances difference  " + AmountText(-openingTotal) + "\n";
  }
  for (const Transaction& t : transactions) {
    j += "\n";
    const std::string lead = t.posted ? "" : "; (not posted) ";
    if (!t.posted) j += "; Not yet posted: the accounts do not hold this transaction.\n";
    j += lead + (t.date.empty() ? firstDate : t.date) + (t.posted ? " *" : "") + " (" + t.entry +
         ") " + (t.reference.empty() ? "" : t.reference + " | ") + t.description +
         (t.date.empty() ? "  ; undated in the ledger" : "") + "\n";
    for (const Posting& p : t.postings) {
      j += (t.posted ? "    " : ";     ") + p.account + "  " + AmountText(p.cents) + "\n";
    }
  }
  return kExitDone;
}

}  // namespace koru::exchange
