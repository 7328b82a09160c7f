#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelk_test {

// One entry of a test archive. Files are compressed by libzip with their method; raw entries
// are copied as they are, with the method, size and CRC-32 that the directory should claim.
struct TZipEntry {
    enum class TKind { File, Raw, Folder, Link };
    TKind Kind = TKind::File;
    std::string Name;
    // A file's content, a raw entry's compressed bytes or a link's target.
    std::string Data;
    std::int32_t Method = 0;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
};

TZipEntry ZipFile(std::string name, std::string content, std::int32_t method);
TZipEntry ZipRaw(std::string name, std::int32_t method, std::string compressed, std::uint64_t size,
                 std::uint32_t crc);
TZipEntry ZipFolder(std::string name);
TZipEntry ZipLink(std::string name, std::string target);

// Writes the archive with libzip, entries in order; throws std::runtime_error on failure.
void WriteTestZip(const std::string& zipFile, const std::vector<TZipEntry>& entries);

std::uint32_t Crc32Of(std::string_view bytes);
// The content as a raw deflate stream, the form of a zip entry with method 8.
std::string RawDeflate(std::string_view content);

// A synthesised WAV file in its three parts: RIFF and format header with the data chunk's
// header, the samples, and a trailing chunk after the data.
struct TWavFile {
    int BitsPerSample = 16;
    int Channels = 2;
    bool Float = false;
    std::uint32_t SampleRate = 44100;
    std::uint32_t Frames = 0;
    std::string Header;
    std::string Samples;
    std::string Trailer;

    std::string Bytes() const { return Header + Samples + Trailer; }
};

// A WAV of frames sample frames of a varying signal (floats within -1..1), with a small
// trailing chunk.
TWavFile SynthesiseWav(int bitsPerSample, int channels, bool isFloat, std::uint32_t frames);
// The WavPack stream (lossless) of the WAV, header and trailer kept as its wrappers; throws
// std::runtime_error when the encoder refuses.
std::string EncodeWavPack(const TWavFile& wav);

}  // namespace pelk_test
