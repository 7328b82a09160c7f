/*
 * Tests how render requests are read from JSON and from files. One test fills every key with a
 * distinct value and checks each field and order line. Another parses an empty object and checks
 * the defaults. A table of bad inputs checks that each is refused with std::invalid_argument and
 * an exact message. The file tests check that a relative Site is resolved against the request
 * file's folder, that unreadable or broken files are refused, and that every sample request loads.
 */
#include "render_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(RenderRequestTest, EveryFieldIsReadFromItsKey) {
    // Each key carries a value no other key shares, so a key read into the wrong field shows up as
    // a mismatch; the second line, an empty object, checks that a line with no keys is still
    // taken.
    const TRenderRequest request = ParseRenderRequest(json::parse(R"({
        "Site": "site", "Time": "07:05", "State": "plq_EndScreen", "UseHighLights": false,
        "itemshiddingpolicy": 2, "currentdrivertype": "dtMicros", "total_doshow": true,
        "OrderTotal_Initial": "1", "OrderTotal_ToPay": "2", "OrderTotal_WithoutTax": "3",
        "OrderTotal_Tax": "4", "OrderTotal_Discount": "5", "OrderTotal_Calculated": "6",
        "InfoTag": "17",
        "Order": [
            {"PELKID": 201, "Qty": 2, "QtyVoided": 1, "PromoQty": 3, "ArrangePosition": 4,
             "Parent": 5, "NameLong": "Burger", "NameDesc": "B", "NameDT": "Bg",
             "Image": "burger.jpg", "Family": 2, "PU": 1290, "Price": 2580, "Price_s": "25.80",
             "Visibility": 9, "is_grill": true, "grill_level": 255, "is_sideitem": true,
             "Modifier": 4, "Flags": 1, "FamilyGroups": ["2", "8"]},
            {}
        ]})"));
    EXPECT_EQ(request.Site, "site");
    // "07:05" becomes a duration since midnight: 7 hours plus 5 minutes, 425 minutes in all.
    EXPECT_EQ(request.Time, std::chrono::hours(7) + std::chrono::minutes(5));
    EXPECT_EQ(request.State, plq_EndScreen);
    EXPECT_EQ(request.UseHighLights, false);
    EXPECT_EQ(request.itemshiddingpolicy, 2);
    EXPECT_EQ(request.currentdrivertype, dtMicros);
    EXPECT_TRUE(request.total_doshow);
    EXPECT_EQ(request.OrderTotal_Initial, "1");
    EXPECT_EQ(request.OrderTotal_ToPay, "2");
    EXPECT_EQ(request.OrderTotal_WithoutTax, "3");
    EXPECT_EQ(request.OrderTotal_Tax, "4");
    EXPECT_EQ(request.OrderTotal_Discount, "5");
    EXPECT_EQ(request.OrderTotal_Calculated, "6");
    EXPECT_EQ(request.InfoTag, "17");
    ASSERT_EQ(request.Order.size(), 2u);
    const TPelkItem& line = request.Order[0];
    EXPECT_EQ(line.PELKID, 201);
    EXPECT_EQ(line.Qty, 2);
    EXPECT_EQ(line.QtyVoided, 1);
    EXPECT_EQ(line.PromoQty, 3);
    EXPECT_EQ(line.ArrangePosition, 4);
    EXPECT_EQ(line.Parent, 5);
    EXPECT_EQ(line.NameLong, "Burger");
    EXPECT_EQ(line.NameDesc, "B");
    EXPECT_EQ(line.NameDT, "Bg");
    EXPECT_EQ(line.Image, "burger.jpg");
    EXPECT_EQ(line.Family, 2);
    EXPECT_EQ(line.PU, 1290);
    EXPECT_EQ(line.Price, 2580);
    EXPECT_EQ(line.Price_s, "25.80");
    EXPECT_EQ(line.Visibility, 9);
    EXPECT_TRUE(line.is_grill);
    // 255 is the top of the range grill_level accepts; the refusal table shows that 256 and -1 are
    // refused.
    EXPECT_EQ(line.grill_level, 255);
    EXPECT_TRUE(line.is_sideitem);
    EXPECT_EQ(line.Modifier, 4);
    EXPECT_EQ(line.Flags, 1);
    // FamilyGroups stays a list of strings in the order given, not numbers.
    EXPECT_EQ(line.FamilyGroups, (std::vector<std::string>{"2", "8"}));
    // An empty line is a default line.
    EXPECT_EQ(request.Order[1].PELKID, 0);
    EXPECT_EQ(request.Order[1].NameLong, "");
    EXPECT_FALSE(request.Order[1].is_grill);
}

TEST(RenderRequestTest, MissingKeysKeepTheDefaults) {
    // An empty object is a valid request: Time, UseHighLights and itemshiddingpolicy are optional
    // and stay unset, while State and currentdrivertype fall back to plq_Order and dtNewpos6.
    const TRenderRequest request = ParseRenderRequest(json::object());
    EXPECT_EQ(request.Site, "");
    EXPECT_FALSE(request.Time.has_value());
    EXPECT_EQ(request.State, plq_Order);
    EXPECT_FALSE(request.UseHighLights.has_value());
    EXPECT_FALSE(request.itemshiddingpolicy.has_value());
    EXPECT_EQ(request.currentdrivertype, dtNewpos6);
    EXPECT_FALSE(request.total_doshow);
    EXPECT_TRUE(request.Order.empty());
}

TEST(RenderRequestTest, AnythingItCannotTakeIsRefusedWithTheKey) {
    // Each case pairs an input with the exact message it must raise. Keys and enum names match
    // case-sensitively ("state", "dtNewPOS6"). Integers must be JSON integers within 32 bits, and
    // 2147483648 is one past the top. Time must be two-digit hh:nn from 00:00 to 23:59. Order
    // lines are counted from 1.
    const struct {
        std::string_view Json;
        std::string_view Message;
    } cases[] = {
        {R"([])", "the request is not a JSON object"},
        {R"({"state": "plq_Order"})", "the request: unknown key \"state\""},
        {R"({"State": "Order"})", "\"State\": unknown name \"Order\""},
        {R"({"State": 4})", "\"State\": 4 is not of the expected type"},
        {R"({"currentdrivertype": "dtNewPOS6"})",
         "\"currentdrivertype\": unknown name \"dtNewPOS6\""},
        {R"({"itemshiddingpolicy": "1"})",
         "\"itemshiddingpolicy\": \"1\" is not of the expected type"},
        {R"({"itemshiddingpolicy": 1.5})",
         "\"itemshiddingpolicy\": 1.5 is not of the expected type"},
        {R"({"itemshiddingpolicy": 2147483648})",
         "\"itemshiddingpolicy\": 2147483648 is out of range"},
        {R"({"Time": "24:00"})", "\"Time\": \"24:00\" is no time of day hh:nn"},
        {R"({"Time": "12:60"})", "\"Time\": \"12:60\" is no time of day hh:nn"},
        {R"({"Time": "7:05"})", "\"Time\": \"7:05\" is no time of day hh:nn"},
        {R"({"Time": "07.05"})", "\"Time\": \"07.05\" is no time of day hh:nn"},
        {R"({"Time": 705})", "\"Time\": 705 is not of the expected type"},
        {R"({"total_doshow": 1})", "\"total_doshow\": 1 is not of the expected type"},
        {R"({"Order": {}})", "\"Order\" is not a JSON array"},
        {R"({"Order": [{}, 3]})", "line 2 is not a JSON object"},
        {R"({"Order": [{"Name": "x"}]})", "line 1: unknown key \"Name\""},
        {R"({"Order": [{"grill_level": 256}]})", "\"grill_level\": 256 is out of range"},
        {R"({"Order": [{"grill_level": -1}]})", "\"grill_level\": -1 is out of range"},
        {R"({"Order": [{"Qty": -2147483649}]})", "\"Qty\": -2147483649 is out of range"},
        {R"({"Order": [{"Price_s": 12.9}]})", "\"Price_s\": 12.9 is not of the expected type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json);
        try {
            ParseRenderRequest(json::parse(c.Json));
            // Reaching this line means the input was accepted, which fails the case; an exception
            // of any other type escapes the catch and fails the whole test.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Comparing what() with the text checks that the message names the offending key and
            // value, not only that the exception type is right.
            EXPECT_EQ(e.what(), c.Message);
        }
    }
}

TEST(RenderRequestTest, TheSiteOfAFileIsTakenAgainstTheFilesFolder) {
    const pelk_test::TTempFolder root;
    const std::string file = root.WriteFile("requests/a.json", R"({"Site": "../site"})");
    // The file lies in requests/, so "../site" taken against that folder is root/site;
    // lexically_normal removes the ".." before the paths are compared.
    EXPECT_EQ(fs::path(LoadRenderRequest(file).Site).lexically_normal(), root.Path() / "site");
    // An empty Site is not resolved against the folder and stays empty.
    EXPECT_EQ(LoadRenderRequest(root.WriteFile("b.json", "{}")).Site, "");

    // A file that cannot be read throws std::runtime_error, while a file that reads but holds
    // broken JSON throws std::invalid_argument, as a bad key does.
    EXPECT_THROW(LoadRenderRequest(root / "missing.json"), std::runtime_error);
    EXPECT_THROW(LoadRenderRequest(root.WriteFile("c.json", R"({"Skin": )")),
                 std::invalid_argument);
}

TEST(RenderRequestTest, EverySampleRequestIsReadable) {
    int count = 0;
    // Every entry of the sample orders folder is loaded as a request, so that folder must hold
    // nothing but request files.
    for (const fs::directory_entry& entry : fs::directory_iterator(PELK_RENDER_ORDERS_DIR)) {
        SCOPED_TRACE(entry.path().string());
        const TRenderRequest request = LoadRenderRequest(entry.path());
        // Each sample's Site, once resolved against its file's folder, must name an existing
        // folder.
        EXPECT_TRUE(fs::is_directory(request.Site));
        ++count;
    }
    // The lower bound keeps an empty or wrongly set folder from passing by reading nothing.
    EXPECT_GE(count, 5);
}

}  // namespace
