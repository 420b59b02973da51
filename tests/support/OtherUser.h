#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace kxo::test {

// A user and group id that are not ours: the usual "nobody".
inline constexpr uid_t kOtherUserId = 65534;
inline constexpr gid_t kOtherGroupId = 65534;

// Runs `body` in a child process that cannot override permission bits: when this process
// is root (where the bits stop no write) the child first becomes kOtherUserId. Returns what
// `body` returned, or none when the child could not give up root.
std::optional<bool> runWithoutRootRights(const std::function<bool()>& body);

} // namespace kxo::test
