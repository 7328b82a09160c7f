#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The neutral description of an order that the POS simulator turns into register messages.
// JSON keys (all optional unless said):
//   order: "register" (1), "pod" (1), "state" (1), "status" (extended messages only: the
//     status bit as sent, instead of the one the state maps to), "orderNumber" (1),
//     "multiOrder" (0), "recallTime" ("000000"), "total" ("0"), "tax" ("0"), "discount" ("0"),
//     "recalled" (false; generic messages), "items", "choices" (codes offered as choices),
//     "grillInfo" (codes that have grill options), "event" (1; NewPOS 3 messages), "date"
//     (NewPOS 3 messages: yyyymmdd, today when absent)
//   line (items, and their "grills" and "sides", nested as deep as wanted): "code" (required,
//     the POS item code), "lookupCode" (the code of choice and grill look-ups; the code's
//     decimal text), "qty" (1), "qtyVoided" (0), "qtyPromo" (0), "price" ("0"), "name" (""),
//     "shortName" ("", generic messages),
//     "type" (the Grill type of standard messages: "Grill" for grills, "Component" for sides),
//     "level", "modifiedQty", "modifier" (left out when absent), "currentSelected" and
//     "customizable" (false; extended items), "grillCode" (a grill's code in NewPOS 3
//     messages: the code's decimal text).
// Amounts are decimal texts with "." as written by the register; a JSON number is written
// with two decimals.

struct TSimLine {
    std::int32_t Code = 0;
    std::string LookupCode;
    std::int32_t Qty = 1;
    std::int32_t QtyVoided = 0;
    std::int32_t QtyPromo = 0;
    std::string Price = "0";
    std::string Name;
    std::string ShortName;
    std::string Type;
    std::optional<std::int32_t> Level;
    std::optional<std::int32_t> ModifiedQty;
    std::optional<std::int32_t> Modifier;
    bool CurrentSelected = false;
    bool Customizable = false;
    std::vector<TSimLine> Grills;
    std::vector<TSimLine> Sides;
    std::string GrillCode;
};

struct TSimOrder {
    std::int32_t Register = 1;
    std::int32_t PODType = 1;
    std::int32_t State = 1;
    std::optional<std::int32_t> Status;
    std::int32_t OrderNumber = 1;
    std::int32_t MultiOrder = 0;
    std::string RecallTime = "000000";
    std::string Total = "0";
    std::string Tax = "0";
    std::string Discount = "0";
    bool Recalled = false;
    std::vector<TSimLine> Items;
    std::vector<std::string> Choices;
    std::vector<std::string> GrillInfo;
    std::int32_t Event = 1;
    // Empty: today.
    std::string Date;
};

// Throws std::invalid_argument (or nlohmann::json's type errors) on a description it cannot
// read.
TSimOrder ParseSimOrder(const nlohmann::json& description);
// Reads the JSON file; throws std::runtime_error when it cannot be read or parsed.
TSimOrder LoadSimOrder(const std::string& fileName);
