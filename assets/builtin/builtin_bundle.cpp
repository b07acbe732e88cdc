#include "assets/builtin/builtin_bundle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "assets/builtin/builtin_manifest.h"
#include "assets/builtin/content_glyphs.h"
#include "assets/builtin/content_meshes.h"
#include "assets/builtin/content_overlays.h"
#include "assets/builtin/content_sounds.h"
#include "assets/builtin/content_terrain.h"
#include "assets/builtin/content_world_documents.h"
#include "support/crypto.h"

namespace tavu::assets::builtin {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<BundleFile> build_builtin_bundle() {
  // std::map keeps the paths in byte order, which is the table order.
  std::map<std::string, std::vector<std::uint8_t>> files;
  auto put = [&files](std::string path, std::vector<std::uint8_t> bytes) {
    if (!files.emplace(path, std::move(bytes)).second) {
      std::fprintf(stderr, "generated twice: %s\n", path.c_str());
      std::abort();
    }
  };
  for (auto& [path, text] : build_mesh_files()) put(path, bytes_of(text));
  for (auto& [path, bytes] : build_overlay_files()) put(path, std::move(bytes));
  for (auto& [name, bytes] : build_sound_samples()) put(fmt::format("assets/audio/{}.wav", name), std::move(bytes));
  put("assets/shared/palette_main_8bit.bin", build_palette());
  put("assets/shared/palette_main_8bit.json", bytes_of(build_palette_json()));
  for (auto& [path, bytes] : build_glyph_files()) put(path, std::move(bytes));
  TerrainContent terrain = build_terrain();
  put("assets/world/canonical_terrain_heights.bin", std::move(terrain.heights));
  put("assets/world/canonical_terrain_tri_a.bin", std::move(terrain.tri_a));
  put("assets/world/canonical_terrain_tri_b.bin", std::move(terrain.tri_b));
  put("assets/world/canonical_terrain_diagonal.bin", std::move(terrain.diagonal));
  put("assets/world/canonical_rivers.json", bytes_of(terrain.rivers_json));
  put("assets/world/canonical_world.json", bytes_of(build_world_definition_json()));
  put("assets/world/world_scale_contract.json", bytes_of(build_world_scale_contract_json()));
  put("manifest.json", bytes_of(build_manifest_json(files)));

  std::vector<BundleFile> out;
  out.reserve(files.size());
  for (auto& [path, bytes] : files) out.push_back({path, std::move(bytes)});
  return out;
}

std::expected<void, std::string> write_bundle_directory(const std::vector<BundleFile>& files,
                                                        const std::filesystem::path& root) {
  for (const BundleFile& f : files) {
    const std::filesystem::path path = root / f.path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    out.close();
    if (!out) return std::unexpected(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
  }
  return {};
}

std::string embedded_table_source(const std::vector<BundleFile>& files, const std::filesystem::path& root,
                                  ObjectFormat format) {
  // COFF has no hidden visibility and names section flags by letters: "dr" is
  // initialised read-only data.
  const bool coff = format == ObjectFormat::Coff;
  const char* const section = coff ? "\".section .rdata$tavu_bundle,\\\"dr\\\"\\n\"\n"
                                   : "\".pushsection .rodata.tavu_bundle,\\\"a\\\",@progbits\\n\"\n";
  const char* const section_end = coff ? "\".text\\n\"" : "\".popsection\\n\"";
  // Each distinct content is stored once: files with equal bytes share the
  // block of the first of them. Block symbols carry the content digest, so
  // the source changes whenever any content does and no compiler cache can
  // hand back an object with old bytes.
  std::map<std::string, std::string> block_of_digest;  // digest -> symbol
  std::string blocks;
  std::string declarations;
  std::string table;
  for (const BundleFile& f : files) {
    const std::string digest =
        support::sha256_hex(std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
    auto it = block_of_digest.find(digest);
    if (it == block_of_digest.end()) {
      const std::string symbol = fmt::format("tavu_bundle_block_{}", digest);
      it = block_of_digest.emplace(digest, symbol).first;
      const std::string file = (root / f.path).generic_string();
      blocks += fmt::format("    \".globl {0}\\n\"\n", symbol);
      if (!coff) blocks += fmt::format("    \".hidden {0}\\n\"\n", symbol);
      blocks += fmt::format("    \".balign 16\\n\"\n    \"{0}:\\n\"\n    \".incbin \\\"{1}\\\"\\n\"\n", symbol, file);
      declarations += fmt::format("extern \"C\" const std::uint8_t {}[];\n", symbol);
    }
    table += fmt::format("    {{\"{}\", {{{}, {}u}}}},\n", f.path, it->second, f.bytes.size());
  }
  return fmt::format(
      "// Generated by tavu_builtin_generator: the built-in bundle table. Do not edit.\n"
      "#include <cstdint>\n\n"
      "#include \"assets/bundle_source.h\"\n\n"
      "asm(\n"
      "    {}"
      "{}"
      "    {});\n\n"
      "{}\n"
      "namespace tavu::assets {{\nnamespace {{\n\n"
      "constexpr EmbeddedBundleFile kFiles[] = {{\n{}}};\n\n"
      "}}  // namespace\n\n"
      "EmbeddedBundleTable embedded_release_bundle_files() {{ return kFiles; }}\n\n"
      "}}  // namespace tavu::assets\n",
      section, blocks, section_end, declarations, table);
}

}  // namespace tavu::assets::builtin
