#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml_document.h"

// Which registers and POD types this display serves, from "pnlref.xml" beside the program. The
// values are filled once while the screen controller is built, on the GUI thread, before any
// POS listener opens; afterwards they are only read.

// One enabled register: ID 0 matches any register, an empty Ip any address.
struct RRegisterFilter {
    std::int32_t ID = 0;
    std::string Ip;

    bool operator==(const RRegisterFilter&) const = default;
};

// Enabled registers in file order; empty means every register is enabled.
extern std::vector<RRegisterFilter> RegisterFilters;
// POD types whose orders are dropped, in file order, duplicates kept.
extern std::vector<std::int32_t> DisabledPODTypeIDs;
// The file's version; 1 when the file is missing or cannot be read.
extern int PnlRefVersion;
// The display type, 1 or 2. The caller sets it to 1 before loading; it keeps its value when
// the file or the display's element is missing.
extern int ZUVType;
// The loaded file, kept for the skin loading; null when the file is missing or unreadable.
extern TXmlDocument PnlRefDocument;
// The printer element selected for this display (version 2 and above); null otherwise.
extern TXmlNode PnlRefPrinter;

// Empties the register and POD-type lists; the document, printer, version and type stay.
void ClearRegisterFilters();
// Reads "pnlref.xml" of the program folder for the display numbered ZuvId and appends its
// lists; returns the number of register entries added.
int LoadRegisterFilters(std::int32_t ZuvId);
void AddRegisterFilter(std::int32_t ID, std::string_view Ip);
// True when no filter exists or one matches the register number and the sender's address
// (compared exactly).
bool IsRegisterEnabled(std::int32_t ID, std::string_view Ip);
bool IsPODTypeDisabled(std::int32_t PODType);
