// tavu_builtin_generator: writes the built-in content bundle into a folder
// (--out DIR) and, for the build, the source of the embedded table over that
// folder (--embed-source FILE).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "assets/builtin/builtin_bundle.h"
#include "assets/builtin/content_controller.h"

namespace {

constexpr const char* kUsage =
    "usage: tavu_builtin_generator --out DIR [--embed-source FILE [--object-format elf|coff]]\n"
    "       tavu_builtin_generator --controller-source FILE\n";

// Writes the file only when its text changes, so an unchanged table is not
// compiled again.
bool write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == text) return true;
    }
  }
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out_dir;
  std::filesystem::path embed_source;
  std::filesystem::path controller_source;
  auto format = tavu::assets::builtin::ObjectFormat::Elf;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--out" || arg == "--embed-source") && i + 1 < argc) {
      (arg == "--out" ? out_dir : embed_source) = argv[++i];
    } else if (arg == "--object-format" && i + 1 < argc &&
               (std::string_view(argv[i + 1]) == "elf" || std::string_view(argv[i + 1]) == "coff")) {
      format = std::string_view(argv[++i]) == "coff" ? tavu::assets::builtin::ObjectFormat::Coff
                                                     : tavu::assets::builtin::ObjectFormat::Elf;
    } else if (arg == "--controller-source" && i + 1 < argc) {
      controller_source = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  // The controller picture is part of the program, not of the bundle.
  if (!controller_source.empty()) {
    if (!write_if_changed(controller_source, tavu::assets::builtin::controller_picture_source())) {
      std::fprintf(stderr, "tavu_builtin_generator: cannot write %s\n", controller_source.string().c_str());
      return 1;
    }
    if (out_dir.empty()) return 0;
  }
  if (out_dir.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const auto files = tavu::assets::builtin::build_builtin_bundle();
  if (auto written = tavu::assets::builtin::write_bundle_directory(files, out_dir); !written) {
    std::fprintf(stderr, "tavu_builtin_generator: %s\n", written.error().c_str());
    return 1;
  }
  if (!embed_source.empty()) {
    // The assembler runs on the build machine: a folder given from the root
    // stays as given (under Wine, absolute() would add a drive letter that the
    // build machine's assembler cannot read).
    const std::filesystem::path root = out_dir.has_root_directory() ? out_dir : std::filesystem::absolute(out_dir);
    if (!write_if_changed(embed_source, tavu::assets::builtin::embedded_table_source(files, root, format))) {
      std::fprintf(stderr, "tavu_builtin_generator: cannot write %s\n", embed_source.string().c_str());
      return 1;
    }
  }
  return 0;
}
