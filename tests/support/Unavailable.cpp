/*
 * Finds programs on the PATH by asking the shell's command -v.
 */
#include "support/Unavailable.h"

#include <cstdlib>

namespace kxo::test {

bool programInstalled(const std::string& program)
{
    return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

} // namespace kxo::test
