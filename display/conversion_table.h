#pragma once

#include <cstdint>
#include <vector>

#include "pelk_types.h"
#include "xml_document.h"

// The conversion of POS item codes into display items, built from the item catalogue. These
// values are program-wide and belong to the GUI thread: the catalogue load rebuilds them there
// and the POS adapters read them there, so they carry no lock.

// One entry per catalogue Item, in file order.
extern std::vector<TConversionItem> ConversionTable;
// At least one catalogue Item is a combination (has a BItems child); the order list then
// draws no prices.
extern bool HasBItems;
// Visibility bits (0 to 3) of display items whose catalogue element has no Visibility, and of
// POS items the table does not know: [Settings] DefaultVisibility, any value outside 0 to 3
// giving 0.
extern std::int32_t DefaultVisibility;

// Empties the table, clears HasBItems and reads DefaultVisibility again.
void InitConversionTable();
// Rebuilds the table from the catalogue's document element. The attributes ID, Qty, PromoQty,
// Image, Group and Visibility are read by their exact names (case counts), unlike the rest of
// the catalogue. A combination part takes its data from the first top-level element whose ID
// text equals the part's ID text, whatever that element's name, Modifier elements included; a
// part without ID adds nothing. Names are taken in "RO", then "Def", else the ID text.
void LoadConversionTable(const TXmlNode& DocumentElement);
