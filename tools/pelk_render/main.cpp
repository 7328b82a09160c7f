// Renders one screen state of a site into a PNG file, without a screen:
//   pelk_render [--site <program folder>] <request.json> <output.png>
// The site's program file chooses the skin, and its template the slides and side-bar pictures
// of the request's time. The request file gives the state and the order data (see
// render_request.h); --site replaces its Site. The site's log lines go to its Debug folder, as
// the display's do, and its POS ports open while the tool runs. It runs no event loop, so the
// display's heartbeat timer never fires: nothing goes out to a heartbeat watcher.
#include <QGuiApplication>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_file.h"
#include "render_request.h"
#include "render_site.h"

namespace {

struct TArguments {
    std::optional<std::string> Site;
    std::string Request;
    std::string Output;
};

std::optional<TArguments> ParseArguments(int argc, char** argv) {
    TArguments arguments;
    std::vector<std::string> files;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--site" && index + 1 < argc) {
            arguments.Site = argv[++index];
        } else if (argument.starts_with("-")) {
            return std::nullopt;
        } else {
            files.emplace_back(argument);
        }
    }
    if (files.size() != 2)
        return std::nullopt;
    arguments.Request = files[0];
    arguments.Output = files[1];
    return arguments;
}

int Render(const TArguments& arguments) {
    TRenderRequest request = LoadRenderRequest(arguments.Request);
    if (arguments.Site)
        request.Site = *arguments.Site;
    if (request.Site.empty()) {
        std::cerr << "pelk_render: no site: give Site in the request or --site\n";
        return 2;
    }
    // The output path is taken before the site becomes the working folder.
    const std::string output = std::filesystem::absolute(arguments.Output).string();
    const TLogWriter log;
    TRenderSite site(request.Site, RenderMoment(request));
    site.Apply(request);
    site.Render();
    if (!site.Canvas().SaveToFile(output, "PNG")) {
        std::cerr << "pelk_render: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts and images need a GUI application, never a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const std::optional<TArguments> arguments = ParseArguments(argc, argv);
    if (!arguments) {
        std::cerr << "Usage: pelk_render [--site <program folder>] <request.json> <output.png>\n";
        return 2;
    }
    try {
        return Render(*arguments);
    } catch (const std::exception& error) {
        std::cerr << "pelk_render: " << error.what() << '\n';
        return 1;
    }
}
