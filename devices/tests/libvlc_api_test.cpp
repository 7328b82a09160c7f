/*
 * Checks that TLibVlcApi binds all 19 libvlc functions from the system library, binds none when
 * the library cannot be opened, and binds none when a library exports only libvlc_new, logging the
 * missing names. Each test first creates a TMediaPlayerLog so the api logs into the test's own
 * folder, then compares Bound's null/non-null vector against all-true or NoneBound.
 */
#include "libvlc_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_player_log.h"

namespace {

// Every bound function, in binding order, as null or not.
std::vector<bool> Bound(const TLibVlcApi& api) {
    // The 19 entries follow the same order as the names expected in the log below, so adding a
    // function means extending this list, both counts of 19 and that expected text together.
    return {api.libvlc_new != nullptr,
            api.libvlc_media_new_location != nullptr,
            api.libvlc_media_player_new_from_media != nullptr,
            api.libvlc_media_release != nullptr,
            api.libvlc_media_player_set_xwindow != nullptr,
            api.libvlc_media_player_play != nullptr,
            api.libvlc_media_player_stop != nullptr,
            api.libvlc_media_player_pause != nullptr,
            api.libvlc_media_player_release != nullptr,
            api.libvlc_media_add_option != nullptr,
            api.libvlc_release != nullptr,
            api.libvlc_media_player_is_playing != nullptr,
            api.libvlc_media_new_path != nullptr,
            api.libvlc_media_player_set_pause != nullptr,
            api.libvlc_media_player_event_manager != nullptr,
            api.libvlc_event_attach != nullptr,
            api.libvlc_video_set_callbacks != nullptr,
            api.libvlc_video_set_format != nullptr,
            api.libvlc_media_new_callbacks != nullptr};
}

// Sized to the 19 entries Bound returns; a size mismatch would fail every comparison.
const std::vector<bool> NoneBound(19, false);

TEST(LibVlcApiTest, SystemLibraryBindsEveryFunction) {
    // Created before the api so that anything the api logs lands in this test's folder.
    TMediaPlayerLog log;
    const TLibVlcApi api;
    EXPECT_TRUE(api.Loaded());
    EXPECT_EQ(Bound(api), std::vector<bool>(19, true));
    EXPECT_EQ(log.Text(), "");
}

TEST(LibVlcApiTest, LibraryThatDoesNotLoadLeavesNoLibvlc) {
    TMediaPlayerLog log;
    const TLibVlcApi api("libvlc-absent.so.5");
    EXPECT_FALSE(api.Loaded());
    EXPECT_EQ(Bound(api), NoneBound);
    // Lines strips each line's time and thread prefix up to "] ", leaving only the message.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Error on loading VLC library"});
}

// A library with libvlc_new alone: the other 18 are named, one per line, and nothing stays
// bound, libvlc_new included.
TEST(LibVlcApiTest, MissingFunctionsAreNamedAndUnbound) {
    TMediaPlayerLog log;
    const TLibVlcApi api(LIBVLC_NEW_ONLY_LIBRARY);
    EXPECT_FALSE(api.Loaded());
    EXPECT_EQ(Bound(api), NoneBound);
    const std::string text = log.Text();
    const std::string expected =
        "] Some functions failed to load : \r\n"
        "libvlc_media_new_location\r\n"
        "libvlc_media_player_new_from_media\r\n"
        "libvlc_media_release\r\n"
        "libvlc_media_player_set_xwindow\r\n"
        "libvlc_media_player_play\r\n"
        "libvlc_media_player_stop\r\n"
        "libvlc_media_player_pause\r\n"
        "libvlc_media_player_release\r\n"
        "libvlc_media_add_option\r\n"
        "libvlc_release\r\n"
        "libvlc_media_player_is_playing\r\n"
        "libvlc_media_new_path\r\n"
        "libvlc_media_player_set_pause\r\n"
        "libvlc_media_player_event_manager\r\n"
        "libvlc_event_attach\r\n"
        "libvlc_video_set_callbacks\r\n"
        "libvlc_video_set_format\r\n"
        "libvlc_media_new_callbacks\r\n";
    // The time and thread prefix comes before the expected text, so the log must be longer than
    // it.
    ASSERT_GT(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    // The first "] " falling where the expected suffix starts means nothing was logged before it,
    // so all 18 names came as one entry.
    EXPECT_EQ(text.find("] "), text.size() - expected.size()) << "one log line";
}

}  // namespace
