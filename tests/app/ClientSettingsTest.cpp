/*
 * Tests the client settings file and the environment overrides. clientSettingsText writes a fixed
 * list of eighteen key=value lines. readClientSettingsText and loadSavedClientSettings read such
 * text back over an existing record, saveClientSettings writes the file in the working directory
 * through a replacement file, and applyEnvironmentOverrides lays KXO_ variables on top. Records
 * are compared through describe, which prints every field, so any stray change shows by name.
 * Tests that touch the file first enter a fresh TempDir, because savedClientSettingsPath follows
 * the working directory; tests that read the environment first clear every listed variable through
 * ScopedEnvironment.
 */
#include "app/ClientSettings.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/EnvironmentVariables.h"
#include "platform/FileReplace.h"
#include "support/NotRun.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"
#include "support/voice/EnvironmentVariable.h"

namespace kxo {
namespace {

// Every field, floats with all their digits, so that two records compare as texts and a
// mismatch shows the field.
std::string describe(const AppSettings& s)
{
    const AudioSettings& a = s.audio;
    char floats[160];
    // %.9g prints nine significant digits, enough to tell any two floats apart, so a round trip
    // that moves a float by its last bit fails the comparison instead of hiding behind six-digit
    // output.
    std::snprintf(floats, sizeof floats, "vad=%.9g in=%.9g out=%.9g game=%.9g", a.vadThreshold, a.inputGain,
        a.outputGain, a.gameVolume);
    std::ostringstream out;
    // The coordinator URL, room password and hotkey are printed although the file does not hold
    // them, so a test can check that reading leaves them untouched.
    out << "nick=[" << s.nick << "] userId=[" << s.userId << "] url=[" << s.coordinatorUrl << "] password=["
        << s.roomPassword << "] icon=" << s.iconIndex << " inDev=[" << a.inputDeviceName << "] outDev=["
        << a.outputDeviceName << "] " << floats << " ptt=" << a.pushToTalk << " pttKey=" << a.pushToTalkVirtualKey
        << " buffer=" << a.receiveBufferMs << " packet=" << a.voicePacketMs
        << " codec=" << static_cast<int>(a.codec) << " transport=" << static_cast<int>(a.transport)
        << " noise=" << static_cast<int>(a.noiseSuppression) << " aec=" << a.echoCancellation << " hotkey="
        << s.hotkey.virtualKey << s.hotkey.ctrl << s.hotkey.shift << s.hotkey.alt;
    return out.str();
}

std::string readBytes(const std::filesystem::path& path)
{
    // Binary mode keeps CR bytes, so line ends are compared exactly as written; a missing file
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

AppSettings sampleSettings()
{
    // Built to exercise the writer: a non-ASCII nick, a device name containing "=", an empty
    // output device, a float that is not exactly 0.015 but prints as 0.015, one that needs
    // exponent form, and enums off their defaults. It matches kSampleFile line for line.
    AppSettings s;
    s.nick = "Дима";
    s.userId = "u-1234";
    s.coordinatorUrl = "ws://10.0.0.1:8080/ws";
    s.roomPassword = "secret";
    s.iconIndex = 7;
    s.audio.inputDeviceName = "Mic (A=B)";
    s.audio.outputDeviceName = "";
    s.audio.vadThreshold = 0.0149999997f;
    s.audio.inputGain = 1.25f;
    s.audio.outputGain = 1.0f;
    s.audio.gameVolume = 0.00001f;
    s.audio.pushToTalk = true;
    s.audio.pushToTalkVirtualKey = 5;
    s.audio.receiveBufferMs = 120;
    s.audio.voicePacketMs = 40;
    s.audio.codec = AudioCodec::Adpcm;
    s.audio.transport = VoiceTransportMode::Relay;
    s.audio.noiseSuppression = NoiseSuppressionLevel::Medium;
    s.audio.echoCancellation = true;
    return s;
}

// The exact bytes clientSettingsText must give for sampleSettings. The key order is fixed, and
// there is no URL, password or hotkey. Booleans are written as 0/1 and enums as lowercase words,
// and gameVolume is stored under the key gameGain. The line sensitivityCalibration=2 is the marker
// telling the reader that the threshold needs no shift.
constexpr const char* kSampleFile = "nick=Дима\n"
                                    "userId=u-1234\n"
                                    "iconIndex=7\n"
                                    "inputDeviceName=Mic (A=B)\n"
                                    "outputDeviceName=\n"
                                    "vadThreshold=0.015\n"
                                    "sensitivityCalibration=2\n"
                                    "inputGain=1.25\n"
                                    "outputGain=1\n"
                                    "gameGain=1e-05\n"
                                    "pushToTalk=1\n"
                                    "pushToTalkVirtualKey=5\n"
                                    "receiveBufferMs=120\n"
                                    "voicePacketMs=40\n"
                                    "codec=adpcm\n"
                                    "transport=relay\n"
                                    "noiseSuppression=medium\n"
                                    "echoCancellation=1\n";

// The process locale as Qt sets it for a Russian user (decimal comma), for one test.
class RussianLocale {
public:
    RussianLocale()
    {
        // Sets the C locale, which printf and strtod use. active stays false when the system lacks
        // this locale, and then nothing is changed.
        active = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
        if (active) {
            // Also sets the C++ global locale, which streams created afterwards pick up.
            std::locale::global(std::locale("ru_RU.UTF-8"));
        }
    }
    // Puts both locales back to their defaults even when the constructor changed nothing, so no
    // later test runs with a decimal comma.
    ~RussianLocale()
    {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    bool active = false;
};

// savedClientSettingsPath is recomputed from the current directory on each call: once the second
// TempDir is entered, it points there and not to the first.
TEST(ClientSettings, PathIsTheWorkingDirectoryAtEachCall)
{
    test::TempDir first(test::TempDir::Enter::Yes);
    EXPECT_EQ(savedClientSettingsPath(), std::filesystem::current_path() / "kxo_client_settings.ini");
    test::TempDir second(test::TempDir::Enter::Yes);
    EXPECT_EQ(savedClientSettingsPath(), second.path() / "kxo_client_settings.ini");
}

TEST(ClientSettings, WritesTheEighteenLinesByteForByte)
{
    // Byte-for-byte comparison, so any change in key order, number format or line end shows up
    // here.
    EXPECT_EQ(clientSettingsText(sampleSettings()), kSampleFile);

    AppSettings defaults;
    // The other three fields get enum values outside their lists; the writer puts opus, auto and
    // off in their place rather than failing or writing a number.
    defaults.iconIndex = 14; // clamped on output
    defaults.audio.codec = static_cast<AudioCodec>(9);
    defaults.audio.transport = static_cast<VoiceTransportMode>(-1);
    defaults.audio.noiseSuppression = static_cast<NoiseSuppressionLevel>(7);
    EXPECT_EQ(clientSettingsText(defaults),
        "nick=Player\nuserId=\niconIndex=9\ninputDeviceName=\noutputDeviceName=\nvadThreshold=0.01\n"
        "sensitivityCalibration=2\ninputGain=1\noutputGain=1\ngameGain=1\npushToTalk=0\n"
        "pushToTalkVirtualKey=86\nreceiveBufferMs=60\nvoicePacketMs=20\ncodec=opus\ntransport=auto\n"
        "noiseSuppression=off\nechoCancellation=0\n");
}

// Under a decimal-comma locale the file must still use dots, and reading must still parse them, or
// the same file would read differently depending on the user's locale.
TEST(ClientSettings, FileIsTheSameUnderARussianLocale)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    RussianLocale russian;
    KXO_REQUIRE_INSTALLED(russian.active, "the ru_RU.UTF-8 locale is not installed");
    char printed[32];
    // Proves that the locale really took effect; without a comma here the rest of the test would
    // show nothing.
    std::snprintf(printed, sizeof printed, "%g", 1.25);
    ASSERT_STREQ(printed, "1,25") << "the locale should use a decimal comma";

    saveClientSettings(sampleSettings());
    EXPECT_EQ(readBytes(savedClientSettingsPath()), kSampleFile);

    AppSettings loaded;
    loadSavedClientSettings(loaded);
    AppSettings expected = sampleSettings();
    // loaded started as a default record, and the file holds neither the URL nor the password, so
    // both keep their default values.
    expected.coordinatorUrl = AppSettings().coordinatorUrl;
    expected.roomPassword = "";
    EXPECT_EQ(describe(loaded), describe(expected));
}

// Each case changes the sample, saves it, and reads it back into a record whose URL, password and
// hotkey differ from the sample's. The result must equal the written record with only the reader's
// clamps applied.
TEST(ClientSettings, RoundTripThroughTheFileKeepsTheRecordWithinTheReaderClamps)
{
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change; // on the written record
        std::function<void(AppSettings&)> clamp; // what reading back changes
    };
    const Case cases[] = {
        { "sample", [](AppSettings&) {}, [](AppSettings&) {} },
        { "defaults", [](AppSettings& s) { s = AppSettings(); }, [](AppSettings&) {} },
        { "out of the clamps",
            [](AppSettings& s) {
                // iconIndex -4 comes back as 0 (range 0..9), outputGain 3.5 as 2 (0..2),
                // gameVolume 1.7 as 1 (0..1), buffer 2 as 5 (5..1000) and packet 900 as 500
                // (1..500).
                s.iconIndex = -4;
                s.audio.outputGain = 3.5f;
                s.audio.gameVolume = 1.7f;
                s.audio.receiveBufferMs = 2;
                s.audio.voicePacketMs = 900;
                s.audio.inputGain = 7.5f; // no clamp on reading
                s.audio.vadThreshold = 0.3f; // kept: the file carries the marker
                // Not clamped by the reader, so it comes back as -20.
                s.audio.pushToTalkVirtualKey = -20;
            },
            [](AppSettings& s) {
                s.iconIndex = 0;
                s.audio.outputGain = 2.0f;
                s.audio.gameVolume = 1.0f;
                s.audio.receiveBufferMs = 5;
                s.audio.voicePacketMs = 500;
            } },
        { "odd floats",
            [](AppSettings& s) {
                // Values with no short decimal form check that the writer prints enough digits for
                // each float to be read back bit for bit.
                s.audio.vadThreshold = 0.0123456f;
                s.audio.inputGain = 123456.0f;
                s.audio.outputGain = 0.000125f;
            },
            [](AppSettings&) {} },
    };
    for (const auto& c : cases) {
        test::TempDir dir(test::TempDir::Enter::Yes);
        AppSettings written = sampleSettings();
        c.change(written);
        saveClientSettings(written);

        AppSettings loaded; // the fields the file does not hold keep their own values
        loaded.coordinatorUrl = "ws://elsewhere/ws";
        loaded.roomPassword = "kept";
        loaded.hotkey.virtualKey = 70;
        loadSavedClientSettings(loaded);

        AppSettings expected = written;
        c.clamp(expected);
        expected.coordinatorUrl = "ws://elsewhere/ws";
        expected.roomPassword = "kept";
        expected.hotkey.virtualKey = 70;
        EXPECT_EQ(describe(loaded), describe(expected)) << c.name;
    }
}

// With no file, and with a directory standing where the file should be, loading changes nothing at
// all, not even the threshold shift that an unmarked file gets.
TEST(ClientSettings, MissingOrUnreadableFileLeavesTheRecordWithoutCalibrationShift)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    AppSettings settings = sampleSettings();
    loadSavedClientSettings(settings);
    EXPECT_EQ(describe(settings), describe(sampleSettings()));

    // A directory cannot be read as a file, so this covers the unreadable case.
    std::filesystem::create_directory(savedClientSettingsPath());
    loadSavedClientSettings(settings);
    EXPECT_EQ(describe(settings), describe(sampleSettings()));
}

TEST(ClientSettings, ReaderRules)
{
    // Each file text is read over `base`; `expect` turns the base into the expected record.
    AppSettings base;
    // The base differs from the defaults in nick, userId, iconIndex, input device and pushToTalk,
    // so a case can show a line leaving a field alone, such as "nick=" or "pushToTalk=true".
    base.nick = "Host";
    base.userId = "old-id";
    base.iconIndex = 4;
    base.audio.inputDeviceName = "Old mic";
    base.audio.pushToTalk = true;
    // Every case after the first block starts with this marker, so the threshold shift does not
    // disturb what the case checks.
    const std::string marker = "sensitivityCalibration=2\n";
    // Keys and words are trimmed, and keys must match case exactly ("Codec" is ignored). Only the
    // first "=" splits, so a value may contain more. The last duplicate line wins, and lines with
    // no "=" or an empty key are skipped. An empty value clears userId and the device names, but
    // an empty nick is ignored.
    struct Case {
        std::string text;
        std::function<void(AppSettings&)> expect;
    };
    // Without a final sensitivityCalibration of 2 (or 7), the threshold is lowered after reading:
    // 0.05 becomes 0.03, 0.2 becomes 0.085, and the base's own 0.01 becomes 0.005 when no
    // threshold is read. The marker counts wherever it stands and the last one wins, so 2 followed
    // by 0 still shifts; 1 and "two" shift as well.
    const Case cases[] = {
        // calibration shift
        { "vadThreshold=0.05\n", [](AppSettings& s) { s.audio.vadThreshold = 0.05f - 0.02f; } },
        { "vadThreshold=0.2\n", [](AppSettings& s) { s.audio.vadThreshold = 0.085f; } },
        { "", [](AppSettings& s) { s.audio.vadThreshold = 0.005f; } },
        { "nick=A\n", [](AppSettings& s) { s.nick = "A", s.audio.vadThreshold = 0.005f; } },
        { "vadThreshold=0.05\nsensitivityCalibration=2\n", [](AppSettings& s) { s.audio.vadThreshold = 0.05f; } },
        { "sensitivityCalibration=7\nvadThreshold=0.2", [](AppSettings& s) { s.audio.vadThreshold = 0.2f; } },
        { "sensitivityCalibration=1\nvadThreshold=0.05\n",
            [](AppSettings& s) { s.audio.vadThreshold = 0.05f - 0.02f; } },
        { "sensitivityCalibration=2\nsensitivityCalibration=0\nvadThreshold=0.05\n",
            [](AppSettings& s) { s.audio.vadThreshold = 0.05f - 0.02f; } },
        { "vadThreshold=0.05\nsensitivityCalibration=two\n",
            [](AppSettings& s) { s.audio.vadThreshold = 0.05f - 0.02f; } },
        // trimmed keys and words, exact keys, line ends
        { marker + " \t codec  =  ADPCM \r\n", [](AppSettings& s) { s.audio.codec = AudioCodec::Adpcm; } },
        { marker + "Codec=adpcm\n", [](AppSettings&) {} },
        { marker + "nick=A\r\nuserId=B", [](AppSettings& s) { s.nick = "A", s.userId = "B"; } },
        { marker + "no equals sign\n\n=\nnick=A\n", [](AppSettings& s) { s.nick = "A"; } },
        { marker + "nick=  two  words \n", [](AppSettings& s) { s.nick = "two  words"; } },
        { marker + "nick=A\nnick=B\n", [](AppSettings& s) { s.nick = "B"; } },
        { marker + "whatever=1\n", [](AppSettings&) {} },
        // empty values
        { marker + "nick=\n", [](AppSettings&) {} },
        { marker + "userId=\n", [](AppSettings& s) { s.userId = ""; } },
        { marker + "inputDeviceName=\noutputDeviceName=\n", [](AppSettings& s) { s.audio.inputDeviceName = ""; } },
        // "=" inside a value
        { marker + "inputDeviceName=Mic (A=B)\n", [](AppSettings& s) { s.audio.inputDeviceName = "Mic (A=B)"; } },
        { marker + "userId==x=\n", [](AppSettings& s) { s.userId = "=x="; } },
        // boolean words
        { marker + "pushToTalk=on\n", [](AppSettings& s) { s.audio.pushToTalk = false; } },
        { marker + "pushToTalk=True\n", [](AppSettings& s) { s.audio.pushToTalk = false; } },
        { marker + "pushToTalk=true\n", [](AppSettings&) {} },
        { marker + "echoCancellation=on\n", [](AppSettings& s) { s.audio.echoCancellation = true; } },
        { marker + "echoCancellation=true\n", [](AppSettings& s) { s.audio.echoCancellation = true; } },
        { marker + "echoCancellation=yes\n", [](AppSettings&) {} },
        // aliases
        { marker + "gameVolume=0.25\n", [](AppSettings& s) { s.audio.gameVolume = 0.25f; } },
        { marker + "gameGain=0.25\ngameVolume=0.5\n", [](AppSettings& s) { s.audio.gameVolume = 0.5f; } },
        { marker + "audioCodec=raw\n", [](AppSettings& s) { s.audio.codec = AudioCodec::Pcm; } },
        { marker + "voiceCodec=LowBandwidth\n", [](AppSettings& s) { s.audio.codec = AudioCodec::Adpcm; } },
        { marker + "transportMode=direct_udp\n", [](AppSettings& s) { s.audio.transport = VoiceTransportMode::Udp; } },
        { marker + "voiceTransport=ws\n", [](AppSettings& s) { s.audio.transport = VoiceTransportMode::Relay; } },
        { marker + "noiseSuppressionLevel=med\n",
            [](AppSettings& s) { s.audio.noiseSuppression = NoiseSuppressionLevel::Medium; } },
        { marker + "codec=pcm\ncodec=mp3\n", [](AppSettings& s) { s.audio.codec = AudioCodec::Pcm; } },
        // clamps
        { marker + "receiveBufferMs=2\n", [](AppSettings& s) { s.audio.receiveBufferMs = 5; } },
        { marker + "receiveBufferMs=5000\n", [](AppSettings& s) { s.audio.receiveBufferMs = 1000; } },
        { marker + "voicePacketMs=0\n", [](AppSettings& s) { s.audio.voicePacketMs = 1; } },
        { marker + "voicePacketMs=501\n", [](AppSettings& s) { s.audio.voicePacketMs = 500; } },
        { marker + "iconIndex=-3\n", [](AppSettings& s) { s.iconIndex = 0; } },
        { marker + "iconIndex=12\n", [](AppSettings& s) { s.iconIndex = 9; } },
        { marker + "outputGain=5\n", [](AppSettings& s) { s.audio.outputGain = 2.0f; } },
        { marker + "outputGain=-1\n", [](AppSettings& s) { s.audio.outputGain = 0.0f; } },
        { marker + "gameGain=1.5\n", [](AppSettings& s) { s.audio.gameVolume = 1.0f; } },
        { marker + "inputGain=9.5\nvadThreshold=-1\n",
            [](AppSettings& s) { s.audio.inputGain = 9.5f, s.audio.vadThreshold = -1.0f; } },
        { marker + "pushToTalkVirtualKey=-300\n", [](AppSettings& s) { s.audio.pushToTalkVirtualKey = -300; } },
        // tolerant numbers; a bad one skips only its own line
        { marker + "receiveBufferMs=12ms\n", [](AppSettings& s) { s.audio.receiveBufferMs = 12; } },
        { marker + "receiveBufferMs=+80\n", [](AppSettings& s) { s.audio.receiveBufferMs = 80; } },
        { marker + "iconIndex=x\nnick=Next\n", [](AppSettings& s) { s.nick = "Next"; } },
        { marker + "iconIndex=\nnick=Next\n", [](AppSettings& s) { s.nick = "Next"; } },
        { marker + "receiveBufferMs=99999999999\nvoicePacketMs=30\n",
            [](AppSettings& s) { s.audio.voicePacketMs = 30; } },
        { marker + "iconIndex=+-3\n", [](AppSettings&) {} },
        { marker + "inputGain=1,5\n", [](AppSettings& s) { s.audio.inputGain = 1.0f; } },
        { marker + "inputGain=-.5x\n", [](AppSettings& s) { s.audio.inputGain = -0.5f; } },
        { marker + "inputGain=2.5e-1dB\n", [](AppSettings& s) { s.audio.inputGain = 0.25f; } },
        { marker + "inputGain=1e39\noutputGain=0.5\n", [](AppSettings& s) { s.audio.outputGain = 0.5f; } },
        { marker + "inputGain=nan\n", [](AppSettings&) {} },
        { marker + "inputGain=inf\n", [](AppSettings&) {} },
        { marker + "inputGain=.\n", [](AppSettings&) {} },
        { marker + "vadThreshold=abc\n", [](AppSettings&) {} },
    };
    // Booleans differ by key: pushToTalk reads "true" as on but "True" and "on" as off, while
    // echoCancellation takes "on" and "true" but not "yes". Numbers may carry a sign and trailing
    // text ("12ms" gives 12, "-.5x" gives -0.5, "1,5" gives 1). Empty values, "+-3", words, ints
    // that overflow, 1e39, nan, inf and "." skip only their own line. inputGain, vadThreshold and
    // the key have no clamp.
    for (const auto& c : cases) {
        AppSettings read = base;
        readClientSettingsText(c.text, read);
        AppSettings expected = base;
        c.expect(expected);
        EXPECT_EQ(describe(read), describe(expected)) << "file: " << c.text;
    }
}

// Bytes below 0x20 are dropped from text values on writing. A nick containing a newline therefore
// cannot add a pushToTalk line, and the injected key reads back as part of the value; 0x7f is
// kept.
TEST(ClientSettings, ControlBytesInTextsDoNotBecomeSettingsLines)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    AppSettings settings;
    settings.nick = "x\npushToTalk=1";
    settings.userId = "id\r\nechoCancellation=1";
    // The explicit length keeps the NUL byte; a plain literal would end the string before it.
    settings.audio.inputDeviceName = std::string("Mic\0\t\x1f\x7f", 7);
    saveClientSettings(settings);

    const std::string bytes = readBytes(savedClientSettingsPath());
    // Eighteen newline bytes means exactly the eighteen keys and no injected line.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 18);
    EXPECT_NE(bytes.find("nick=xpushToTalk=1\n"), std::string::npos);

    AppSettings loaded;
    loadSavedClientSettings(loaded);
    EXPECT_FALSE(loaded.audio.pushToTalk);
    EXPECT_FALSE(loaded.audio.echoCancellation);
    EXPECT_EQ(loaded.nick, "xpushToTalk=1");
    EXPECT_EQ(loaded.userId, "idechoCancellation=1");
    EXPECT_EQ(loaded.audio.inputDeviceName, "Mic\x7f");
}

// Saving writes a replacement file first. When that file cannot be created, the save gives up
// quietly and the old file stays whole.
TEST(ClientSettings, FailedWriteLeavesTheOldFile)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    const AppSettings old = sampleSettings();
    saveClientSettings(old);
    ASSERT_EQ(readBytes(savedClientSettingsPath()), kSampleFile);

    // The temporary file cannot be made: something else holds its name.
    const auto blocker = replacementFilePath(savedClientSettingsPath());
    // A non-empty directory at that name, which no file can be opened as or renamed over.
    std::filesystem::create_directory(blocker);
    writeBytes(blocker / "inside", "x");
    AppSettings changed = old;
    changed.nick = "Changed";
    saveClientSettings(changed);
    EXPECT_EQ(readBytes(savedClientSettingsPath()), kSampleFile);

    // Once the blocker is gone, the same save succeeds. The directory listing then shows that the
    // replacement file was moved into place and not left behind.
    std::filesystem::remove_all(blocker);
    saveClientSettings(changed);
    AppSettings loaded;
    loadSavedClientSettings(loaded);
    EXPECT_EQ(loaded.nick, "Changed");
    // Nothing but the file itself is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string> { "kxo_client_settings.ini" });
}

// The save must write through the symbolic link to its target and keep the target's owner-only
// mode. It must not replace the link with a plain file or create a file with default permissions.
TEST(ClientSettings, SavingKeepsTheFilesModeAndItsLink)
{
    // The settings kept elsewhere (a folder of private files) and linked into the working
    // directory, readable by the user alone.
    test::TempDir dir(test::TempDir::Enter::Yes);
    const auto kept = dir.path() / "private" / "client.ini";
    std::filesystem::create_directories(kept.parent_path());
    writeBytes(kept, "nick=Old\n");
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A relative target, resolved against the folder the link sits in.
    std::filesystem::create_symlink("private/client.ini", savedClientSettingsPath());

    saveClientSettings(sampleSettings());
    EXPECT_TRUE(std::filesystem::is_symlink(savedClientSettingsPath()));
    EXPECT_EQ(readBytes(kept), kSampleFile);
    EXPECT_EQ(std::filesystem::status(kept).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// In a folder without write permission no replacement file can be made. The save then writes the
// existing, writable file in place.
TEST(ClientSettings, SavingInAReadOnlyFolderWritesTheWritableFile)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    saveClientSettings(sampleSettings());
    // As root the save runs as another user, who owns the file but not the folder.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(savedClientSettingsPath().c_str(), test::kOtherUserId, test::kOtherGroupId), 0);
    }
    // 0555 removes write permission on the folder for everyone; root would ignore it, hence the
    // save runs without root rights.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // runWithoutRootRights gives an empty optional when it cannot run the function as a user
    // without root rights; the test then skips.
    const std::optional<bool> saved = test::runWithoutRootRights([] {
        AppSettings changed = sampleSettings();
        changed.nick = "Changed";
        saveClientSettings(changed);
        return true;
    });
    // The folder's mode is restored before any skip, so the TempDir can delete the file inside it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    if (!saved) {
        GTEST_SKIP() << "cannot run as a user without root rights here";
    }
    AppSettings loaded;
    loadSavedClientSettings(loaded);
    EXPECT_EQ(loaded.nick, "Changed");
}

// A 0444 file in a writable folder could be replaced by renaming over it, but the save must
// refuse. The content, the mode and the single directory entry all stay.
TEST(ClientSettings, SavingLeavesAReadOnlyFileAlone)
{
    // The user write-protected the settings to keep them; the folder is the user's own.
    test::TempDir dir(test::TempDir::Enter::Yes);
    saveClientSettings(sampleSettings());
    if (::geteuid() == 0) {
        // As root, both folder and file go to the other user. After root rights are dropped, the
        // folder is that user's own and only the file's mode stops the write.
        ASSERT_EQ(::chown(dir.path().c_str(), test::kOtherUserId, test::kOtherGroupId), 0);
        ASSERT_EQ(::chown(savedClientSettingsPath().c_str(), test::kOtherUserId, test::kOtherGroupId), 0);
    }
    ASSERT_EQ(::chmod(savedClientSettingsPath().c_str(), 0444), 0);
    const std::optional<bool> saved = test::runWithoutRootRights([] {
        AppSettings changed = sampleSettings();
        changed.nick = "Changed";
        saveClientSettings(changed);
        return true;
    });
    if (!saved) {
        GTEST_SKIP() << "cannot run as a user without root rights here";
    }
    EXPECT_EQ(readBytes(savedClientSettingsPath()), kSampleFile);
    EXPECT_EQ(std::filesystem::status(savedClientSettingsPath()).permissions(), std::filesystem::perms(0444));
    // Exactly one entry, so no replacement file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ClientSettings, TrimRemovesBytesUpToBlankAtBothEnds)
{
    // trim drops every byte from 0x00 through 0x20 at either end and keeps bytes from 0x7f up, so
    // multi-byte UTF-8 sequences and DEL survive; inner blanks stay.
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { " \t\r\n ", "" },
        { std::string("\0\x01 a b \x1f\x20", 9), "a b" },
        { "\xd0\x94\xd0\xb8 ", "\xd0\x94\xd0\xb8" },
        { "\x80x\xff", "\x80x\xff" },
        { "\x7f", "\x7f" },
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(trim(in), out) << '[' << in << ']';
    }
}

// Each parser accepts its words in any case after trimming. "default", "low" and "none" appear in
// more than one list. Anything else returns the fallback, including words with inner spaces,
// non-ASCII bytes and "4", which is past the noise levels.
TEST(ClientSettings, WordParsers)
{
    struct Case {
        const char* word;
        // Expected enum values as ints, or -1 when the word must give the fallback.
        int codec; // -1: the fallback
        int transport;
        int noise;
    };
    const int keep = -1;
    const Case cases[] = {
        { "opus", 0, keep, keep },
        { "default", 0, 0, keep },
        { "adpcm", 1, keep, keep },
        { "low", 1, keep, 1 },
        { "lowbandwidth", 1, keep, keep },
        { "pcm", 2, keep, keep },
        { "raw", 2, keep, keep },
        { "none", 2, keep, 0 },
        { "auto", keep, 0, keep },
        { "udp", keep, 1, keep },
        { "direct", keep, 1, keep },
        { "directudp", keep, 1, keep },
        { "direct_udp", keep, 1, keep },
        { "udp_only", keep, 1, keep },
        { "udponly", keep, 1, keep },
        { "relay", keep, 2, keep },
        { "ws", keep, 2, keep },
        { "server", keep, 2, keep },
        { "websocket", keep, 2, keep },
        { "relayonly", keep, 2, keep },
        { "relay_only", keep, 2, keep },
        { "server_only", keep, 2, keep },
        { "serveronly", keep, 2, keep },
        { "off", keep, keep, 0 },
        { "disabled", keep, keep, 0 },
        { "0", keep, keep, 0 },
        { "1", keep, keep, 1 },
        { "med", keep, keep, 2 },
        { "medium", keep, keep, 2 },
        { "2", keep, keep, 2 },
        { "high", keep, keep, 3 },
        { "3", keep, keep, 3 },
        { " \tHiGh\r\n", keep, keep, 3 },
        { "OPUS", 0, keep, keep },
        { "Relay_Only ", keep, 2, keep },
        { "", keep, keep, keep },
        { "relay only", keep, keep, keep },
        { "4", keep, keep, keep },
        { "\xd0\x9e\xd0\xbf\xd1\x83\xd1\x81", keep, keep, keep },
    };
    // Fallbacks that no word maps to by chance.
    const auto codecFallback = static_cast<AudioCodec>(77);
    const auto transportFallback = static_cast<VoiceTransportMode>(77);
    const auto noiseFallback = static_cast<NoiseSuppressionLevel>(77);
    // Maps -1 to 77, so a rejected word is seen to return exactly the fallback it was given.
    const auto expected = [](int value) { return value == -1 ? 77 : value; };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(parseAudioCodec(c.word, codecFallback)), expected(c.codec)) << c.word;
        EXPECT_EQ(static_cast<int>(parseVoiceTransportMode(c.word, transportFallback)), expected(c.transport))
            << c.word;
        EXPECT_EQ(static_cast<int>(parseNoiseSuppressionLevel(c.word, noiseFallback)), expected(c.noise)) << c.word;
    }
}

// Sets the listed variables for one case with every other settings variable unset, and puts
// the environment back as it was afterwards.
class ScopedEnvironment {
public:
    // Every name environmentVariables lists is saved and unset before this case's own variables
    // are set, so values from the shell or from earlier cases cannot leak in.
    explicit ScopedEnvironment(const std::vector<std::pair<const char*, std::string>>& values)
    {
        for (const auto& variable : environmentVariables()) {
            const std::string name(variable.name);
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name.c_str());
        }
        for (const auto& [name, value] : values) {
            setenv(name, value.c_str(), 1);
        }
    }
    // Restores each saved value, unsetting the names that had no value.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved) {
            test::setOrUnsetEnvironment(name.c_str(), value);
        }
    }

private:
    // Each variable's name with its old value, or nullopt when it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Only the exact text "1" turns a flag on; blanks, leading zeros and other words leave it off.
TEST(ClientSettings, EnvFlagIsExactlyOne)
{
    const std::pair<std::optional<std::string>, bool> cases[] = {
        { std::nullopt, false },
        { "", false },
        { "1", true },
        { " 1", false },
        { "1 ", false },
        { "01", false },
        { "2", false },
        { "true", false },
    };
    for (const auto& [value, enabled] : cases) {
        ScopedEnvironment environment({});
        test::setOrUnsetEnvironment("KXO_SKIP_SETUP", value);
        EXPECT_EQ(envFlagEnabled("KXO_SKIP_SETUP"), enabled) << value.value_or("<unset>");
    }
}

// A single character gives its uppercase ASCII code ("v" and "V" give 86, "0" gives 48). Longer
// text is read as a number with C prefixes ("0x14" gives 20, "020" is octal 16, "08" fails). A
// leading blank, a plus sign and trailing text are allowed. Results outside 1..255, minus signs
// and text such as "F1" give no key.
TEST(ClientSettings, VirtualKeyFromTheEnvironment)
{
    const std::pair<std::optional<std::string>, std::optional<int>> cases[] = {
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { "v", 86 },
        { "V", 86 },
        { "5", 53 },
        { "z", 90 },
        { "0x14", 20 },
        { "0X1f", 31 },
        { "020", 16 },
        { "08", std::nullopt },
        { " 5", 5 },
        { "+32", 32 },
        { "120ms", 120 },
        { "255", 255 },
        { "256", std::nullopt },
        { "300", std::nullopt },
        { "0", 48 },
        { "00", std::nullopt },
        { "-5", std::nullopt },
        { "-0x10", std::nullopt },
        { "0x", std::nullopt },
        { "99999999999", std::nullopt },
        { "+-5", std::nullopt },
        { "F1", std::nullopt },
        { "?", std::nullopt },
        { "\xd0\x96", std::nullopt },
    };
    for (const auto& [value, key] : cases) {
        ScopedEnvironment environment({});
        test::setOrUnsetEnvironment("KXO_PTT_KEY", value);
        EXPECT_EQ(readVirtualKeyEnv("KXO_PTT_KEY"), key) << value.value_or("<unset>");
    }
}

TEST(ClientSettings, EnvironmentOverrideRows)
{
    // The base stands for values read from a file. Its Opus codec lets the codec cases expect no
    // change.
    AppSettings base;
    base.nick = "FromFile";
    base.audio.inputDeviceName = "File mic";
    base.audio.outputDeviceName = "File speakers";
    base.audio.codec = AudioCodec::Opus;
    // before prepares a state that expect must keep, such as echo cancellation already on when
    // KXO_ECHO_CANCELLATION is "0".
    struct Case {
        std::vector<std::pair<const char*, std::string>> variables;
        std::function<void(AppSettings&)> before; // on the base, before the overrides
        std::function<void(AppSettings&)> expect; // on the same record, what the overrides should do
    };
    const auto none = [](AppSettings&) {};
    // Strings are taken untrimmed, and empty values apply. Output gain is not clamped, but game
    // gain is clamped to 0..1. KXO_GAME_VOLUME is a percentage (50 gives 0.5, 250 gives 1) and
    // beats KXO_GAME_GAIN whenever it parses.
    const Case cases[] = {
        { {}, none, none },
        { { { "KXO_NICK", "" } }, none, [](AppSettings& s) { s.nick = ""; } },
        { { { "KXO_NICK", " Вася " } }, none, [](AppSettings& s) { s.nick = " Вася "; } },
        { { { "KXO_COORDINATOR_URL", "wss://h:1/ws" }, { "KXO_ROOM_PASSWORD", " pw " } }, none,
            [](AppSettings& s) { s.coordinatorUrl = "wss://h:1/ws", s.roomPassword = " pw "; } },
        { { { "KXO_VAD_THRESHOLD", "0.2" } }, none, [](AppSettings& s) { s.audio.vadThreshold = 0.2f; } },
        { { { "KXO_VAD_THRESHOLD", "x" }, { "KXO_INPUT_GAIN", " 3.5" } }, none,
            [](AppSettings& s) { s.audio.inputGain = 3.5f; } },
        { { { "KXO_OUTPUT_GAIN", "5" } }, none, [](AppSettings& s) { s.audio.outputGain = 5.0f; } },
        { { { "KXO_GAME_GAIN", "3" } }, none, [](AppSettings& s) { s.audio.gameVolume = 1.0f; } },
        { { { "KXO_GAME_GAIN", "-2" } }, none, [](AppSettings& s) { s.audio.gameVolume = 0.0f; } },
        { { { "KXO_GAME_VOLUME", "50" } }, none, [](AppSettings& s) { s.audio.gameVolume = 0.5f; } },
        { { { "KXO_GAME_GAIN", "0.2" }, { "KXO_GAME_VOLUME", "40" } }, none,
            [](AppSettings& s) { s.audio.gameVolume = 0.4f; } },
        { { { "KXO_GAME_GAIN", "0.2" }, { "KXO_GAME_VOLUME", "loud" } }, none,
            [](AppSettings& s) { s.audio.gameVolume = 0.2f; } },
        { { { "KXO_GAME_VOLUME", "250" } }, none, [](AppSettings& s) { s.audio.gameVolume = 1.0f; } },
        { { { "KXO_RECEIVE_BUFFER_MS", "2" }, { "KXO_VOICE_PACKET_MS", "900" } }, none,
            [](AppSettings& s) { s.audio.receiveBufferMs = 5, s.audio.voicePacketMs = 500; } },
        { { { "KXO_RECEIVE_BUFFER_MS", "80ms" }, { "KXO_VOICE_PACKET_MS", "" } }, none,
            [](AppSettings& s) { s.audio.receiveBufferMs = 80; } },
        { { { "KXO_AUDIO_CODEC", "pcm" } }, none, [](AppSettings& s) { s.audio.codec = AudioCodec::Pcm; } },
        { { { "KXO_AUDIO_CODEC", "pcm" }, { "KXO_VOICE_CODEC", "mp3" } }, none,
            [](AppSettings& s) { s.audio.codec = AudioCodec::Pcm; } },
        { { { "KXO_VOICE_CODEC", "mp3" } }, [](AppSettings& s) { s.audio.codec = AudioCodec::Adpcm; }, none },
        { { { "KXO_AUDIO_CODEC", "pcm" }, { "KXO_VOICE_CODEC", "opus" } }, none, none },
        { { { "KXO_VOICE_TRANSPORT", "relay" }, { "KXO_TRANSPORT", "direct" } }, none,
            [](AppSettings& s) { s.audio.transport = VoiceTransportMode::Udp; } },
        { { { "KXO_VOICE_TRANSPORT", "relay" }, { "KXO_TRANSPORT", "carrier pigeon" } }, none,
            [](AppSettings& s) { s.audio.transport = VoiceTransportMode::Relay; } },
        { { { "KXO_NOISE_SUPPRESSION", "high" }, { "KXO_NOISE_SUPPRESSION_LEVEL", "1" } }, none,
            [](AppSettings& s) { s.audio.noiseSuppression = NoiseSuppressionLevel::Low; } },
        { { { "KXO_NOISE_SUPPRESSION", " Medium " } }, none,
            [](AppSettings& s) { s.audio.noiseSuppression = NoiseSuppressionLevel::Medium; } },
        { { { "KXO_AEC", "1" } }, none, [](AppSettings& s) { s.audio.echoCancellation = true; } },
        { { { "KXO_ECHO_CANCELLATION", "1" } }, none, [](AppSettings& s) { s.audio.echoCancellation = true; } },
        { { { "KXO_ECHO_CANCELLATION", "0" }, { "KXO_AEC", "true" } },
            [](AppSettings& s) { s.audio.echoCancellation = true; }, none },
        { { { "KXO_USE_ADPCM_CODEC", "1" } }, none, [](AppSettings& s) { s.audio.codec = AudioCodec::Adpcm; } },
        { { { "KXO_AUDIO_CODEC", "pcm" }, { "KXO_LOW_BANDWIDTH_CODEC", "1" } }, none,
            [](AppSettings& s) { s.audio.codec = AudioCodec::Adpcm; } },
        { { { "KXO_USE_ADPCM_CODEC", "1" }, { "KXO_DISABLE_OPUS_CODEC", "1" } }, none,
            [](AppSettings& s) { s.audio.codec = AudioCodec::Pcm; } },
        { { { "KXO_USE_ADPCM_CODEC", "yes" }, { "KXO_DISABLE_OPUS_CODEC", "0" } }, none, none },
        { { { "KXO_INPUT_DEVICE", "" }, { "KXO_OUTPUT_DEVICE", "Speakers (USB)" } }, none,
            [](AppSettings& s) { s.audio.inputDeviceName = "", s.audio.outputDeviceName = "Speakers (USB)"; } },
        { { { "KXO_PUSH_TO_TALK", "1" } }, none, [](AppSettings& s) { s.audio.pushToTalk = true; } },
        { { { "KXO_PTT", "1" } }, none, [](AppSettings& s) { s.audio.pushToTalk = true; } },
        { { { "KXO_PUSH_TO_TALK", "true" } }, none, none },
        { { { "KXO_PUSH_TO_TALK", "0" }, { "KXO_PTT", "0" } }, [](AppSettings& s) { s.audio.pushToTalk = true; },
            none },
        { { { "KXO_PTT_KEY", "v" } }, [](AppSettings& s) { s.audio.pushToTalkVirtualKey = 5; },
            [](AppSettings& s) { s.audio.pushToTalkVirtualKey = 86; } },
        { { { "KXO_PTT_KEY", "0x14" }, { "KXO_PUSH_TO_TALK_KEY", "b" } }, none,
            [](AppSettings& s) { s.audio.pushToTalkVirtualKey = 20; } },
        { { { "KXO_PTT_KEY", "300" }, { "KXO_PUSH_TO_TALK_KEY", "b" } }, none,
            [](AppSettings& s) { s.audio.pushToTalkVirtualKey = 66; } },
        { { { "KXO_PTT_KEY", "300" }, { "KXO_PUSH_TO_TALK_KEY", "00" } }, none, none },
        { { { "KXO_PUSH_TO_TALK_KEY", "6" } }, none, [](AppSettings& s) { s.audio.pushToTalkVirtualKey = 54; } },
    };
    // Among words, KXO_VOICE_CODEC beats KXO_AUDIO_CODEC, KXO_TRANSPORT beats KXO_VOICE_TRANSPORT,
    // and the noise LEVEL variable beats the plain one; an unknown word is ignored. The ADPCM and
    // low-bandwidth flags force Adpcm, and disabling Opus forces Pcm over both.
    for (const auto& c : cases) {
        ScopedEnvironment environment(c.variables);
        AppSettings settings = base;
        c.before(settings);
        AppSettings expected = settings;
        c.expect(expected);
        // Flag variables only switch features on, so "0" or "true" never turns one off. A valid
        // KXO_PTT_KEY beats KXO_PUSH_TO_TALK_KEY, which is used when KXO_PTT_KEY is invalid.
        applyEnvironmentOverrides(settings);
        std::string names;
        for (const auto& [name, value] : c.variables) {
            names += std::string(name) + "=[" + value + "] ";
        }
        EXPECT_EQ(describe(settings), describe(expected)) << names;
    }
}

// Overrides are not kept apart from the record: once applied they are part of it, and the next
// save writes them into the file.
TEST(ClientSettings, OverridesAreStoredByTheNextWrite)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    ScopedEnvironment environment({ { "KXO_DISABLE_OPUS_CODEC", "1" }, { "KXO_NICK", "Env" } });
    AppSettings settings;
    loadSavedClientSettings(settings);
    applyEnvironmentOverrides(settings);
    saveClientSettings(settings);
    AppSettings loaded;
    loadSavedClientSettings(loaded);
    EXPECT_EQ(loaded.audio.codec, AudioCodec::Pcm);
    EXPECT_EQ(loaded.nick, "Env");
}

} // namespace
} // namespace kxo
