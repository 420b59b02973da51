/*
 * Checks the environment-variable inventory that environmentVariables() returns. Each entry must
 * be unique, start with KXO_, and have non-empty subsystem, readAs and effect texts. The second
 * test scans .cpp and .h files under src, tools, tests and bench for a quoted KXO_ name, and every
 * regular file directly in scripts for a $NAME or ${NAME} expansion, and requires each name found
 * to be in the inventory.
 */
#include "app/EnvironmentVariables.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kxo {
namespace {

std::set<std::string> inventoryNames()
{
    std::set<std::string> names;
    for (const auto& variable : environmentVariables()) {
        names.insert(std::string(variable.name));
    }
    return names;
}

TEST(EnvironmentVariables, EveryEntryIsCompleteAndListedOnce)
{
    std::set<std::string> seen;
    for (const auto& variable : environmentVariables()) {
        EXPECT_TRUE(seen.insert(std::string(variable.name)).second) << variable.name;
        EXPECT_EQ(variable.name.substr(0, 4), "KXO_");
        EXPECT_FALSE(variable.subsystem.empty()) << variable.name;
        EXPECT_FALSE(variable.readAs.empty()) << variable.name;
        EXPECT_FALSE(variable.effect.empty()) << variable.name;
    }
}

// Whatever the code base reads by name (a "KXO_..." string in the sources, ${KXO_...} in the
// scripts) must be in the inventory.
TEST(EnvironmentVariables, InventoryNamesEveryVariableTheCodeReads)
{
    const std::filesystem::path top = KXO_SOURCE_DIR;
    const std::set<std::string> listed = inventoryNames();
    // Group 1 of both patterns is the bare name. A name not directly after a double quote does not
    // match `quoted`, and `expanded` accepts the brace as optional.
    const std::regex quoted("\"(KXO_[A-Z0-9_]+)");
    const std::regex expanded("\\$\\{?(KXO_[A-Z0-9_]+)");
    const auto check = [&](const std::filesystem::path& file, const std::regex& pattern) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        for (std::sregex_iterator it(body.begin(), body.end(), pattern), end; it != end; ++it) {
            EXPECT_TRUE(listed.count((*it)[1].str())) << (*it)[1].str() << " read in " << file;
        }
    };
    int sources = 0;
    for (const char* folder : { "src", "tools", "tests", "bench" }) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")
                && entry.path().filename() != "EnvironmentVariables.cpp") {
                check(entry.path(), quoted);
                ++sources;
            }
        }
    }
    // Without this, a KXO_SOURCE_DIR pointing at the wrong tree would let the test pass with
    // nothing checked.
    EXPECT_GT(sources, 0);
    // Only the top level of scripts is scanned; this iterator does not descend into subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(top / "scripts")) {
        if (entry.is_regular_file()) {
            check(entry.path(), expanded);
        }
    }
}

} // namespace
} // namespace kxo
