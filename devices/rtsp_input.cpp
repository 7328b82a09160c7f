#include "rtsp_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_descriptor.h"
#include "log_file.h"
#include "pelk_types.h"
#include "text_case.h"

namespace {

constexpr std::string_view LogCategory = "MediaPlayer_Debug";
constexpr std::string_view LinePrefix = "RTSP input: ";
constexpr const char* TransportStreamMuxer = "mpegts";
constexpr const char* MatroskaMuxer = "matroska";
constexpr int AvioBufferSize = 32 * 1024;
constexpr int WriteStepMilliseconds = 100;
constexpr std::size_t FirstMessageSize = 1024;

void Log(std::string_view text) {
    V_LogFile(LogCategory, text);
}

std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty() || from == to)
        return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// ---- The addresses that libavformat's messages may quote ----

// A password this long is no ordinary word of the library's messages: it is hidden wherever
// it stands. A shorter one ("1", "admin") only where its "user:password@" stands, so that the
// library's own words stay readable.
constexpr std::size_t LoosePasswordLength = 6;

struct TQuotedAddress {
    std::string Url;
    std::string Masked;
    std::string UserInfo;
    std::string MaskedUserInfo;
    // Empty for a password shorter than LoosePasswordLength.
    std::string LoosePassword;
};

TQuotedAddress QuotedAddress(const std::string& url) {
    const std::string userInfo = UrlUserInfo(url);
    const std::string password = UrlPassword(url);
    return {url, MaskUrlCredentials(url), userInfo, MaskUrlCredentials(userInfo),
            password.size() >= LoosePasswordLength ? password : std::string()};
}

// libavformat's log callback is one for the process: it masks the addresses of every input
// that exists.
class TQuotedAddresses {
  public:
    static TQuotedAddresses& Instance() {
        static TQuotedAddresses addresses;
        return addresses;
    }
    void Add(const void* owner, const std::string& url) {
        std::lock_guard lock(FLock);
        FAddresses[owner] = QuotedAddress(url);
    }
    void Remove(const void* owner) {
        std::lock_guard lock(FLock);
        FAddresses.erase(owner);
    }
    std::string Mask(std::string text) const {
        std::lock_guard lock(FLock);
        for (const auto& [owner, address] : FAddresses) {
            ReplaceAll(text, address.Url, address.Masked);
            ReplaceAll(text, address.UserInfo, address.MaskedUserInfo);
            ReplaceAll(text, address.LoosePassword, "***");
        }
        return text;
    }

  private:
    mutable std::mutex FLock;
    std::map<const void*, TQuotedAddress> FAddresses;
};

// libavformat's messages of level warning and above, one log line each. The callback gets
// every message whatever av_log_set_level says (libvlc's codec modules set it too).
void LogLibraryMessage(void* context, int level, const char* format, va_list arguments) {
    if (level < AV_LOG_PANIC || level > AV_LOG_WARNING)
        return;
    thread_local int printPrefix = 1;
    int prefixState = printPrefix;
    va_list again;
    va_copy(again, arguments);
    std::vector<char> text(FirstMessageSize);
    const int needed = av_log_format_line2(context, level, format, arguments, text.data(),
                                           static_cast<int>(text.size()), &printPrefix);
    // A cut message could cut a password in two and let its first part through.
    if (needed >= static_cast<int>(text.size())) {
        text.resize(static_cast<std::size_t>(needed) + 1);
        av_log_format_line2(context, level, format, again, text.data(),
                            static_cast<int>(text.size()), &prefixState);
        printPrefix = prefixState;
    }
    va_end(again);
    std::string line(text.data());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty())
        Log(TQuotedAddresses::Instance().Mask(std::move(line)));
}

// ---- Muxing into the pipe ----

// MPEG-TS carries these codecs; any other goes into Matroska when Matroska takes it.
const char* MuxerFor(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC:
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MPEG4:
            return TransportStreamMuxer;
        default:
            break;
    }
    const AVOutputFormat* matroska = av_guess_format(MatroskaMuxer, nullptr, nullptr);
    if (matroska != nullptr && avformat_query_codec(matroska, codec, FF_COMPLIANCE_NORMAL) == 1)
        return MatroskaMuxer;
    return nullptr;
}

struct TPipeWriter {
    int WriteEnd;
    const std::atomic<bool>* StopRequested;
};

// libavformat's write callback: the whole buffer into the pipe, waiting for room in 100 ms
// steps so that a stop is seen while libvlc does not read.
int WriteToPipe(void* opaque, uint8_t* data, int size) {
    const TPipeWriter& writer = *static_cast<const TPipeWriter*>(opaque);
    int written = 0;
    while (written < size) {
        if (writer.StopRequested->load())
            return AVERROR_EXIT;
        const ssize_t count =
            ::write(writer.WriteEnd, data + written, static_cast<std::size_t>(size - written));
        if (count > 0) {
            written += static_cast<int>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN)
            return AVERROR(errno);
        pollfd room{writer.WriteEnd, POLLOUT, 0};
        ::poll(&room, 1, WriteStepMilliseconds);
    }
    return size;
}

// RTP gives presentation times only, and none before the first sender report (the stream's
// time starts at 0): the muxer gets decode times that increase, filled in from them.
void FillTimestamps(AVPacket& packet, std::int64_t& lastDts) {
    if (packet.pts == AV_NOPTS_VALUE)
        packet.pts = packet.dts != AV_NOPTS_VALUE ? packet.dts
                     : lastDts == AV_NOPTS_VALUE  ? 0
                                                  : lastDts + 1;
    if (packet.dts == AV_NOPTS_VALUE)
        packet.dts = packet.pts;
    if (lastDts != AV_NOPTS_VALUE && packet.dts <= lastDts)
        packet.dts = lastDts + 1;
    packet.pts = std::max(packet.pts, packet.dts);
    lastDts = packet.dts;
}

struct TInputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using TInputContext = std::unique_ptr<AVFormatContext, TInputCloser>;

// The output context and its custom I/O context with the buffer libavformat may have
// replaced.
struct TOutputFreer {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            av_freep(&context->pb->buffer);
            avio_context_free(&context->pb);
        }
        avformat_free_context(context);
    }
};
using TOutputContext = std::unique_ptr<AVFormatContext, TOutputFreer>;

struct TPacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

TRtspInput::TRtspInput(std::string url, TStreamHook streamHook)
    : FUrl(std::move(url)), FStreamHook(std::move(streamHook)) {
    static std::once_flag logCallbackSet;
    std::call_once(logCallbackSet, [] { av_log_set_callback(LogLibraryMessage); });
    TQuotedAddresses::Instance().Add(this, FUrl);
}

TRtspInput::~TRtspInput() {
    JoinSession();
    const int readEnd = FReadEnd.exchange(-1);
    if (readEnd >= 0)
        ::close(readEnd);
    TQuotedAddresses::Instance().Remove(this);
}

bool TRtspInput::TakesAddress(const std::string& url) {
    return StartsText("rtsp:", url) || StartsText("rtsps:", url);
}

int TRtspInput::Open(void* opaque, void** data, std::uint64_t* size) {
    TRtspInput& self = *static_cast<TRtspInput*>(opaque);
    *data = opaque;
    *size = std::numeric_limits<std::uint64_t>::max();
    std::lock_guard lock(self.FLock);
    // libvlc closes a stream before it opens the next; a second open would lose the first.
    if (self.FStopRequested || self.FReadEnd >= 0)
        return -1;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        Log(std::string(LinePrefix) + std::strerror(errno) + " " + MaskUrlCredentials(self.FUrl));
        return -1;
    }
    // The writer waits for room itself, so that it sees a stop while libvlc does not read.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    try {
        self.FThread = std::jthread([&self, writeEnd = ends[1]] { self.Run(writeEnd); });
    } catch (const std::system_error& e) {
        Log(std::string(LinePrefix) + e.what() + " " + MaskUrlCredentials(self.FUrl));
        ::close(ends[0]);
        ::close(ends[1]);
        return -1;
    }
    self.FReadEnd = ends[0];
    return 0;
}

ssize_t TRtspInput::Read(void* data, unsigned char* buffer, std::size_t length) {
    TRtspInput& self = *static_cast<TRtspInput*>(data);
    const int readEnd = self.FReadEnd;
    if (readEnd < 0)
        return -1;
    while (!self.FStopRequested) {
        pollfd ready{readEnd, POLLIN, 0};
        const int result = ::poll(&ready, 1, ReadStepMilliseconds);
        if (result == 0 || (result < 0 && errno == EINTR))
            continue;
        if (result < 0)
            return -1;
        // 0 once the input's thread has closed the write end.
        const ssize_t count = ::read(readEnd, buffer, length);
        if (count >= 0)
            return count;
        if (errno != EINTR && errno != EAGAIN)
            return -1;
    }
    return 0;
}

void TRtspInput::Close(void* data) {
    TRtspInput& self = *static_cast<TRtspInput*>(data);
    self.JoinSession();
    const int readEnd = self.FReadEnd.exchange(-1);
    if (readEnd >= 0)
        ::close(readEnd);
}

void TRtspInput::Stop() {
    JoinSession();
}

void TRtspInput::AllowOpen() {
    FStopRequested = false;
}

void TRtspInput::JoinSession() {
    FStopRequested = true;
    std::jthread session;
    {
        std::lock_guard lock(FLock);
        session = std::move(FThread);
    }
    if (session.joinable())
        session.join();
}

void TRtspInput::Run(int writeEnd) {
    // Closing the write end, for whatever reason the session ends, is libvlc's end of stream.
    const TFileDescriptor pipe(writeEnd);
    try {
        Remux(writeEnd);
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string(LinePrefix) + e.what());
    } catch (...) {
        V_LogFile("Errors_", std::string(LinePrefix) + "unknown error");
    }
}

void TRtspInput::Remux(int writeEnd) {
    const std::string maskedUrl = MaskUrlCredentials(FUrl);
    const auto logFailure = [&](int error) {
        // A stop ends libavformat's waits with an "exit" error that is no failure.
        if (!FStopRequested)
            Log(std::string(LinePrefix) + ErrorText(error) + " " + maskedUrl);
    };

    AVFormatContext* opened = avformat_alloc_context();
    if (opened == nullptr)
        throw std::bad_alloc();
    opened->interrupt_callback.callback = [](void* opaque) -> int {
        return static_cast<TRtspInput*>(opaque)->FStopRequested ? 1 : 0;
    };
    opened->interrupt_callback.opaque = this;
    AVDictionary* inputOptions = nullptr;
    // TCP: no UDP ports to open between the display and the camera.
    av_dict_set(&inputOptions, "rtsp_transport", "tcp", 0);
    av_dict_set(&inputOptions, "timeout", SocketTimeout, 0);
    // The stream's description gives the codec: no stream analysis, which would cost up to a
    // key-frame interval before the first picture.
    int error = avformat_open_input(&opened, FUrl.c_str(), nullptr, &inputOptions);
    av_dict_free(&inputOptions);
    if (error < 0) {
        logFailure(error);
        return;
    }
    const TInputContext input(opened);

    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        logFailure(index);
        return;
    }
    AVStream* source = input->streams[index];
    if (FStreamHook)
        FStreamHook(*source->codecpar);
    const char* muxer = MuxerFor(source->codecpar->codec_id);
    if (muxer == nullptr) {
        Log(std::string(LinePrefix) +
            "codec not supported: " + avcodec_get_name(source->codecpar->codec_id));
        return;
    }
    // Matroska needs the picture size, which an RTSP description of a JPEG stream lacks; such
    // streams have only key frames, so the first picture tells it at once.
    if (muxer == std::string_view(MatroskaMuxer) &&
        (source->codecpar->width <= 0 || source->codecpar->height <= 0)) {
        input->fps_probe_size = 0;
        error = avformat_find_stream_info(input.get(), nullptr);
        if (error < 0) {
            logFailure(error);
            return;
        }
    }

    AVFormatContext* allocated = nullptr;
    error = avformat_alloc_output_context2(&allocated, nullptr, muxer, nullptr);
    if (error < 0) {
        logFailure(error);
        return;
    }
    const TOutputContext output(allocated);
    TPipeWriter writer{writeEnd, &FStopRequested};
    auto* buffer = static_cast<unsigned char*>(av_malloc(AvioBufferSize));
    if (buffer == nullptr)
        throw std::bad_alloc();
    output->pb =
        avio_alloc_context(buffer, AvioBufferSize, 1, &writer, nullptr, WriteToPipe, nullptr);
    if (output->pb == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    output->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    // No muxing delay and no preload: each packet goes to libvlc as it comes.
    output->max_delay = 0;
    AVStream* target = avformat_new_stream(output.get(), nullptr);
    if (target == nullptr)
        throw std::bad_alloc();
    error = avcodec_parameters_copy(target->codecpar, source->codecpar);
    if (error < 0) {
        logFailure(error);
        return;
    }
    target->codecpar->codec_tag = 0;
    target->time_base = source->time_base;
    AVDictionary* muxerOptions = nullptr;
    if (muxer == std::string_view(MatroskaMuxer))
        av_dict_set(&muxerOptions, "live", "1", 0);
    error = avformat_write_header(output.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (error < 0) {
        logFailure(error);
        return;
    }

    const std::unique_ptr<AVPacket, TPacketFreer> packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    std::int64_t lastDts = AV_NOPTS_VALUE;
    while (!FStopRequested) {
        error = av_read_frame(input.get(), packet.get());
        if (error < 0)
            break;
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        FillTimestamps(*packet, lastDts);
        av_packet_rescale_ts(packet.get(), source->time_base, target->time_base);
        packet->stream_index = target->index;
        packet->pos = -1;
        error = av_write_frame(output.get(), packet.get());
        av_packet_unref(packet.get());
        if (error < 0)
            break;
    }
    if (error < 0)
        logFailure(error);
    if (!FStopRequested)
        av_write_trailer(output.get());
}
