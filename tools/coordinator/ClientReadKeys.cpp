/*
 * Keeps text the coordinator writes from posing as one of the client's reserved keys. Matching
 * against the key list is exact. A room name is refused if it holds a quote or backslash or equals
 * a key, while a nick is mended. Byte cuts back off to the start of a UTF-8 character.
 */
#include "ClientReadKeys.h"

#include <algorithm>

namespace kxo::coordinator {

bool isClientReadKey(std::string_view text)
{
    return std::find(kClientReadKeys.begin(), kClientReadKeys.end(), text) != kClientReadKeys.end();
}

std::optional<std::string_view> roomNameProblem(std::string_view name)
{
    if (name.find_first_of("\"\\") != std::string_view::npos) {
        return "room name may not hold a double quote or a backslash";
    }
    if (isClientReadKey(name)) {
        return "room name is a reserved word";
    }
    return std::nullopt;
}

std::string harmlessNick(std::string_view nick, std::size_t maxBytes)
{
    std::string mended;
    mended.reserve(nick.size());
    for (const char c : nick) {
        if (c == '"') {
            mended += "\u201D";
        } else if (c == '\\') {
            mended += "\u29F5";
        } else {
            mended.push_back(c);
        }
    }
    // The nick is mended before it is cut, because each replacement adds three bytes and could
    // otherwise push the nick past maxBytes.
    std::string out = boundedText(mended, maxBytes);
    if (isClientReadKey(out)) {
        out += '_';
    }
    return out;
}

std::string boundedText(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t cut = maxBytes;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands on a lead byte. Example:
    // "ab€" is 5 bytes, and with maxBytes 4 the cut moves from 4 to 2, leaving "ab".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut));
}

} // namespace kxo::coordinator
