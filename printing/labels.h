// Mailing labels and envelopes.
//
// An address is five lines of up to 30 characters (LabelLines). It is
// printed either as a label of six lines on the label port (PrintLabel of
// print_output.h) or as an envelope on a laser printer through the report
// printer (PrintEnvelope), with the return address of the settings in the
// upper left corner. Addresses come from the phonebook (the current name or
// every name, from the NAME LIST REPORTS menu) or from the GENERIC LABEL
// PRINTER screen of the main menu's Labels item, where the user types the
// five lines.
//
// The envelope is PCL: reset, landscape, manual feed of a No. 10 envelope
// and 17 characters per inch; the return address; back to 10 characters per
// inch; the address indented 35 columns; reset, which ejects the envelope.
#pragma once

#include <cstdint>

#include "printing/print_output.h"

namespace koru::printing {

// The text the envelope refuses with on a printer that is not a laser.
extern const PString
    kLaserOnlyMessage;  // "Envelope print only works for laser printer (see Setup)"

// The five lines of the phonebook record: name, address lines 1 and 2,
// "city, state" (the city without its trailing blanks), and 20 blanks + zip;
// lines 4 and 5 padded to 30, every line cut to 30.
// REQUIRES: record holds a whole phonebook record.
LabelLines LabelLinesOf(const std::uint8_t* record);

// Prints one envelope. False, after the laser-printer message when DefPrt is
// not 2 (nothing sent), when the printer was not ready, or when printing was
// cancelled.
bool PrintEnvelope(const LabelLines& lines);

// "Envelope Address": the envelope of the current phonebook record.
void EnvelopeForCurrentName();

// "Label Address": the LABEL OPTIONS list; All Names prints a label for
// every name in the current order (each shown on the form; the last stays
// current), Current Name one label. Esc prints nothing.
void LabelOptions();

// The main menu's Labels item: five lines typed freely in a window, F3
// prints them as an envelope, F4 as a label, Esc ends and puts the screen
// back. Borrows the engine's field table and record buffer (no database may
// be open) and leaves them changed.
void GenericLabelPrinter();

}  // namespace koru::printing
