#pragma once

#include <string>

namespace tavu::shell {

// The usage text; every line ends with a line break, the last one included.
std::string usage_text();

}  // namespace tavu::shell
