#pragma once

#include <string>

namespace kxo {

// Holds the room password given at start-up; the rest of the program only asks whether
// there is one. The text itself is never handed out.
class PasswordGate {
public:
    void setPassword(std::string value);
    bool hasPassword() const;

private:
    std::string password;
};

} // namespace kxo
