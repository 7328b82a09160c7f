#pragma once

#include <cstdint>
#include <string>

#include "pelk_types.h"

// What the name column of the order list says for a line, in the list's language.

// Which name of a line the list shows.
enum TNameField : std::int32_t { nfNameLong = 1, nfNameDesc = 2, nfNameDT = 3 };

// Where the decorations of grills and side items go: before the name for lists aligned left,
// after it for lists aligned right.
enum TAlignMode : std::int32_t { amDecorationsBefore = 1, amDecorationsAfter = 2 };

struct TLineTextSettings {
    TNameField NameField = nfNameLong;
    // Empty: item and modifier texts in "Def", grill texts untranslated.
    std::string Language;
    TAlignMode AlignMode = amDecorationsBefore;
};

// A line that is not a grill: its translated name, the promotion quantity as " 2P", and for a
// side item its quantity right-aligned in two characters, indented by its level.
std::string OrderLineName(const TPelkItem& line, const TLineTextSettings& settings);
// A grill line: its grill text translated, the modifier text of a NewPOS 6 order or the
// promotion quantity of others, and the " > " or " < " mark indented by its level.
std::string GrillLineName(const TPelkItem& line, const TLineTextSettings& settings,
                          TDriverType driverType);
