#include "support/NotRun.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace kxo {
namespace {

using test::ScopedEnvironment;

void requireSomethingInstallable()
{
    KXO_REQUIRE_INSTALLED(false, "frobnicate (package frob) is not installed");
}

// Under the test command a missing install step ends the test as a failure that names
// what is missing, and the list of tests that did not run has it as such.
TEST(NotRun, SomethingTheTestCommandInstallsFailsTheTestWhenMissing)
{
    const test::TempDir dir;
    const std::string list = (dir.path() / "not-run.txt").string();
    const ScopedEnvironment required("KXO_REQUIRE_INSTALLED", "1");
    const ScopedEnvironment file("KXO_NOT_RUN_FILE", list);
    EXPECT_FATAL_FAILURE(requireSomethingInstallable(), "frobnicate (package frob) is not installed");
    EXPECT_EQ(dir.readFile("not-run.txt"),
        "missing\tNotRun.SomethingTheTestCommandInstallsFailsTheTestWhenMissing\t"
        "frobnicate (package frob) is not installed\n");
}

// Which absences fail the test (the rest skip it): only something installable, and only
// under the test command.
TEST(NotRun, OnlyAnInstallableAbsenceUnderTheTestCommandIsAFailure)
{
    struct Case {
        std::optional<std::string> required;
        test::Unavailable unavailable;
        bool fails;
    };
    const Case cases[] = {
        { "1", { "ip (package iproute2) is not installed", true }, true },
        { "1", { "building namespace networks needs root", false }, false },
        { "1", {}, false },
        { std::nullopt, { "ip (package iproute2) is not installed", true }, false },
        { "0", { "ip (package iproute2) is not installed", true }, false },
    };
    for (const Case& c : cases) {
        const ScopedEnvironment required("KXO_REQUIRE_INSTALLED", c.required);
        SCOPED_TRACE(c.unavailable.why + " with KXO_REQUIRE_INSTALLED=" + c.required.value_or("(unset)"));
        EXPECT_EQ(test::failsAsMissing(c.unavailable), c.fails);
    }
    EXPECT_FALSE(test::missingUnless(true, "anything"));
    EXPECT_TRUE(test::missingUnless(false, "anything").installable);
}

} // namespace
} // namespace kxo
