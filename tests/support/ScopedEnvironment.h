#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kxo::test {

// Sets (or, without a value, removes) one environment variable and puts the old state back
// when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, std::optional<std::string> value)
        : name(std::move(name))
    {
        if (const char* old = std::getenv(this->name.c_str())) {
            previous = old;
        }
        apply(value);
    }
    ~ScopedEnvironment() { apply(previous); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const std::optional<std::string>& value) const
    {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

    std::string name;
    std::optional<std::string> previous;
};

} // namespace kxo::test
