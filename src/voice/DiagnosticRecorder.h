#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <span>
#include <vector>

namespace kxo {

// Records what the engine sends and what it plays into two 16 kHz mono WAV files under logs/,
// so a user can hear both ends of a call when reporting a problem.
class DiagnosticRecorder {
public:
    DiagnosticRecorder() = default;
    ~DiagnosticRecorder();
    DiagnosticRecorder(const DiagnosticRecorder&) = delete;
    DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

    // Opens logs/voice-test-outgoing-<ms>.wav and logs/voice-test-received-<ms>.wav, ms being
    // the wall clock at the start. True when already running or when both files opened.
    bool start(long long wallClockMs);
    // Finalizes and returns the saved files.
    std::vector<std::filesystem::path> stop();
    // Rewrites both headers with the real sizes and closes the files.
    void finalize();
    bool active() const { return diagnosticActive; }

    void writeOutgoing(std::span<const int16_t> samples);
    void writeReceived(std::span<const int16_t> samples);

    // Written when the recording is stopped or fails, otherwise kept.
    const std::vector<std::filesystem::path>& saved() const { return savedPaths; }

private:
    void writeDiagnosticSamples(std::ofstream& stream, uint32_t& counter, std::span<const int16_t> samples);

    std::ofstream outgoingWav;
    std::ofstream receivedWav;
    std::filesystem::path outgoingPath;
    std::filesystem::path receivedPath;
    std::vector<std::filesystem::path> savedPaths;
    uint32_t outgoingBytes = 0;
    uint32_t receivedBytes = 0;
    bool diagnosticActive = false;
};

inline constexpr size_t kWavHeaderBytes = 44;

// Seeks to offset 0 and writes the 44-byte header of a 16 kHz mono 16-bit PCM file.
void writeWavHeader(std::ostream& stream, uint32_t dataBytes);
// Opens (truncating) for binary writing and writes a header with data size 0.
bool openDiagnosticWav(std::ofstream& stream, const std::filesystem::path& path);

} // namespace kxo
