#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "temp_folder.h"
#include "web_client.h"
#include "web_server.h"

namespace pelk_test {

// A server over a temporary program folder ("program/" inside the test's folder, so that the
// test can put files above it), on a port of the system's choice, with the log of its own.
class WebServerTest : public testing::Test {
  protected:
    WebServerTest() {
        SetProgramFolder(FProgramFolder);
        FServer = std::make_unique<TWebUiHttpServer>(0);
    }
    ~WebServerTest() override {
        FServer.reset();
        SetProgramFolder(ExecutableFolder());
    }

    void Activate(int verbosity = 1) {
        FServer->SetVerbose(verbosity);
        FServer->SetActive(true);
        ASSERT_TRUE(FServer->Active());
    }
    std::uint16_t Port() const { return static_cast<std::uint16_t>(FServer->BoundPort()); }

    // Writes a file below the program folder.
    std::string WriteProgramFile(std::string_view relative, std::string_view content) const {
        return FTemp.WriteFile("program/" + std::string(relative), content);
    }

    THttpReply Get(std::string_view target) { return HttpRequest(Port(), "GET", target); }

    // The texts of the category's lines so far; stops the log writer.
    std::vector<std::string> LogTexts(std::string_view category) {
        FLog.reset();
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(LogPath(), error)) {
            if (entry.path().filename().string().starts_with(category))
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> texts;
        for (const auto& file : files) {
            for (std::string& text : LogLineTexts(file))
                texts.push_back(std::move(text));
        }
        return texts;
    }

    TTempFolder FTemp;
    const std::string FProgramFolder = FTemp.MakeFolder("program") + "/";
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    std::unique_ptr<TWebUiHttpServer> FServer;
};

}  // namespace pelk_test
