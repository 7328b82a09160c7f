#pragma once

// Controller tests with web modules: shell-script modules written into the program folder,
// the blocking form run from another thread while the test's (GUI) thread pumps, and the
// current folder moved to the program folder, where a run reads "allchoices.json".

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "controller_fixture.h"
#include "event_pump.h"
#include "web_browser_object.h"
#include "web_module_runner.h"

namespace controller_test {

class WebModuleTest : public ControllerTest {
  protected:
    using Lines = std::vector<std::string>;

    WebModuleTest() : FPreviousFolder(std::filesystem::current_path()) {
        std::filesystem::current_path(FRoot.Path());
    }
    ~WebModuleTest() override { std::filesystem::current_path(FPreviousFolder); }

    // An executable script in the program folder's "mods/".
    std::string WriteModule(std::string_view name, std::string_view body) {
        const std::string path =
            FRoot.WriteFile("mods/" + std::string(name), "#!/bin/sh\n" + std::string(body) + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    // The blocking form from another thread while this (GUI) thread pumps.
    bool RunBlocking(const Lines& settings, TPageType pageType, bool check) {
        return pelk_test::WhilePumping(
            [&] { return Container().WebModuleRunner().RunAndWait(settings, pageType, check); });
    }

    TZUVWebBrowserObject& Browser(std::size_t index) {
        return *Container().WebBrowserObjects.at(index);
    }

  private:
    const std::filesystem::path FPreviousFolder;
};

}  // namespace controller_test
