/*
 * Turns command-line arguments into CoordinatorOptions by starting from the defaults and
 * overwriting one field for each recognized flag. Parsing stops at the first problem, puts a
 * message in error and returns no options. A bare argument that does not start with a dash is read
 * as the port, the same as --port, and the last port given wins. The usage text describes the same
 * flags.
 */
#include "CoordinatorOptions.h"

#include <charconv>

namespace kxo::coordinator {

const char* const kCoordinatorUsage =
    "usage: kxo_coordinator [--port PORT | PORT] [--bind ADDRESS] [--cert FILE --key FILE]\n"
    "                       [--max-connections N] [--max-connections-per-address N]\n"
    "                       [--no-hello] [--no-binary-voice] [--admin-stdin] [--verbose]\n"
    "  PORT 0 picks a free port; the chosen one is printed as \"listening on ADDRESS:PORT\".\n"
    "  --max-connections N              connections served at once (default 512)\n"
    "  --max-connections-per-address N  of those, from one IPv4 address or IPv6 /64\n"
    "                                   (default 32); over either limit the upgrade\n"
    "                                   is answered with HTTP 503\n"
    "  --no-hello         accept connections but never answer hello (for client tests)\n"
    "  --no-binary-voice  relay voice as JSON only\n"
    "  --admin-stdin      read commands from standard input: \"close PEERID\", \"close-all\",\n"
    "                     \"stats\" (prints \"relayed-frames N\"), \"quit\"; end of input also quits\n";

namespace {

// Succeeds only when the whole string is a number that fits T. For a uint16_t port, "80x" and ""
// fail, "70000" fails as out of range, and "-1" fails because from_chars reads no sign into an
// unsigned type.
template <typename T>
bool readNumber(const std::string& text, T& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

} // namespace

std::optional<CoordinatorOptions> parseCoordinatorOptions(const std::vector<std::string>& args, std::string& error)
{
    CoordinatorOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this flag's value and advances i, so the loop does not read
        // that argument again as a flag. When no argument follows, it records the error and
        // returns null.
        const auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        // A lone "-" or an empty argument matches nothing here and ends up as an unknown option.
        if (arg == "--port" || (!arg.empty() && arg[0] != '-')) {
            const std::string* text = arg == "--port" ? value() : &arg;
            if (!text) {
                return std::nullopt;
            }
            if (!readNumber(*text, options.port)) {
                error = "bad port: " + *text;
                return std::nullopt;
            }
        } else if (arg == "--bind" || arg == "--cert" || arg == "--key" || arg == "--max-connections"
                   || arg == "--max-connections-per-address") {
            const std::string* text = value();
            if (!text) {
                return std::nullopt;
            }
            if (arg == "--bind") {
                options.bindAddress = *text;
            } else if (arg == "--cert") {
                options.certFile = *text;
            } else if (arg == "--key") {
                options.keyFile = *text;
            } else {
                // limit refers to the chosen field, so readNumber writes into it directly; a bad
                // value leaves it partly set, but the whole options object is then discarded. Zero
                // is refused because no connection could ever be admitted.
                std::size_t& limit = arg == "--max-connections" ? options.maxConnections
                                                                : options.maxConnectionsPerAddress;
                if (!readNumber(*text, limit) || limit == 0) {
                    error = "bad connection limit: " + *text;
                    return std::nullopt;
                }
            }
        } else if (arg == "--no-hello") {
            options.hub.answerHello = false;
        } else if (arg == "--no-binary-voice") {
            options.hub.binaryVoice = false;
        } else if (arg == "--admin-stdin") {
            options.adminStdin = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    // Both files or neither: tls() looks only at certFile, so a key without a certificate would
    // otherwise be silently ignored.
    if (options.certFile.empty() != options.keyFile.empty()) {
        error = "--cert and --key go together";
        return std::nullopt;
    }
    return options;
}

} // namespace kxo::coordinator
