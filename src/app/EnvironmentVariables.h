#pragma once

#include <span>
#include <string_view>

namespace kxo {

// Who sets a variable: a user tuning the client, a test run, or the build and test scripts.
enum class EnvironmentVariableUse { Setting, Testing, Build };

struct EnvironmentVariable {
    std::string_view name;
    std::string_view subsystem; // where it is read
    std::string_view readAs; // the value it expects
    std::string_view effect;
    EnvironmentVariableUse use;
};

// Every KXO_ environment variable of the client, its tools and scripts, in the order in which
// the settings overrides apply them, then the rest by subsystem.
std::span<const EnvironmentVariable> environmentVariables();

} // namespace kxo
