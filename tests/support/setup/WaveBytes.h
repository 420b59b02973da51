#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Builders of small RIFF/WAVE files for the lobby's sound tests.
namespace kxo::test {

inline void put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// A chunk with its id, size and body; an odd body gets its pad byte unless told otherwise.
inline std::string waveChunk(const char* id, const std::string& body, bool pad = true)
{
    std::string out(id, 4);
    put32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (pad && body.size() % 2 == 1) {
        out.push_back('\0');
    }
    return out;
}

// A "fmt " body: the six fields, then `extra` bytes of extension.
inline std::string waveFormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, std::size_t extra = 0)
{
    std::string body;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * align);
    put16(body, align);
    put16(body, bits);
    body.append(extra, '\x7f');
    return body;
}

inline std::string riffFile(const std::string& chunks, const char* form = "WAVE")
{
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(4 + chunks.size()));
    out += form;
    out += chunks;
    return out;
}

inline std::string pcm16Wave(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels = 1)
{
    std::string data;
    for (const int16_t s : samples) {
        put16(data, static_cast<uint16_t>(s));
    }
    return riffFile(waveChunk("fmt ", waveFormatBody(1, channels, rate, 16)) + waveChunk("data", data));
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace kxo::test
