/*
 * Feeds a WavPack stream held in memory to the WavPack library through callbacks, then turns it
 * back into the original file's bytes. The RIFF header wrapper, the decoded samples converted back
 * to little-endian bytes, and the trailing wrapper go to the sink in that order. A TMemoryStream
 * is the id passed to every callback; a read hands out the single pushed-back byte, if any, before
 * the view. After unpacking, the library's error count and the number of frames decoded decide the
 * returned failure text, with empty text meaning success.
 */
#include "wavpack_stream.h"

#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The stream in memory as the library's seekable reader, with the one pushed-back byte the
// library may ask for.
struct TMemoryStream {
    // The view must outlive the library context, since every read copies from it.
    std::string_view Bytes;
    std::int64_t Position = 0;
    // At most one byte; while it is held, the logical position is Position - 1.
    int PushedBack = EOF;

    std::int64_t Remaining() const { return static_cast<std::int64_t>(Bytes.size()) - Position; }
};

TMemoryStream& StreamOf(void* id) {
    return *static_cast<TMemoryStream*>(id);
}

// Hands out the pushed-back byte first, then as much of the rest as fits. For example, count 4
// with one pushed-back byte and 2 bytes remaining returns 3, leaving Remaining at 0.
int32_t ReadBytes(void* id, void* data, int32_t count) {
    TMemoryStream& stream = StreamOf(id);
    auto* out = static_cast<unsigned char*>(data);
    int32_t done = 0;
    if (count > 0 && stream.PushedBack != EOF) {
        out[done++] = static_cast<unsigned char>(stream.PushedBack);
        stream.PushedBack = EOF;
    }
    const std::int64_t take = std::min<std::int64_t>(count - done, stream.Remaining());
    if (take > 0) {
        std::copy_n(stream.Bytes.data() + stream.Position, take, out + done);
        stream.Position += take;
        done += static_cast<int32_t>(take);
    }
    return done;
}

int64_t GetPosition(void* id) {
    const TMemoryStream& stream = StreamOf(id);
    // The pushed-back byte logically precedes Position, so the reported position steps back by one
    // while it is held.
    return stream.Position - (stream.PushedBack != EOF ? 1 : 0);
}

int SetPositionAbsolute(void* id, int64_t position) {
    TMemoryStream& stream = StreamOf(id);
    // Positions from 0 to the length are allowed; the end itself is a valid position.
    if (position < 0 || position > static_cast<int64_t>(stream.Bytes.size()))
        return -1;
    stream.Position = position;
    // A seek discards the pushed-back byte, so the next read starts at the new position.
    stream.PushedBack = EOF;
    return 0;
}

int SetPositionRelative(void* id, int64_t delta, int mode) {
    TMemoryStream& stream = StreamOf(id);
    switch (mode) {
        case SEEK_SET:
            return SetPositionAbsolute(id, delta);
        case SEEK_CUR:
            // Relative to the logical position, so a held byte is counted.
            return SetPositionAbsolute(id, GetPosition(id) + delta);
        case SEEK_END:
            return SetPositionAbsolute(id, static_cast<int64_t>(stream.Bytes.size()) + delta);
        default:
            return -1;
    }
}

int PushBackByte(void* id, int c) {
    TMemoryStream& stream = StreamOf(id);
    // Only one byte can be held; a second push-back, or EOF itself, is refused with EOF.
    if (stream.PushedBack != EOF || c == EOF)
        return EOF;
    stream.PushedBack = c;
    return c;
}

int64_t GetLength(void* id) {
    return static_cast<int64_t>(StreamOf(id).Bytes.size());
}

int CanSeek(void*) {
    return 1;
}

WavpackStreamReader64 MemoryReader() {
    WavpackStreamReader64 reader{};
    reader.read_bytes = ReadBytes;
    reader.get_pos = GetPosition;
    reader.set_pos_abs = SetPositionAbsolute;
    reader.set_pos_rel = SetPositionRelative;
    reader.push_back_byte = PushBackByte;
    reader.get_length = GetLength;
    reader.can_seek = CanSeek;
    return reader;
}

// Hands the wrapper the library holds (header or trailer) to write and lets it go.
void WriteWrapper(WavpackContext* context, const TByteSink& write) {
    const uint32_t size = WavpackGetWrapperBytes(context);
    if (size > 0)
        write({reinterpret_cast<const char*>(WavpackGetWrapperData(context)), size});
    WavpackFreeWrapper(context);
}

// The samples as the bytes of the file: little-endian, 8-bit samples unsigned (WAV's form),
// floats as the bit patterns they arrive as.
void AppendSamples(const std::vector<int32_t>& values, std::size_t count, int bytesPerSample,
                   std::string& out) {
    // The buffer is reused for every chunk, so each call starts it afresh.
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto value = static_cast<std::uint32_t>(values[i]);
        if (bytesPerSample == 1)
            value += 128;
        for (int b = 0; b < bytesPerSample; ++b)
            out += static_cast<char>((value >> (8 * b)) & 0xFF);
    }
}

}  // namespace

std::string DecodeWavPackStream(std::string_view bytes, const TByteSink& write) {
    TMemoryStream stream{bytes};
    WavpackStreamReader64 reader = MemoryReader();
    char error[80] = {};
    // OPEN_WRAPPER makes the library keep the RIFF header and trailer, so the file's non-audio
    // bytes can be written back.
    const std::unique_ptr<WavpackContext, decltype(&WavpackCloseFile)> context(
        WavpackOpenFileInputEx64(&reader, &stream, nullptr, error, OPEN_WRAPPER, 0),
        WavpackCloseFile);
    if (!context)
        return std::string("not a WavPack stream: ") + error;
    WavpackContext* wpc = context.get();

    // The header must reach the sink before any samples.
    WriteWrapper(wpc, write);

    const int channels = WavpackGetNumChannels(wpc);
    const int bytesPerSample = WavpackGetBytesPerSample(wpc);
    constexpr uint32_t FramesPerRead = 4096;
    // Unpacking fills interleaved values, one per channel for each frame, so the buffer holds
    // FramesPerRead × channels.
    std::vector<int32_t> values(static_cast<std::size_t>(FramesPerRead) * channels);
    std::string out;
    std::int64_t frames = 0;
    for (;;) {
        const uint32_t got = WavpackUnpackSamples(wpc, values.data(), FramesPerRead);
        if (got == 0)
            break;
        // Counts frames, not individual values, to compare with the library's sample count per
        // channel.
        frames += got;
        AppendSamples(values, static_cast<std::size_t>(got) * channels, bytesPerSample, out);
        write(out);
    }

    // The unpacker often holds the trailer already; it is dropped and read again once, so that
    // it is written once.
    WavpackFreeWrapper(wpc);
    WavpackSeekTrailingWrapper(wpc);
    WriteWrapper(wpc, write);

    // Checked only after all bytes have gone to the sink, so the sink may already hold damaged
    // output when this text is returned.
    if (WavpackGetNumErrors(wpc) != 0)
        return "WavPack stream damaged (" + std::to_string(WavpackGetNumErrors(wpc)) + " errors)";
    const std::int64_t expected = WavpackGetNumSamples64(wpc);
    // A negative count means the length is unknown and is not compared.
    if (expected >= 0 && frames < expected) {
        return "WavPack stream cut: " + std::to_string(frames) + " of " + std::to_string(expected) +
               " samples";
    }
    return {};
}
