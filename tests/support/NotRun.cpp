/*
 * Reports tests that did not run: a switch read from KXO_REQUIRE_INSTALLED, and a writer that
 * appends one tab-separated line per test to the file named by KXO_NOT_RUN_FILE.
 */
#include "support/NotRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace kxo::test {

bool installedPrerequisitesRequired()
{
    const char* value = std::getenv("KXO_REQUIRE_INSTALLED");
    // Only the exact value "1" counts, so "true" or "yes" leave it off.
    return value != nullptr && std::string(value) == "1";
}

void recordNotRun(const std::string& kind, const std::string& reason)
{
    const char* file = std::getenv("KXO_NOT_RUN_FILE");
    if (file == nullptr || *file == '\0') {
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the name is "?".
    std::string line
        = kind + '\t' + (test ? std::string(test->test_suite_name()) + '.' + test->name() : "?") + '\t';
    for (const char c : reason) {
        // Tabs and newlines become spaces, so the reason stays the third field of a single line.
        line += c == '\n' || c == '\t' ? ' ' : c;
    }
    line += '\n';
    // ctest runs many tests at once: one appending write per line keeps their lines whole.
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A file that cannot be opened drops the line without any error.
    if (fd < 0) {
        return;
    }
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace kxo::test
