#pragma once

class TDebugClass;

// Loads data/plqitems.xml from the program folder and rebuilds from it the translation lists
// (item_translation.h) and the conversion table (conversion_table.h). Run on the GUI thread at
// start, at a day change and after a package update. When the file is missing or not
// well-formed, MyDebug (when given) logs it at level 2, lists and table stay empty and the
// result is false.
bool LoadItemCatalogue(const TDebugClass* MyDebug);
