#pragma once

#include <string>

namespace kxo {

// A modal message box with the information icon; returns when the user closes it.
// Caption and text are UTF-8.
void showModalNotice(const std::string& caption, const std::string& text);

} // namespace kxo
