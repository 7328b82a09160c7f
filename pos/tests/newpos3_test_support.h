#pragma once

// What the NewPOS 3 listener tests share: the real messaging layer's binding and messages built
// in memory as the layer hands them to the handler.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "npre_abi.h"
#include "npre_binding.h"

namespace pelk_test {

// The layer built with the project, bound once for the test program.
inline TNpreBinding& RealNpreBinding() {
    static TNpreBinding binding(NPRE_LIBRARY);
    return binding;
}

// A request record as the layer builds it: the payload followed by one zero byte.
class TNpreTestMessage {
  public:
    TNpreTestMessage(std::u16string_view resource, std::uint16_t command, std::string payload,
                     std::int32_t parameters = 0)
        : FPayload(std::move(payload) + '\0') {
        std::copy_n(resource.begin(), std::min<std::size_t>(resource.size(), NPRE_RESOURCE_LENGTH),
                    Record.Msg_Resource);
        Record.Msg_Command = command;
        Record.Msg_Parameters = parameters;
        Record.Msg_PayloadLength = static_cast<std::uint32_t>(FPayload.size() - 1);
        Record.Msg_pPayload = FPayload.c_str();
    }
    TNpreTestMessage(const TNpreTestMessage&) = delete;
    TNpreTestMessage& operator=(const TNpreTestMessage&) = delete;

  private:
    const std::string FPayload;

  public:
    NpreMsgRecord Record{};
};

}  // namespace pelk_test
