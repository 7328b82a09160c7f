/*
 * Builds test fixtures: zip archives written with libzip from a list of entries, and synthetic WAV
 * files with their WavPack encodings. WriteTestZip opens the archive, and AddEntry adds each entry
 * by its kind. Folders become directory entries, files come from in-memory buffers with the chosen
 * method, raw entries come through a callback source that reports pre-compressed bytes with the
 * claimed size, method and CRC, and links are given Unix symlink attributes. zip_close then writes
 * it all. SynthesiseWav lays out the RIFF header, little-endian samples and a trailing chunk.
 * EncodeWavPack passes these to the WavPack encoder and collects its blocks in memory.
 */
#include "test_zip.h"

#include <sys/stat.h>
#include <wavpack/wavpack.h>
#include <zip.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace pelk_test {

namespace {

// A raw entry's bytes with the directory values it claims; libzip reads it through the source
// callback and, since the method is not stored, copies it without decompressing.
struct TRawSource {
    // Points into the caller's entry, which must stay alive until zip_close, because libzip reads
    // sources only when the archive is written.
    const TZipEntry* Entry;
    std::size_t Position = 0;
};

zip_int64_t RawSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto& source = *static_cast<TRawSource*>(state);
    const std::string& bytes = source.Entry->Data;
    switch (cmd) {
        // OPEN resets Position, so libzip can read the source more than once.
        case ZIP_SOURCE_OPEN:
            source.Position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Hands out at most what remains; at the end count is 0, which signals end of data.
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                            bytes.size() - source.Position);
            std::memcpy(data, bytes.data() + source.Position, count);
            source.Position += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            // With comp_method and comp_size given, libzip takes the bytes as already compressed
            // and copies them; the size and CRC go into the directory as given.
            stat->valid = ZIP_STAT_COMP_METHOD | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
            stat->comp_method = static_cast<zip_uint16_t>(source.Entry->Method);
            stat->size = source.Entry->Size;
            stat->comp_size = bytes.size();
            stat->crc = source.Entry->Crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            // FREE is the source's last command; from zip_source_function on, the heap state
            // belongs to the source, and this is where it is released.
            delete &source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

[[noreturn]] void Fail(zip_t* archive, const std::string& what) {
    throw std::runtime_error("test zip: " + what + ": " + zip_strerror(archive));
}

zip_source_t* SourceOf(zip_t* archive, const TZipEntry& entry) {
    if (entry.Kind == TZipEntry::TKind::Raw) {
        auto* state = new TRawSource{&entry};
        zip_source_t* source = zip_source_function(archive, RawSourceCallback, state);
        // If the source could not be made, nothing owns state, so it is deleted here.
        if (source == nullptr)
            delete state;
        return source;
    }
    // With freep 0, libzip neither copies nor frees the bytes and reads entry.Data in place at
    // zip_close, so the entries must stay unchanged until then.
    return zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
}

void AddEntry(zip_t* archive, const TZipEntry& entry) {
    if (entry.Kind == TZipEntry::TKind::Folder) {
        if (zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
            Fail(archive, "folder " + entry.Name);
        return;
    }
    zip_source_t* source = SourceOf(archive, entry);
    if (source == nullptr)
        Fail(archive, "source of " + entry.Name);
    const zip_int64_t index = zip_file_add(archive, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source that zip_file_add rejected still belongs to the caller; after success the
        // archive owns it.
        zip_source_free(source);
        Fail(archive, "entry " + entry.Name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Only File entries set a method here: Raw entries report theirs through the stat callback,
    // and Links keep libzip's default.
    if (entry.Kind == TZipEntry::TKind::File &&
        zip_set_file_compression(archive, at, entry.Method, 0) != 0) {
        Fail(archive, "method of " + entry.Name);
    }
    if (entry.Kind == TZipEntry::TKind::Link &&
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) != 0) {
        Fail(archive, "attributes of " + entry.Name);
    }
}

// Writes the low `bytes` bytes of value, least significant first; 0x1234 with 2 bytes gives 0x34
// then 0x12.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Chunk(std::string_view id, std::string_view body) {
    std::string chunk(id);
    PutLittleEndian(chunk, body.size(), 4);
    chunk += body;
    // RIFF chunks are padded to an even length while the size field keeps the unpadded length;
    // "made for a test" has 15 bytes, giving a 24-byte chunk: id, size 15, body, one zero.
    if (body.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

// The value of sample n of channel c: a sine with a little noise, within -1..1.
double SignalAt(std::uint32_t n, int c) {
    const double tone = std::sin(0.05 * n * (c + 1));
    const double noise = static_cast<double>((n * 2654435761u + c * 40503u) % 1000) / 10000.0;
    // The noise term lies in 0 to 0.0999, so the result lies between -0.9 and about 0.9.
    return 0.85 * tone + noise - 0.05;
}

struct TWavPackOutput {
    std::string Bytes;
};

// Appends each encoded block to the output; a nonzero return tells the encoder the write
// succeeded.
int AppendBlock(void* id, void* data, int32_t count) {
    static_cast<TWavPackOutput*>(id)->Bytes.append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(count));
    return 1;
}

// The sample values as the encoder takes them: 8-bit samples are signed around 0, others
// sign-extended, floats as their bit patterns.
std::vector<int32_t> EncoderSamples(const TWavFile& wav) {
    const int bytes = wav.BitsPerSample / 8;
    std::vector<int32_t> values;
    for (std::size_t at = 0; at + bytes <= wav.Samples.size(); at += bytes) {
        std::uint32_t raw = 0;
        for (int i = 0; i < bytes; ++i)
            raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(wav.Samples[at + i]))
                   << (8 * i);
        if (bytes == 1) {
            // An 8-bit WAV stores unsigned values centred on 128, so a stored 200 becomes 72.
            values.push_back(static_cast<int32_t>(raw) - 128);
        } else if (bytes < 4) {
            const int shift = 32 - 8 * bytes;
            // Sign extension by shifting: for 16 bits, bytes FE FF give raw 0xFFFE, shifted left
            // by 16 to 0xFFFE0000 and back right by 16, which gives -2.
            values.push_back(static_cast<int32_t>(raw << shift) >> shift);
        } else {
            // 32-bit samples, float ones included, pass as their raw bit patterns.
            values.push_back(static_cast<int32_t>(raw));
        }
    }
    return values;
}

}  // namespace

TZipEntry ZipFile(std::string name, std::string content, std::int32_t method) {
    return {TZipEntry::TKind::File, std::move(name), std::move(content), method, 0, 0};
}

TZipEntry ZipRaw(std::string name, std::int32_t method, std::string compressed, std::uint64_t size,
                 std::uint32_t crc) {
    return {TZipEntry::TKind::Raw, std::move(name), std::move(compressed), method, size, crc};
}

TZipEntry ZipFolder(std::string name) {
    return {TZipEntry::TKind::Folder, std::move(name), {}, 0, 0, 0};
}

TZipEntry ZipLink(std::string name, std::string target) {
    return {TZipEntry::TKind::Link, std::move(name), std::move(target), 0, 0, 0};
}

void WriteTestZip(const std::string& zipFile, const std::vector<TZipEntry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE makes the archive start empty even when the file already exists.
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("test zip: cannot create " + zipFile);
    try {
        for (const TZipEntry& entry : entries)
            AddEntry(archive, entry);
    } catch (...) {
        // zip_discard frees the archive without writing anything, then the error passes on to the
        // caller.
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) != 0) {
        // The message is copied first, because zip_discard frees the archive that holds it.
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("test zip: cannot write " + zipFile + ": " + message);
    }
}

std::uint32_t Crc32Of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string RawDeflate(std::string_view content) {
    z_stream stream{};
    // windowBits -15 gives a raw deflate stream with no zlib header or checksum, which is how zip
    // method 8 stores data.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound sizes the output so that one deflate call with Z_FINISH can finish the stream,
    // which the Z_STREAM_END check then confirms.
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The output is trimmed to the real length, and deflateEnd runs before the check so that the
    // stream is freed on failure too.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

TWavFile SynthesiseWav(int bitsPerSample, int channels, bool isFloat, std::uint32_t frames) {
    TWavFile wav;
    wav.BitsPerSample = bitsPerSample;
    wav.Channels = channels;
    wav.Float = isFloat;
    wav.Frames = frames;
    const int bytes = bitsPerSample / 8;
    for (std::uint32_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            const double value = SignalAt(n, c);
            if (isFloat) {
                const float sample = static_cast<float>(value);
                std::uint32_t bits = 0;
                std::memcpy(&bits, &sample, sizeof bits);
                PutLittleEndian(wav.Samples, bits, 4);
            } else {
                // For 16 bits the scale is 32767, and 0.5 gives lround(16383.5) = 16384; for 8
                // bits the scale is 127, and -0.5 gives -64, stored as 64 after adding 128.
                const double scale = std::ldexp(1.0, bitsPerSample - 1) - 1;
                auto sample = static_cast<std::int64_t>(std::lround(value * scale));
                if (bytes == 1)
                    sample += 128;
                // Negative values are written as two's complement low bytes, so -2 in 16 bits
                // becomes FE FF.
                PutLittleEndian(wav.Samples, static_cast<std::uint64_t>(sample), bytes);
            }
        }
    }

    std::string format;
    // Format tag 3 is IEEE float and 1 is integer PCM.
    PutLittleEndian(format, isFloat ? 3 : 1, 2);
    PutLittleEndian(format, static_cast<std::uint64_t>(channels), 2);
    PutLittleEndian(format, wav.SampleRate, 4);
    // Byte rate and block align: 16-bit stereo at 44100 Hz gives 176400 bytes per second and 4
    // bytes per frame.
    PutLittleEndian(format, std::uint64_t{wav.SampleRate} * channels * bytes, 4);
    PutLittleEndian(format, static_cast<std::uint64_t>(channels * bytes), 2);
    PutLittleEndian(format, static_cast<std::uint64_t>(bitsPerSample), 2);
    wav.Trailer = Chunk("note", "made for a test");

    const std::string formatChunk = Chunk("fmt ", format);
    std::string dataHeader = "data";
    PutLittleEndian(dataHeader, wav.Samples.size(), 4);
    // The RIFF size counts everything after its own field; for 10 frames of 16-bit stereo that is
    // 4 + 24 + 8 + 40 + 24 = 100.
    const std::size_t riffSize =
        4 + formatChunk.size() + dataHeader.size() + wav.Samples.size() + wav.Trailer.size();
    wav.Header = "RIFF";
    PutLittleEndian(wav.Header, riffSize, 4);
    // Header ends with the data chunk's header, so Header, Samples and Trailer together form the
    // whole file.
    wav.Header += "WAVE" + formatChunk + dataHeader;
    return wav;
}

std::string EncodeWavPack(const TWavFile& wav) {
    // AppendBlock writes into output, which is declared before the context and so outlives it.
    TWavPackOutput output;
    std::unique_ptr<WavpackContext, decltype(&WavpackCloseFile)> context(
        WavpackOpenFileOutput(AppendBlock, &output, nullptr), WavpackCloseFile);
    if (!context)
        throw std::runtime_error("WavpackOpenFileOutput");
    WavpackContext* wpc = context.get();
    const auto fail = [wpc](const char* what) {
        throw std::runtime_error(std::string(what) + ": " + WavpackGetErrorMessage(wpc));
    };

    WavpackConfig config{};
    config.bytes_per_sample = wav.BitsPerSample / 8;
    config.bits_per_sample = wav.BitsPerSample;
    config.num_channels = wav.Channels;
    // Channel mask 4 is front centre for mono, and 3 is front left plus front right.
    config.channel_mask = wav.Channels == 1 ? 4 : 3;
    config.sample_rate = static_cast<int32_t>(wav.SampleRate);
    // An exponent of 127 marks floats normalised to the range -1.0 to 1.0.
    if (wav.Float)
        config.float_norm_exp = 127;
    if (!WavpackSetConfiguration64(wpc, &config, wav.Frames, nullptr))
        fail("WavpackSetConfiguration64");
    // A copy is passed because WavpackAddWrapper takes a non-const pointer.
    std::string header = wav.Header;
    if (!WavpackAddWrapper(wpc, header.data(), static_cast<uint32_t>(header.size())))
        fail("WavpackAddWrapper");
    if (!WavpackPackInit(wpc))
        fail("WavpackPackInit");
    std::vector<int32_t> samples = EncoderSamples(wav);
    // Samples are interleaved 32-bit values; the count passed is in frames, not in single samples.
    if (!WavpackPackSamples(wpc, samples.data(), wav.Frames) || !WavpackFlushSamples(wpc))
        fail("WavpackPackSamples");
    // Only after the first flush does a trailer count as trailing.
    std::string trailer = wav.Trailer;
    if (!WavpackAddWrapper(wpc, trailer.data(), static_cast<uint32_t>(trailer.size())) ||
        !WavpackFlushSamples(wpc)) {
        fail("WavpackAddWrapper");
    }
    // The context is closed before output is moved out, so the encoder no longer holds a pointer
    // into it.
    context.reset();
    return std::move(output.Bytes);
}

}  // namespace pelk_test
