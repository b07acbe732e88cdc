#pragma once
// What the system knows of the running program: its own path and its
// command-line arguments as UTF-8.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tavu::platform {

// The full path of the running executable; the error is the system's text.
std::expected<std::filesystem::path, std::string> current_executable_path();

// The program's arguments, the program name first, as UTF-8. Linux passes
// `argv` on unchanged; Windows reads the UTF-16 command line, since `argv`
// there is in the ANSI code page and loses other characters.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace tavu::platform
