// A private RTSP server for the camera tests and the demo: one live test picture, mounted at
// "/crew" on 127.0.0.1 only, optionally behind basic authentication.
//
//   rtsp_test_server <port> [pattern] [codec] [user password]
//
// port 0 lets the system choose. pattern is a videotestsrc pattern ("smpte", "white",
// "black", ...); codec is "h264" or "mjpeg". Once listening it prints
// "READY rtsp://127.0.0.1:<port>/crew" on standard output; it ends on SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* MountPath = "/crew";
constexpr const char* Role = "user";

struct TServerArguments {
    std::string Port;
    std::string Pattern = "smpte";
    std::string Codec = "h264";
    std::string User;
    std::string Password;
};

// The pattern becomes part of a launch line: only a plain name may pass.
bool IsPlainName(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return std::stoi(std::string(text)) <= 65535;
}

std::optional<TServerArguments> ParseArguments(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 4 && argc != 6)
        return std::nullopt;
    TServerArguments arguments;
    arguments.Port = argv[1];
    if (argc > 2)
        arguments.Pattern = argv[2];
    if (argc > 3)
        arguments.Codec = argv[3];
    if (argc > 5) {
        arguments.User = argv[4];
        arguments.Password = argv[5];
    }
    if (!IsPort(arguments.Port) || !IsPlainName(arguments.Pattern) ||
        (arguments.Codec != "h264" && arguments.Codec != "mjpeg"))
        return std::nullopt;
    return arguments;
}

std::string LaunchLine(const TServerArguments& arguments) {
    const std::string source = "videotestsrc is-live=true pattern=" + arguments.Pattern +
                               " ! video/x-raw,width=320,height=240,framerate=25/1";
    // RTP/JPEG carries 4:2:0 or 4:2:2 pictures only; left free, the encoder would take the test
    // source's 4:4:4 and the payloader would drop every frame.
    if (arguments.Codec == "mjpeg")
        return "( " + source + ",format=I420 ! jpegenc ! rtpjpegpay name=pay0 pt=26 )";
    return "( " + source +
           " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25"
           " ! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1 )";
}

// Only clients that present the user and password may open or build the stream.
void RequireBasicAuthentication(GstRTSPServer* server, GstRTSPMediaFactory* factory,
                                const TServerArguments& arguments) {
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, Role, nullptr);
    gchar* basic = gst_rtsp_auth_make_basic(arguments.User.c_str(), arguments.Password.c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(server, auth);
    g_object_unref(auth);
    gst_rtsp_media_factory_add_role(factory, Role, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                    G_TYPE_BOOLEAN, TRUE, nullptr);
}

gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    const std::optional<TServerArguments> arguments = ParseArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr,
                     "usage: rtsp_test_server <port> [pattern] [h264|mjpeg] [user password]\n");
        return 2;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, arguments->Port.c_str());

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, LaunchLine(*arguments).c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    if (!arguments->User.empty())
        RequireBasicAuthentication(server, factory, *arguments);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, MountPath, factory);
    g_object_unref(mounts);

    const guint source = gst_rtsp_server_attach(server, nullptr);
    if (source == 0) {
        std::fprintf(stderr, "rtsp_test_server: cannot listen on 127.0.0.1:%s\n",
                     arguments->Port.c_str());
        g_object_unref(server);
        g_main_loop_unref(loop);
        return 1;
    }
    g_unix_signal_add(SIGTERM, Quit, loop);
    g_unix_signal_add(SIGINT, Quit, loop);
    std::printf("READY rtsp://127.0.0.1:%d%s\n", gst_rtsp_server_get_bound_port(server), MountPath);
    std::fflush(stdout);

    g_main_loop_run(loop);

    g_source_remove(source);
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
