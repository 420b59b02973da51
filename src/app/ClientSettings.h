#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/SetupTypes.h"
#include "voice/VoiceTypes.h"

// The settings file kxo_client_settings.ini in the working directory and the KXO_ environment
// variables laid over it at start-up. Numbers are written and read the same way under every
// process locale.
namespace kxo {

inline constexpr const char* kClientSettingsFileName = "kxo_client_settings.ini";

// The working directory as it is now, joined with the file name; computed for every call.
std::filesystem::path savedClientSettingsPath();

// Rewrites the whole file (18 lines), through a symbolic link to its target and keeping the
// file's permissions; nothing is reported when it cannot be written, and the previous file
// then stays as it was.
void saveClientSettings(const AppSettings& settings);
// Reads the file into `settings`, changing only the fields of the lines it accepts; a missing
// or unreadable file leaves the record alone.
void loadSavedClientSettings(AppSettings& settings);

// The file's bytes for a record, and the reading of such bytes: what the two operations
// above write and read.
std::string clientSettingsText(const AppSettings& settings);
void readClientSettingsText(std::string_view text, AppSettings& settings);

// Removes every leading and trailing byte of value 32 or less.
std::string trim(std::string_view text);

AudioCodec parseAudioCodec(std::string_view text, AudioCodec fallback);
VoiceTransportMode parseVoiceTransportMode(std::string_view text, VoiceTransportMode fallback);
NoiseSuppressionLevel parseNoiseSuppressionLevel(std::string_view text, NoiseSuppressionLevel fallback);
// The words the file holds for a codec and a transport mode ("opus", "auto" for any value
// without a word of its own); the boot lines show the same words.
const char* codecWord(AudioCodec codec);
const char* transportWord(VoiceTransportMode mode);

// True only when the variable is set to exactly "1".
bool envFlagEnabled(const char* name);
// A virtual-key code from the variable: a single letter or digit gives that key, otherwise
// a number (decimal, 0x hexadecimal, 0 octal) in 1..255.
std::optional<int> readVirtualKeyEnv(const char* name);

// Lays the KXO_ override variables over the record (start-up, right after the file).
void applyEnvironmentOverrides(AppSettings& settings);

// The number rules of the file and the environment: leading blanks and a sign, then the
// number; whatever follows is ignored. No number, or one out of the type's range, gives none.
std::optional<int32_t> parseSettingsInteger(std::string_view text);
std::optional<float> parseSettingsFloat(std::string_view text);

} // namespace kxo
