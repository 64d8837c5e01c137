// Showing progress during long work.
//
// Long loops over the records (a search that examines every record, the
// building of key files, the fixup, the export) show each record they take
// on the form. The terminal is brought up to date at most every ~50 ms, so
// drawing a record that is never presented only slows the work down:
// ShowProgress draws the form only when a frame is due and presents it at
// once, so what the user sees is what drawing every record would show. The
// loops draw their last record in full themselves before they stop and wait
// for the user.
#pragma once

namespace koru::workbench {

// True at most once every 40 ms (and on the first call); the clock is read
// only on every 64th call, so a loop may ask after each record.
bool ProgressDue();

// When a frame is due: shows the form screen on display with CurrentRecord
// (ShowScreen) and brings the terminal up to date.
void ShowProgress();

// Shows form screen s with CurrentRecord when a frame is due, and presents it.
void ShowProgressOn(int s);

}  // namespace koru::workbench
