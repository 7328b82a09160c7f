#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "sim_order.h"

// The long-running mode of the simulator: lanes of registers of every kind, each playing one
// order after the other, line by line, to its total and its end or its cancel.

enum class TSoakKind { Newpos6, Newpos6Extended, Generic, Micros, Command, Newpos3 };

// One register (or the program beside the lane, for the command channel) that the soak drives.
struct TSoakLane {
    TSoakKind Kind = TSoakKind::Newpos6;
    // The display's port (NewPOS 3: the multicast group's port).
    std::uint16_t Port = 0;
    // NewPOS 3: the resource and command of the display's adapter.
    std::string Resource;
    std::uint16_t Command = 0;
};

// "newpos6:PORT", "newpos6x:PORT" (the extended framing), "generic:PORT", "micros:PORT", "command:PORT" or
// "newpos3:RESOURCE:COMMAND[:PORT]"; throws std::invalid_argument for anything else.
TSoakLane ParseSoakLane(std::string_view text);
std::string SoakKindName(TSoakKind kind);

enum class TSoakStep { Line, Total, End, Cancel };

struct TSoakMessage {
    TSimOrder Order;
    TSoakStep Step = TSoakStep::Line;
};

// The orders of one register: each grows by one line per message up to its size (1 to 8 lines
// drawn from the sample catalogue, some with grills or sides), then goes to its total and ends,
// or, one order in five, is cancelled after its lines; the next order has the next number.
class TSoakOrderCycle {
  public:
    TSoakOrderCycle(std::uint32_t seed, std::int32_t registerNumber);
    TSoakMessage Next();
    // The last message ended or cancelled its order (also before the first).
    bool BetweenOrders() const;

  private:
    void StartOrder();

    std::mt19937 FRandom;
    TSimOrder FOrder;
    std::size_t FSize = 0;
    bool FCancels = false;
    TSoakStep FLastStep = TSoakStep::End;
};

// The order state (NewPOS 3: the event) that the register's kind sends for the step. A MICROS
// register's cancel is a message of its own (TMicrosMessageOptions::Cancel): its state is the
// order's.
std::int32_t SoakStateOf(TSoakKind kind, TSoakStep step);
