#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controller_fixture.h"
#include "screen_controller.h"
#include "sim_connection.h"

namespace controller_test {

// A screen controller whose program loads one skin and whose POS definition, written under the
// given element, names registers that send their orders over TCP.
class TcpRegistersTest : public ControllerTest {
  protected:
    explicit TcpRegistersTest(std::string_view posElement) : FPOSElement(posElement) {
        FRoot.WriteFile("data/program.xml", R"(<Group>
  <Templates><Template ID="1" isdefault="1"/></Templates>
  <Skins><Skin id="7" isdefault="1"/></Skins>
</Group>)");
        FRoot.WriteFile("skins/skin_7/config.xml", "<Skin/>");
    }

    void WritePOSDefinition(std::string_view registers) {
        FRoot.WriteFile("data/posadaptors.xml",
                        "<POS><" + FPOSElement + ">" + std::string(registers) +
                            R"(<Price Divisor="1000" Decimals="3"/></)" + FPOSElement + "></POS>");
    }

    TZQ_Container& CreateAndLoad() {
        TZQ_Container& container = Create();
        container.LoadProgram(FRoot / "data/program.xml");
        container.setState(plq_SSV);
        return container;
    }

    // Sends the bytes as a register does, on a connection of its own that stays open until
    // done() holds.
    void Send(int port, std::string_view bytes, const std::function<bool()>& done) {
        TSimConnection connection("127.0.0.1", static_cast<std::uint16_t>(port));
        connection.Send(bytes);
        ProcessEventsUntil(done, std::chrono::milliseconds(5000));
    }

    // The next minute handler sees a new day and reloads the program.
    void SkinLoadedYesterday() {
        Container().LastDateSkinChanged = At(10, 0) - std::chrono::days(1);
    }

  private:
    std::string FPOSElement;
};

}  // namespace controller_test
