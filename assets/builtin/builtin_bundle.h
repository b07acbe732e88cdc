// The built-in content bundle, made by this program's own generator: meshes,
// cockpit overlays, glyph sheets, sounds, the palette, the terrain planes,
// the river network and the world documents, with the manifest that lists
// them all with their digests. The build runs the generator once and embeds
// its output as the built-in file table; the same files can be written to a
// folder and used as a bundle directory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tavu::assets::builtin {

struct BundleFile {
  std::string path;  // bundle-relative, '/'-separated
  std::vector<std::uint8_t> bytes;
};

// The 75 files, sorted by the byte order of their paths. Deterministic: the
// same bytes on every call and every build.
std::vector<BundleFile> build_builtin_bundle();

// Writes every file under `root` (folders created as needed); the first
// failure is returned as text naming the path.
std::expected<void, std::string> write_bundle_directory(const std::vector<BundleFile>& files,
                                                        const std::filesystem::path& root);

// The object format the embedded table is assembled for: the section and
// symbol directives differ between ELF (Linux) and PE/COFF (Windows).
enum class ObjectFormat { Elf, Coff };

// The C++ source of the built-in table over a bundle written under `root`:
// each distinct content once, included from its file by the assembler, and
// the table of paths in bundle order.
std::string embedded_table_source(const std::vector<BundleFile>& files, const std::filesystem::path& root,
                                  ObjectFormat format = ObjectFormat::Elf);

}  // namespace tavu::assets::builtin
