/*
 * Finds the executable's directory through the /proc/self/exe link, falling back to the current
 * directory, then to ".".
 */
#include "platform/desktop/ExecutableDirectory.h"

#include <climits>
#include <unistd.h>

#include <array>
#include <system_error>

namespace kxo {

std::filesystem::path executableDirectory()
{
    std::array<char, PATH_MAX> buffer {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // An empty or truncated name is no path to trust.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        std::error_code error;
        std::filesystem::path current = std::filesystem::current_path(error);
        return error ? std::filesystem::path(".") : current;
    }
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

} // namespace kxo
