#pragma once

// One simulated display for tests of the peer messaging: its own copy of the stand-in host
// (so a host of its own on the sharing bus), its own settings file and address.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "quarn_sdk_binding.h"
#include "settings_loader.h"
#include "standin_control.h"
#include "temp_folder.h"
#include "zuv_quarn_tweet.h"

namespace pelk_test {

inline constexpr std::chrono::seconds Patience{5};

// One simulated display: its own copy of the stand-in host (so its own host), settings file
// and address.
class TDisplay {
  public:
    TDisplay(const pelk_test::TTempFolder& folder, const std::string& ip, int id)
        : Ip(ip),
          FLibrary(CopyHost(folder, ip)),
          Host(FLibrary),
          FBinding(FLibrary),
          FSettings(folder.WriteFile(
              ip + "/plq.ini",
              "[QUARN]\nQuarnAppIdentifier=" + std::string(QuarnDisplayAppIdentifier) +
                  "\n[GENERAL]\nZUV_ID=" + std::to_string(id) + "\n")) {
        Host.Reset();
        Host.SetScript({{"EntityIp", ip}});
        FSDK = FBinding.GetSDK();
        FSDK->InitializeApp(QuarnDisplayAppIdentifier, "0", -1, 0);
        Peers = std::make_unique<TZuvQuarnTweet>(*FSDK, FSettings, ip);
        Peers->RegisterCallback();
    }
    ~TDisplay() {
        if (Peers)
            Peers->Stop();
        FBinding.DestroySDK();
        Host.Reset();
    }

    // Starts the communication and waits until its start-up tweet went out.
    void Start() {
        Peers->StartCommunication();
        ASSERT_TRUE(Peers->WaitUntilSent(Patience));
    }
    bool Master() const { return Peers->iAmMaster(); }
    nlohmann::json Listed() const {
        return nlohmann::json::parse(Peers->LocalZUVInstances().dump());
    }
    bool Lists(const std::string& ip, bool isMaster) const {
        for (const nlohmann::json& peer : Listed()) {
            if (peer.at("ip") == ip)
                return peer.at("isMaster") == isMaster;
        }
        return false;
    }

    const std::string Ip;

  private:
    static std::string CopyHost(const pelk_test::TTempFolder& folder, const std::string& ip) {
        const std::string path = folder.MakeFolder(ip) + "/" + QuarnSDKLibraryName;
        std::filesystem::copy_file(QUARN_STANDIN_LIBRARY, path);
        return path;
    }

    const std::string FLibrary;

  public:
    const TStandInControl Host;

  private:
    TQuarnSDKBinding FBinding;
    TSettingsLoader FSettings;
    TQuarnSDK* FSDK = nullptr;

  public:
    std::unique_ptr<TZuvQuarnTweet> Peers;
};

}  // namespace pelk_test
