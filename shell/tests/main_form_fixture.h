#pragma once

// A main form over a copy of the sample site, for the tests that run the whole form in process:
// the site copied for the lane, the log writer, the GUI-thread calls, no host unless a test binds
// one, and optionally the program-wide web control server of the test's own.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdint>
#include <memory>
#include <string>

#include "event_pump.h"
#include "log_file.h"
#include "log_files.h"
#include "main_form.h"
#include "net_utils.h"
#include "paths.h"
#include "pelk_types.h"
#include "qt_test_dispatcher.h"
#include "quarn_sdk_binding.h"
#include "sample_site.h"
#include "settings_loader.h"
#include "temp_folder.h"
#include "web_client.h"
#include "web_server.h"

namespace pelk_test {

class TMainFormFixture : public testing::Test {
  protected:
    TMainFormFixture() {
        CopySampleSiteForLane(FSite, 5);
        SetProgramFolder(FSite.Folder());
    }
    ~TMainFormFixture() override {
        FForm.reset();
        // Calls the form queued before it went are dropped while shutdown holds.
        QCoreApplication::processEvents();
        SetBannersFolder("graphics\\banners\\");
        SetShareRoot("/mnt");
    }

    TMainForm& CreateForm(TQuarnSDKBinding& host) {
        FForm = std::make_unique<TMainForm>(host);
        return *FForm;
    }

    // Every line logged so far; stops the log writer.
    std::string Log(const char* prefix) {
        FLog.reset();
        return ReadLogCategory(FSite, prefix);
    }

    TTempFolder FSite;
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    TQtTestDispatcher FDispatcher;
    TScopedGuiDispatcher FDispatcherScope{FDispatcher};
    TQuarnSDKBinding FNoHost{FSite / "libQuarnSDK.so"};
    std::unique_ptr<TMainForm> FForm;
};

// The form with a program-wide web server of the test's own, on a port of the system's choice
// unless the settings name one.
class TMainFormWebFixture : public TMainFormFixture {
  protected:
    TMainFormWebFixture() { SetWebUiHttpServer(FServer.get()); }
    ~TMainFormWebFixture() override {
        FForm.reset();
        SetWebUiHttpServer(nullptr);
    }

    void SetHttp(const std::string& active, int port) {
        SetIniValue(FSite / "plq.ini", "HTTP", "Active", active);
        SetIniValue(FSite / "plq.ini", "HTTP", "Port", std::to_string(port));
    }
    std::uint16_t Port() const { return static_cast<std::uint16_t>(FServer->BoundPort()); }
    // The answer of a route that hands work to the GUI thread, which this thread runs.
    std::string RouteAnswer(const char* target) {
        return WhilePumping(
            [port = Port(), target] { return HttpRequest(port, "GET", target).Body; });
    }

    std::unique_ptr<TWebUiHttpServer> FServer = std::make_unique<TWebUiHttpServer>(0);
};

}  // namespace pelk_test
