#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kxo::test {

// Sets the variable to the value, or removes it when there is none.
inline void setOrUnsetEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

} // namespace kxo::test
