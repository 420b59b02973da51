/*
 * Stores the room password; an empty one counts as none.
 */
#include "net/PasswordGate.h"

namespace kxo {

void PasswordGate::setPassword(std::string value)
{
    password = std::move(value);
}

bool PasswordGate::hasPassword() const
{
    return !password.empty();
}

} // namespace kxo
