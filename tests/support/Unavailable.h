#pragma once

#include <string>

namespace kxo::test {

// Why a test cannot run here; nothing is in the way while `why` is empty.
struct Unavailable {
    std::string why;
    // What is missing is something the test command installs (a program, a package's files,
    // a locale, the RNNoise source): under that command its absence is a missing install
    // step, not a reason to skip.
    bool installable = false;

    explicit operator bool() const { return !why.empty(); }
};

// Whether `program` is on the PATH.
bool programInstalled(const std::string& program);

} // namespace kxo::test
