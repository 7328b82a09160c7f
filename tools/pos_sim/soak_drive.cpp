/*
 * Builds each soak register's traffic from lane texts and a seeded order cycle. TSoakOrderCycle
 * grows one order a line per message from an eight-item catalogue with a seeded std::mt19937, so
 * the same seed replays the same orders. Once an order has its drawn size, it goes to its total
 * and end, or straight to its cancel, and the next call starts the next numbered order.
 * SoakStateOf turns each step into the state or event that the lane's kind sends.
 */
#include "soak_drive.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "str_to_int.h"
#include "text_utils.h"

namespace {

struct TCatalogueLine {
    std::int32_t Code;
    std::int32_t Cents;
    const char* Name;
};

// Items of the sample site's catalogue.
constexpr std::array<TCatalogueLine, 8> CatalogueLines{{
    {204, 1890, "DBL CHEESE/Double cheeseburger"},
    {201, 1490, "BURGER/Classic burger"},
    {203, 650, "FRIES/Golden fries"},
    {101, 450, "COLA/Cola"},
    {207, 950, "RINGS/Onion rings"},
    {402, 600, "PIE/Apple pie"},
    {151, 700, "COFFEE/Hot coffee"},
    {9001, 3290, "BURGER MENU/Burger menu"},
}};

// Pads the cents through 100 + remainder: 1890 gives "18.90", and 5 gives 105, so "0.05".
std::string AmountOfCents(std::int64_t cents) {
    const std::string fraction = std::to_string(100 + cents % 100).substr(1);
    return std::to_string(cents / 100) + "." + fraction;
}

// Also used for NewPOS 3 command numbers, which get the same 1 to 65535 range.
std::uint16_t PortNumber(const std::string& text) {
    std::int32_t port = 0;
    if (!TryStrToInt(text, port) || port < 1 || port > 65535)
        throw std::invalid_argument("no port number: \"" + text + "\"");
    return static_cast<std::uint16_t>(port);
}

// ModifiedQty always equals qty, so PICKLES goes with quantity 0.
TSimLine GrillLine(std::int32_t code, const char* name, std::int32_t qty, std::int32_t modifier) {
    TSimLine grill;
    grill.Code = code;
    grill.Qty = qty;
    grill.Name = name;
    grill.Type = "Grill";
    grill.Modifier = modifier;
    grill.ModifiedQty = qty;
    return grill;
}

TSimLine SideLine(std::int32_t code, const char* name) {
    TSimLine side;
    side.Code = code;
    side.Name = name;
    side.Type = "Component";
    return side;
}

}  // namespace

// A newpos3 lane takes three or four parts, with port 6666 by default: "newpos3:R:12" is resource
// R, command 12, port 6666. Every other kind takes exactly two parts, such as "generic:9100".
TSoakLane ParseSoakLane(std::string_view text) {
    const std::vector<std::string> parts = SplitString(std::string(text), ':');
    const auto fail = [&]() {
        return std::invalid_argument(
            "a lane is newpos6:PORT, newpos6x:PORT, generic:PORT, micros:PORT, command:PORT or "
            "newpos3:RESOURCE:COMMAND[:PORT], not \"" +
            std::string(text) + "\"");
    };
    TSoakLane lane;
    const std::string& kind = parts.front();
    if (kind == "newpos3") {
        if (parts.size() < 3 || parts.size() > 4 || parts[1].empty())
            throw fail();
        lane.Kind = TSoakKind::Newpos3;
        lane.Resource = parts[1];
        lane.Command = PortNumber(parts[2]);
        lane.Port = parts.size() == 4 ? PortNumber(parts[3]) : 6666;
        return lane;
    }
    if (parts.size() != 2)
        throw fail();
    if (kind == "newpos6")
        lane.Kind = TSoakKind::Newpos6;
    else if (kind == "newpos6x")
        lane.Kind = TSoakKind::Newpos6Extended;
    else if (kind == "generic")
        lane.Kind = TSoakKind::Generic;
    else if (kind == "micros")
        lane.Kind = TSoakKind::Micros;
    else if (kind == "command")
        lane.Kind = TSoakKind::Command;
    else
        throw fail();
    lane.Port = PortNumber(parts[1]);
    return lane;
}

// The names match the lane prefixes that ParseSoakLane reads.
std::string SoakKindName(TSoakKind kind) {
    switch (kind) {
        case TSoakKind::Newpos6: return "newpos6";
        case TSoakKind::Newpos6Extended: return "newpos6x";
        case TSoakKind::Generic: return "generic";
        case TSoakKind::Micros: return "micros";
        case TSoakKind::Command: return "command";
        case TSoakKind::Newpos3: return "newpos3";
    }
    return "?";
}

// FLastStep starts at End, so the first Next starts order 1 from OrderNumber 0.
TSoakOrderCycle::TSoakOrderCycle(std::uint32_t seed, std::int32_t registerNumber)
    : FRandom(seed) {
    FOrder.Register = registerNumber;
    FOrder.OrderNumber = 0;
}

void TSoakOrderCycle::StartOrder() {
    FOrder.Items.clear();
    FOrder.Total = "0.00";
    FOrder.Tax = "0.00";
    ++FOrder.OrderNumber;
    // Draws the size from 1 to 8, and a cancel when 0 comes out of 0 to 4, one order in five.
    FSize = std::uniform_int_distribution<std::size_t>(1, 8)(FRandom);
    FCancels = std::uniform_int_distribution<int>(0, 4)(FRandom) == 0;
}

bool TSoakOrderCycle::BetweenOrders() const {
    return FLastStep == TSoakStep::End || FLastStep == TSoakStep::Cancel;
}

// Items reaching the size give Total, or Cancel when drawn, and Total is followed by End. Size 2
// plays Line, Line, Total, End, or Line, Line, Cancel.
TSoakMessage TSoakOrderCycle::Next() {
    if (BetweenOrders())
        StartOrder();
    TSoakStep step = TSoakStep::Line;
    if (FOrder.Items.size() == FSize)
        step = FLastStep == TSoakStep::Total ? TSoakStep::End
                                             : (FCancels ? TSoakStep::Cancel : TSoakStep::Total);
    if (step == TSoakStep::Line) {
        const TCatalogueLine& entry = CatalogueLines[std::uniform_int_distribution<std::size_t>(
            0, CatalogueLines.size() - 1)(FRandom)];
        TSimLine line;
        line.Code = entry.Code;
        line.Qty = std::uniform_int_distribution<std::int32_t>(1, 3)(FRandom);
        line.Price = AmountOfCents(entry.Cents);
        line.Name = entry.Name;
        // Only the double cheeseburger gets grills and only the menu gets sides; their codes add
        // nothing to the total.
        if (entry.Code == 204) {
            line.Grills.push_back(GrillLine(8003, "PICKLES", 0, 1));
            line.Grills.push_back(GrillLine(8002, "CHEESE", 1, 2));
        } else if (entry.Code == 9001) {
            line.Sides = {SideLine(201, "BURGER/Classic burger"), SideLine(203, "FRIES/Golden fries"),
                          SideLine(101, "COLA/Cola")};
        }
        FOrder.Items.push_back(std::move(line));
        // Recomputes over all lines with truncated 8% tax: two double cheeseburgers make 3780
        // cents, "37.80", and tax 302, "3.02".
        std::int64_t cents = 0;
        for (const TSimLine& item : FOrder.Items) {
            for (const TCatalogueLine& known : CatalogueLines) {
                if (known.Code == item.Code)
                    cents += static_cast<std::int64_t>(known.Cents) * item.Qty;
            }
        }
        FOrder.Total = AmountOfCents(cents);
        FOrder.Tax = AmountOfCents(cents * 8 / 100);
    }
    FLastStep = step;
    return {FOrder, step};
}

// Steps index the tables in enum order: a generic End sends 4, and a NewPOS 3 Total sends event
// 10. Both NewPOS 6 kinds and the command channel use the NewPOS 6 table.
std::int32_t SoakStateOf(TSoakKind kind, TSoakStep step) {
    // Line, Total, End, Cancel.
    static constexpr std::array<std::int32_t, 4> Newpos6States{1, 2, 3, 6};
    static constexpr std::array<std::int32_t, 4> GenericStates{1, 2, 4, 7};
    static constexpr std::array<std::int32_t, 4> MicrosStates{1, 2, 3, 1};
    static constexpr std::array<std::int32_t, 4> Newpos3Events{1, 10, 6, 4};
    const auto index = static_cast<std::size_t>(step);
    switch (kind) {
        case TSoakKind::Generic: return GenericStates[index];
        case TSoakKind::Micros: return MicrosStates[index];
        case TSoakKind::Newpos3: return Newpos3Events[index];
        case TSoakKind::Newpos6:
        case TSoakKind::Newpos6Extended:
        case TSoakKind::Command: break;
    }
    return Newpos6States[index];
}
