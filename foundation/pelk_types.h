#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class TXmlDocument;

// The types that every subsystem of the display program shares.
//
// Events are std::function values. Their first argument, Sender, is the object that raises the
// event, passed as an untyped, non-owning pointer: receivers mostly ignore it, compare it with
// an object they know, or cast it back when the event's other arguments tell its type (an
// order change with dtNewpos6 comes from the NewPOS 6 adapter).

// The screen state. Code relies on the declaration order: see the helpers below.
enum TPELK_State : int {
    plq_Blackout,
    plq_SSV,  // slide show
    plq_CarDetected,
    plq_Welcome,
    plq_Order,
    plq_EndScreen,
    plq_Unknown,  // no state; a timed request for it asks for the state after the current one
};

// Blackout or slide show: no car has arrived and no order is under way.
constexpr bool IsBlackoutOrSlideShow(TPELK_State state) {
    return state < plq_CarDetected;
}

// The state after state in declaration order. plq_Unknown has no successor and gives plq_SSV.
constexpr TPELK_State NextState(TPELK_State state) {
    return state == plq_Unknown ? plq_SSV : static_cast<TPELK_State>(state + 1);
}

// One line of the displayed order.
struct TPelkItem {
    std::int32_t PELKID = 0;
    std::int32_t Qty = 0;
    std::int32_t QtyVoided = 0;
    std::int32_t PromoQty = 0;
    std::int32_t ArrangePosition = 0;
    std::int32_t Parent = 0;
    std::string NameLong;
    std::string NameDesc;
    std::string NameDT;
    std::string Image;
    std::int32_t Family = 0;
    std::int32_t PU = 0;
    std::int32_t Price = 0;
    std::string Price_s;
    std::int32_t Visibility = 0;
    bool is_grill = false;
    std::uint8_t grill_level = 0;
    bool is_sideitem = false;
    std::int32_t Modifier = 0;
    std::int32_t Flags = 0;
    std::vector<std::string> FamilyGroups;
};

// One display item that a POS item converts to; Qty and PromoQty are multipliers.
struct TAffichageItem {
    std::int32_t PELKID = 0;
    std::int32_t Qty = 0;
    std::int32_t PromoQty = 0;
    std::string NameLong;
    std::string NameDesc;
    std::string NameDT;
    std::string Image;
    std::int32_t Family = 0;
    std::int32_t PU = 0;
    std::int32_t Price = 0;
    std::string Price_s;
    std::int32_t Visibility = 0;
};

// One entry of the conversion table: a POS item code and the display items it converts to.
struct TConversionItem {
    std::int32_t POSID = 0;
    std::vector<TAffichageItem> PELKItem;
};

// A link entry of the NewPOS 3 and MICROS item builders: a POS item code, the display item it
// links to, a quantity, and whether a POS item without conversion entry is skipped.
struct TLinkItem {
    std::int32_t POSID = 0;
    std::int32_t PELKID = 0;
    std::int32_t Qty = 0;
    std::int32_t Ignore = 0;
};

// The source of an order change.
enum TDriverType : int { dtNewpos3, dtMicros, dtNewpos6, dtGenericPOS, dtCommunicator };

// The framing a TCP XML listener applies.
enum EnumListenerType : int {
    ltMicros,
    ltNewpos6,
    ltGenericXML,
    ltExternalCommand,
    ltNewpos6Extended,
};

using TNotifyEvent = std::function<void(void* Sender)>;

// The order lines are only lent for the call: the receiver copies what it keeps.
using TNotifyEventWithOrderListAmount = std::function<void(
    void* Sender, std::span<const TPelkItem> List, const std::string& Amount_Initial,
    const std::string& Amount_ToPay, const std::string& Amount_WithoutTax,
    const std::string& Amount_Tax, const std::string& Amount_Discount,
    const std::string& Calculated_Amount, TDriverType DriverType)>;

// S holds raw bytes as they came from the peer, in no particular encoding.
using TNotifyEventWithString = std::function<void(void* Sender, const std::string& S)>;

using TNotifyEventWithInteger = std::function<void(void* Sender, std::int32_t EventID)>;

using TNotifyEventWithTotals = std::function<void(
    void* Sender, const std::string& AmountTotal_Initial, const std::string& AmountTotal_ToPay)>;

using TNotifyEventWithData = std::function<void(void* Sender, const nlohmann::ordered_json& aJson)>;

// A message from a TCP XML listener: the parsed document, which the receiver may keep (copy
// the handle), and the sender's IP address in dotted decimal.
using TNotifyEventXML = std::function<void(void* Sender, const TXmlDocument& NewDocument,
                                           const std::string& RemoteIPXML)>;

// A data block from a MICROS listener: the text between its framing characters and the
// sender's IP address in dotted decimal.
using TNotifyEventDataBlock =
    std::function<void(void* Sender, const std::string& DataBlock, const std::string& RemoteIPXML)>;

// A timed state request. aStateChange is the screen controller's state-change number taken
// when the timer began; the controller drops the request when its state has changed since.
using TExternalChangeState = std::function<void(TPELK_State Value, std::uint64_t aStateChange)>;

using TGetOrderStatusFunc = std::function<TPELK_State()>;

// The kind of page a browser object shows or was asked for; each asks for a browser content
// of its own ("Fidelity", "PredictiveSales" ...).
enum TPageType : int {
    wp_unknown,
    wp_fid,
    wp_product,
    wp_external,
    wp_predictive,
    wp_grills,
    wp_pushpages,
    wp_pushbanner,
};

// "wp_fid" and the like: the page type's name as the logs write it.
std::string PageTypeName(TPageType pageType);

// The folder of the slide and side-bar images, relative to the program folder: initially
// "graphics\banners\". Safe to read and set from any thread.
std::string BannersFolder();
void SetBannersFolder(std::string folder);
// The full path of a file in the banners folder: program folder + banners folder + the name,
// with "/" separators. An empty name gives the folder itself, with its trailing "/".
std::string BannerFilePath(std::string_view fileName);

// Splits a URL into host, port and path ("/" followed by what comes after the host and port).
// Without a port the port is 80 when the URL has a scheme (whatever the scheme), else 0. A
// port that is not a number gives 0. Always returns true.
bool ParseURL(std::string_view url, std::string& host, std::int32_t& port, std::string& path);

// The address with its password ("rtsp://user:password@host/...") replaced by "***":
// "rtsp://user:***@host/...". The password runs from the first ":" after the scheme, when it comes
// before the first "/", "?" or "#", to the last "@" of the address, so that a password holding
// those characters is hidden whole; an "@" later in the address hides what comes before it too.
// An address without a password comes back unchanged. Every address that reaches a log line or a
// web client goes through it.
std::string MaskUrlCredentials(std::string_view url);
// The password of the address as written (not percent-decoded); empty without one.
std::string UrlPassword(std::string_view url);
// "user:password@" as it stands in the address; empty without a password.
std::string UrlUserInfo(std::string_view url);

// Linux has no elevation to ask for: nothing is started and the result is false, so that the
// caller takes its fallback.
bool RunAsAdminAndWait(std::string_view fileName, std::string_view parameters);
