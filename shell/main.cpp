// PELK, the lane order display.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "avatar_controller.h"
#include "chromium_sandbox.h"
#include "code_page.h"
#include "heap_retention.h"
#include "ini_file.h"
#include "log_file.h"
#include "main_form.h"
#include "npre_binding.h"
#include "on_scope_exit.h"
#include "paths.h"
#include "pelk_application.h"
#include "quarn_sdk_binding.h"
#include "signal_bridge.h"
#include "single_instance.h"
#include "web_server.h"
#include "xml_dom_version.h"

namespace {

// The program folder as an absolute path, so that it survives the change of working folder.
std::string AbsoluteProgramFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(PelkProgramFolder(), error);
    return error ? PelkProgramFolder() : folder.string();
}

void ChangeToProgramFolder() {
    if (chdir(ProgramFolder().c_str()) != 0) {
        V_LogFile("Errors_", "Cannot change to the program folder " + ProgramFolder() + ": " +
                                 std::strerror(errno));
    }
}

// The main form's life: start-up, the message loop, shutdown. SIGTERM and SIGINT close the
// form like any other way out.
int RunMainForm(TPelkApplication& application) {
    TMainForm form(QuarnSDKBinding());
    const TSignalBridge signalBridge([&form](int) { form.close(); });
    try {
        form.FormCreate();
    } catch (const EQuarnRefused&) {
        return 1;
    } catch (const std::exception& e) {
        ReportUncaughtException(e.what());
        return 1;
    }
    form.show();
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    LimitHeapRetention();
    const THeapPagesReturner heapPagesReturner;
    // The log folder before the log writer, which is created first and goes last.
    SetProgramFolder(AbsoluteProgramFolder());
    TLogWriter logWriter;
    SelectMSXMLVersion(std::vector<std::string>(argv + 1, argv + argc));
    ChangeToProgramFolder();
    NpreBinding();
    const std::string codePage = ReadIniCodePage(ProgramFolder() + "plq.ini");
    if (!codePage.empty())
        SetAnsiEncoding(codePage);

    TSingleInstance instance;
    if (!instance.TryAcquire(SingleInstanceLockFolder()))
        return 0;
    // Before the web control server, whose route reaches it, and freed after it.
    TAvatarController avatarController;
    SetAvatarController(&avatarController);
    const TOnScopeExit forgetAvatarController([] { SetAvatarController(nullptr); });
    // Inactive until the main form starts it from the settings; it outlives the form.
    TWebUiHttpServer webServer(TWebUiHttpServer::DefaultPort);
    RegisterAvatarRoute(webServer, avatarController);
    SetWebUiHttpServer(&webServer);
    const TOnScopeExit forgetWebServer([] { SetWebUiHttpServer(nullptr); });
    // Before the application object: Chromium reads it when the first web view starts.
    DisableChromiumSandboxForRoot(geteuid(),
                                  [](const std::string& line) { V_LogFile("ZuvDebug_", line); });
    TPelkApplication application(argc, argv);
    application.setApplicationDisplayName(QString::fromUtf8(ApplicationTitle));
    return RunMainForm(application);
}
