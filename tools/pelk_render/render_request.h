#pragma once

// What pelk_render draws, read from a small JSON file: the site and skin, the screen state,
// and the order data the display would hold at that moment.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pelk_types.h"

struct TRenderRequest {
    // The program folder to render from; a relative path is taken against the request file's
    // folder.
    std::string Site;
    // The time of day ("hh:nn") the site's program chooses its template and daypart for, which
    // give the slides and the side-bar pictures; absent: the present time.
    std::optional<std::chrono::minutes> Time;
    TPELK_State State = plq_Order;
    // Absent: as the skin's root attribute says.
    std::optional<bool> UseHighLights;
    // Absent: as the site's POS definition says.
    std::optional<std::int32_t> itemshiddingpolicy;
    TDriverType currentdrivertype = dtNewpos6;
    bool total_doshow = false;
    std::string OrderTotal_Initial;
    std::string OrderTotal_ToPay;
    std::string OrderTotal_WithoutTax;
    std::string OrderTotal_Tax;
    std::string OrderTotal_Discount;
    std::string OrderTotal_Calculated;
    // The order lines as the POS intake delivers them.
    std::vector<TPelkItem> Order;
    // The text of the skin's info tag; empty draws none.
    std::string InfoTag;
};

// The request from its JSON object. Keys are the field names above (the lines' keys are the
// TPelkItem field names; the state and driver type are their enumeration names, "plq_Order",
// "dtNewpos6"); missing keys keep their defaults. Throws std::invalid_argument for an unknown
// key, an unknown name, a time that is not "hh:nn" or a value of the wrong type.
TRenderRequest ParseRenderRequest(const nlohmann::json& json);

// Reads and parses the file; Site is made absolute against the file's folder. Throws
// std::runtime_error when the file cannot be read, std::invalid_argument as above.
TRenderRequest LoadRenderRequest(const std::filesystem::path& file);
