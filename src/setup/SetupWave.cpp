/*
 * Parses a RIFF/WAVE stream into its format fields and raw sample bytes. It checks the 12-byte
 * RIFF header, then reads 8-byte chunk headers one at a time: "fmt " and "data" chunks are read
 * into the result, and any other chunk is skipped by its declared size. Once both are found, or
 * the stream ends, the format is checked and the wave is returned or refused.
 */
#include "setup/SetupWave.h"

#include <array>
#include <cstring>

namespace kxo {
namespace {

    bool readBytes(std::istream& in, void* out, std::size_t n)
    {
        in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        // False after a short read, since the stream then has its fail bit set.
        return static_cast<bool>(in);
    }

    uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    uint32_t le32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
            | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }

    void skip(std::istream& in, uint32_t n) { in.ignore(static_cast<std::streamsize>(n)); }

} // namespace

std::optional<SetupWave> readSetupWave(std::istream& in)
{
    std::array<uint8_t, 12> riff {};
    if (!readBytes(in, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0
        || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    SetupWave wave;
    bool formatRead = false;
    bool dataRead = false;
    std::array<uint8_t, 8> chunk {};
    // Ends as soon as both chunks are in, or when no full 8-byte header can be read.
    while (!(formatRead && dataRead) && readBytes(in, chunk.data(), chunk.size())) {
        const uint32_t size = le32(chunk.data() + 4);
        // A "fmt " chunk shorter than 16 bytes falls through to the skip branch, as an unknown
        // chunk would.
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && size >= 16) {
            std::array<uint8_t, 16> f {};
            readBytes(in, f.data(), f.size());
            wave.format = SetupWaveFormat { le16(f.data()), le16(f.data() + 2), le32(f.data() + 4),
                le32(f.data() + 8), le16(f.data() + 12), le16(f.data() + 14) };
            // Extension bytes after the 16 basic fields are skipped; formatRead holds only if both
            // the read and the skip succeeded.
            skip(in, size - 16);
            formatRead = static_cast<bool>(in);
        } else if (std::memcmp(chunk.data(), "data", 4) == 0 && size >= 1 && size <= kSetupWaveMaxData) {
            wave.samples.resize(size);
            readBytes(in, wave.samples.data(), size);
            dataRead = static_cast<bool>(in);
        } else {
            skip(in, size);
        }
        // RIFF pads chunks to even length: a chunk of size 7 is followed by one pad byte that is
        // not counted in its size.
        if ((size & 1u) != 0) {
            skip(in, 1);
        }
    }
    // A later "fmt " chunk overwrites an earlier one; only the last one read is checked here.
    if (!formatRead || !dataRead || wave.format.formatTag != 1 || wave.format.bitsPerSample != 16
        || wave.format.channels == 0 || wave.format.blockAlign == 0) {
        return std::nullopt;
    }
    return wave;
}

} // namespace kxo
