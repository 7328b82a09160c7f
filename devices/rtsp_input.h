#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct AVCodecParameters;

// The camera's RTSP stream as a byte stream that libvlc can play: libavformat opens the
// address (over TCP), and the packets of its first video stream are remuxed without decoding
// into MPEG-TS, or into live Matroska for codecs that MPEG-TS cannot carry, and written into a
// pipe that libvlc reads through its media callbacks.
//
// Open, Read and Close have the shapes of libvlc's media callbacks (libvlc_media_new_callbacks,
// with this object as the opaque pointer and no seek callback); libvlc calls them on its input
// thread. Each Open starts a session: a pipe and the input's thread, which ends the stream
// (closes the pipe's write end) when the camera's stream ends, fails or a stop is asked.
//
// The input must outlive the libvlc media that calls it: release the libvlc player first.
//
// Lines go under "MediaPlayer_Debug"; an address is logged only with its password masked, and
// while the input exists libavformat's own messages are masked the same way.
class TRtspInput {
  public:
    // Lets a test change the opened stream's description before the muxer is chosen, to
    // stand for a camera that sends what no container takes.
    using TStreamHook = std::function<void(AVCodecParameters&)>;

    static constexpr int ReadStepMilliseconds = 100;
    // The network wait of libavformat's socket operations, in microseconds.
    static constexpr const char* SocketTimeout = "5000000";

    explicit TRtspInput(std::string url, TStreamHook streamHook = {});
    // Stops the input and closes what is left of the pipe.
    ~TRtspInput();
    TRtspInput(const TRtspInput&) = delete;
    TRtspInput& operator=(const TRtspInput&) = delete;

    // Whether libvlc must get this address through an input ("rtsp" or "rtsps", any case).
    static bool TakesAddress(const std::string& url);

    // libvlc's open callback: a pipe and the input's thread. Refused (-1) after Stop until
    // AllowOpen, so that an open that follows a stop cannot start the stream again.
    static int Open(void* opaque, void** data, std::uint64_t* size);
    // libvlc's read callback: waits for the pipe in 100 ms steps; the bytes, 0 once the input
    // has ended or a stop was asked, -1 on an error.
    static ssize_t Read(void* data, unsigned char* buffer, std::size_t length);
    // libvlc's close callback: stops the input and closes the pipe's read end.
    static void Close(void* data);

    // Asks the input to stop and joins its thread; a read then returns 0 within 100 ms. Safe
    // from any thread, and more than once.
    void Stop();
    // Allows the next Open: called before libvlc is asked to play.
    void AllowOpen();

    const std::string& Url() const { return FUrl; }

  private:
    void Run(int writeEnd);
    void Remux(int writeEnd);
    // Asks the running session's thread to end and joins it.
    void JoinSession();

    const std::string FUrl;
    const TStreamHook FStreamHook;
    // Set by Stop and Close; libavformat's interrupt callback, the pipe writer and the reader
    // all look at it.
    std::atomic<bool> FStopRequested{false};
    std::mutex FLock;
    // The pipe's read end of the running session; -1 without one. Closed only after the
    // session's thread has closed the write end, so a write never meets a closed pipe.
    std::atomic<int> FReadEnd{-1};
    std::jthread FThread;
};
