/*
 * Sets up what every fuzz target shares for the whole run: a temporary copy of the sample site,
 * made the program folder and PELK_HOME, and a Qt core application whose pending events can be
 * flushed between inputs.
 */
#include "fuzz_support.h"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

#include "paths.h"
#include "sample_site.h"
#include "temp_folder.h"

namespace pelk_fuzz {

const std::string& SampleProgramFolder() {
    static const pelk_test::TTempFolder folder;
    static const std::string programFolder = [] {
        const std::string path = pelk_test::CopySampleSite(folder, false);
        ::setenv("PELK_HOME", path.c_str(), 1);
        SetProgramFolder(path);
        return path;
    }();
    return programFolder;
}

void EnsureCoreApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "pelk_fuzz";
    static char* argv[] = {name, nullptr};
    static const auto application = std::make_unique<QCoreApplication>(argc, argv);
}

void ProcessPendingEvents() {
    // Deferred deletes are sent first, since processEvents outside a running event loop does not
    // carry them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace pelk_fuzz
