/*
 * Creates the directory with mkdtemp, optionally moves the working directory into it, and undoes
 * both in the destructor.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kxo::test {

TempDir::TempDir(Enter enter)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kxo-test-XXXXXX").string();
    // When mkdtemp fails, dir stays empty, so nothing is entered or removed later.
    if (char* made = mkdtemp(pattern.data())) {
        dir = made;
    }
    if (enter == Enter::Yes && !dir.empty()) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!previous.empty()) {
        // The old directory is restored before removal, and the error_code overloads keep the
        // destructor from throwing.
        std::filesystem::current_path(previous, ignored);
    }
    if (!dir.empty()) {
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string TempDir::readFile(const std::filesystem::path& relative) const
{
    std::ifstream in(dir / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace kxo::test
