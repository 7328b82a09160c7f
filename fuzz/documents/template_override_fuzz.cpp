// A template's local override file as the program load and the minute handler read it: the
// bytes are the site's "data\template_1.xml" (the sample program's template), whose dayparts
// replace the slides and the side-bar images of the daypart in force.

#include "blackout.h"
#include "fuzz_site.h"
#include "program_file.h"
#include "program_templates.h"
#include "sidebar_images.h"
#include "ssv_engine.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzSite& site = TFuzzSite::Instance();
    const TControllerLog log = [](std::string_view, int) {};
    static const TProgramLoad load = ReadProgramFile(site.Folder() + "data/program.xml", log);
    site.Write("data/template_1.xml", AsText(data, size));

    TSSVEngine slides;
    TSidebarList sidebars;
    sidebars.push_back(std::make_unique<TSlideImages>());
    sidebars.back()->Name = "promo";
    TBlackOut blackOut;
    TProgramTemplates templates(slides, sidebars, blackOut, log);
    templates.FXMLTemplates = load.FXMLTemplates;
    templates.FProgramFile = site.Folder() + "data/program.xml";
    templates.ReloadTemplateAndDaypart();
    return 0;
}
