/*
 * Writes the recorder's two WAV files. Each file is opened with a 44-byte header whose sizes read
 * zero, samples are appended raw as they arrive, and finalize seeks back to rewrite the header
 * with the byte count kept for that file. Writes are dropped until start succeeds. stop and the
 * destructor both go through finalize, which returns at once when no file is open and the recorder
 * is inactive, so a second call neither rewrites nor logs.
 */
#include "voice/DiagnosticRecorder.h"

#include <array>
#include <bit>
#include <limits>
#include <string>
#include <system_error>

#include "voice/VoiceLog.h"
#include "voice/VoiceTypes.h"

namespace kxo {
namespace {

// WAV data is little-endian, and the samples go to disk straight from memory without byte
// swapping.
static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

constexpr uint32_t kWavFmtChunkBytes = 16;
// The 44 header bytes minus the 8 taken by the "RIFF" tag and this size field; 3200 data bytes
// give a RIFF size of 3236.
constexpr uint32_t kRiffSizeExtraBytes = 36; // header bytes after the RIFF size field
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kWavChannels = 1;
constexpr uint16_t kWavBitsPerSample = 16;
// One channel of 16 bits gives 2 bytes per sample frame.
constexpr uint16_t kWavBlockAlign = kWavChannels * kWavBitsPerSample / 8;

// Stores the value low byte first at any host byte order.
void putU16(std::array<char, kWavHeaderBytes>& header, size_t offset, uint16_t value)
{
    header[offset] = static_cast<char>(value & 0xff);
    header[offset + 1] = static_cast<char>(value >> 8);
}

void putU32(std::array<char, kWavHeaderBytes>& header, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// Copies the four characters of the literal and leaves out its terminator.
void putTag(std::array<char, kWavHeaderBytes>& header, size_t offset, const char (&tag)[5])
{
    for (size_t i = 0; i < 4; ++i) {
        header[offset + i] = tag[i];
    }
}

void logLine(const char* prefix, const std::filesystem::path& outgoing, const std::filesystem::path& received)
{
    appendVoiceLog(std::string(prefix) + " outgoing=" + outgoing.generic_string()
        + " received=" + received.generic_string());
}

} // namespace

void writeWavHeader(std::ostream& stream, uint32_t dataBytes)
{
    std::array<char, kWavHeaderBytes> header {};
    putTag(header, 0, "RIFF");
    putU32(header, 4, dataBytes + kRiffSizeExtraBytes);
    putTag(header, 8, "WAVE");
    putTag(header, 12, "fmt ");
    putU32(header, 16, kWavFmtChunkBytes);
    putU16(header, 20, kWavFormatPcm);
    putU16(header, 22, kWavChannels);
    putU32(header, 24, kVoiceSampleRate);
    // The byte rate is the sample rate times the 2-byte block.
    putU32(header, 28, kVoiceSampleRate * kWavBlockAlign);
    putU16(header, 32, kWavBlockAlign);
    putU16(header, 34, kWavBitsPerSample);
    putTag(header, 36, "data");
    putU32(header, 40, dataBytes);
    // Seeking to 0 lets the same function write the zero-size placeholder and later overwrite it
    // with the final sizes.
    stream.seekp(0);
    stream.write(header.data(), header.size());
}

bool openDiagnosticWav(std::ofstream& stream, const std::filesystem::path& path)
{
    stream.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        return false;
    }
    // Data size 0 keeps the file valid even if it is never finalized.
    writeWavHeader(stream, 0);
    return stream.good();
}

DiagnosticRecorder::~DiagnosticRecorder()
{
    finalize();
}

bool DiagnosticRecorder::start(long long wallClockMs)
{
    // A second start keeps the files and counters of the running recording.
    if (diagnosticActive) {
        return true;
    }
    std::error_code ignored;
    const std::filesystem::path logs = "logs";
    std::filesystem::create_directories(logs, ignored);
    const std::string ms = std::to_string(wallClockMs);
    outgoingPath = logs / ("voice-test-outgoing-" + ms + ".wav");
    receivedPath = logs / ("voice-test-received-" + ms + ".wav");
    outgoingBytes = 0;
    receivedBytes = 0;
    savedPaths.clear();
    // The received file is only opened when the outgoing one opened.
    if (openDiagnosticWav(outgoingWav, outgoingPath) && openDiagnosticWav(receivedWav, receivedPath)) {
        diagnosticActive = true;
        logLine("diagnostic recording started", outgoingPath, receivedPath);
        return true;
    }
    // Closes whichever file did open, so a half-failed start still leaves that file, with an empty
    // data chunk, in the saved paths.
    finalize();
    appendVoiceLog("diagnostic recording start failed");
    return false;
}

std::vector<std::filesystem::path> DiagnosticRecorder::stop()
{
    finalize();
    return savedPaths;
}

void DiagnosticRecorder::finalize()
{
    if (!diagnosticActive && !outgoingWav.is_open() && !receivedWav.is_open()) {
        return;
    }
    diagnosticActive = false;
    // Rebuilt from the files open now, so each path is listed at most once and only when its file
    // was opened.
    savedPaths.clear();
    const auto close = [this](std::ofstream& stream, uint32_t bytes, const std::filesystem::path& path) {
        if (!stream.is_open()) {
            return;
        }
        // Buffered samples reach the file before the header rewrite moves the write position to 0.
        stream.flush();
        writeWavHeader(stream, bytes);
        stream.close();
        savedPaths.push_back(path);
    };
    close(outgoingWav, outgoingBytes, outgoingPath);
    close(receivedWav, receivedBytes, receivedPath);
    logLine("diagnostic recording saved", outgoingPath, receivedPath);
}

void DiagnosticRecorder::writeOutgoing(std::span<const int16_t> samples)
{
    writeDiagnosticSamples(outgoingWav, outgoingBytes, samples);
}

void DiagnosticRecorder::writeReceived(std::span<const int16_t> samples)
{
    writeDiagnosticSamples(receivedWav, receivedBytes, samples);
}

void DiagnosticRecorder::writeDiagnosticSamples(
    std::ofstream& stream, uint32_t& counter, std::span<const int16_t> samples)
{
    // A stream that failed once stays not good, so later samples for that file are skipped and its
    // count stays at what was written.
    if (!diagnosticActive || !stream.good() || samples.empty()) {
        return;
    }
    const uint64_t bytes = samples.size_bytes();
    // The header's sizes are 32-bit (the RIFF size is data + 36); a longer recording stops
    // growing rather than wrapping.
    if (counter + bytes + kRiffSizeExtraBytes > std::numeric_limits<uint32_t>::max()) {
        return;
    }
    stream.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
    if (stream.good()) {
        // The count grows only after a successful write, so the final header never claims bytes
        // that are not in the file.
        counter += static_cast<uint32_t>(bytes);
    }
}

} // namespace kxo
