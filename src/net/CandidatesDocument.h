#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Candidate.h"

namespace kxo::direct {

// A peer's document decides where this client sends traffic, so only this many of its
// candidates are taken.
inline constexpr std::size_t kMaxCandidatesPerDocument = 16;

// The transport's own flat JSON reading, with the coordinator client's rules: the first
// occurrence of the quoted key anywhere in the text wins.
std::optional<std::size_t> findJsonValue(std::string_view text, std::string_view key);
std::optional<std::string> extractJsonString(std::string_view text, std::string_view key);
std::string escapeJson(std::string_view text);

// {"version":1,"transport":"udp","candidates":[...]} without white space.
std::string writeCandidatesDocument(const std::vector<Candidate>& candidates);
// The usable candidates of a document, in order, at most kMaxCandidatesPerDocument; bad
// or missing parts give fewer (or none), never an error.
std::vector<Candidate> readCandidatesDocument(std::string_view text);

} // namespace kxo::direct
