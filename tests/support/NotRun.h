#pragma once

#include <string>

#include <gtest/gtest.h>

#include "support/Unavailable.h"

namespace kxo::test {

// Whether this run was started by the test command after it installed everything
// (KXO_REQUIRE_INSTALLED=1).
bool installedPrerequisitesRequired();

// Whether `unavailable` ends a test as a failure: something the test command installs is
// missing, in a run that the test command started.
inline bool failsAsMissing(const Unavailable& unavailable)
{
    return unavailable && unavailable.installable && installedPrerequisitesRequired();
}

// Nothing in the way while `available`; otherwise `what`, which the test command installs,
// is missing.
inline Unavailable missingUnless(bool available, const std::string& what)
{
    return available ? Unavailable {} : Unavailable { what, true };
}

// Appends "<kind>\t<Suite.Test>\t<reason>" for the current test to the file named by
// KXO_NOT_RUN_FILE, when it is set; the test command lists these lines at its end.
void recordNotRun(const std::string& kind, const std::string& reason);

} // namespace kxo::test

// Ends the current test when `unavailable` says something is in the way: as a failure naming
// what is missing when the test command should have installed it, as a skip otherwise.
#define KXO_SKIP_IF_UNAVAILABLE(unavailable)                                                                 \
    do {                                                                                                     \
        const ::kxo::test::Unavailable kxoUnavailable_ = (unavailable);                                      \
        if (kxoUnavailable_) {                                                                               \
            if (::kxo::test::failsAsMissing(kxoUnavailable_)) {                                              \
                ::kxo::test::recordNotRun("missing", kxoUnavailable_.why);                                   \
                GTEST_FAIL() << kxoUnavailable_.why                                                          \
                             << ", which the test command sets up before the tests: an install step is "     \
                                "missing";                                                                   \
            }                                                                                                \
            GTEST_SKIP() << kxoUnavailable_.why;                                                             \
        }                                                                                                    \
    } while (false)

// The same for something the test command installs, missing when `available` is false.
#define KXO_REQUIRE_INSTALLED(available, what)                                                               \
    KXO_SKIP_IF_UNAVAILABLE(::kxo::test::missingUnless((available), (what)))
