// The POS definition as every skin load reads it: the bytes are the site's
// "data\posadaptors.xml", found and read beside the sample skin.

#include "debug_class.h"
#include "fuzz_site.h"
#include "pos_definition.h"
#include "xml_dom_version.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzSite& site = TFuzzSite::Instance();
    static const TXmlDocument skin = [&] {
        TXmlDocument document = MyCoDOMDocument::Create();
        document.Load(site.Folder() + "skins/skin_100/config.xml");
        return document;
    }();
    static TDebugClass debug(1, "ZuvDebug_");

    site.Write("data/posadaptors.xml", AsText(data, size));
    if (const auto definition = LoadPOSDefinition(skin.DocumentElement(), 1, &debug)) {
        definition->LastPrice();
        definition->HasRegisterDescriptor();
    }
    return 0;
}
