// The item catalogue as the display loads it at start, at a day change and after a package
// update: the bytes are the site's "data\plqitems.xml".

#include "debug_class.h"
#include "fuzz_site.h"
#include "item_catalogue.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzSite& site = TFuzzSite::Instance();
    static const TDebugClass debug(2, "ZuvDebug_");
    site.Write("data/plqitems.xml", AsText(data, size));
    LoadItemCatalogue(&debug);
    return 0;
}
