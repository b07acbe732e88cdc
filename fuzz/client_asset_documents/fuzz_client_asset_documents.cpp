// The client asset documents: the first byte picks the glyph manifest, the
// river network file with its acceptance, or a selector ("selector\0axis")
// against tables shaped like the built-in contract's.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/assets/glyph_manifest.h"
#include "client/assets/river_network.h"
#include "client/assets/scale_contract.h"
#include "client/assets/scale_selector.h"
#include "client/assets/scaled_mesh.h"

namespace {

// Built on the first call and kept until the process ends, so the tables made from this reference
// or its address can't outlive it.
const tavu::assets::WorldScaleContractDefinition& contract() {
  static const auto c = [] {
    using namespace tavu::assets;
    WorldScaleContractDefinition c;
    WorldScaleMeshEntry plane;
    plane.asset_id = "aircraft/type_a/mesh_near";
    plane.resolved_extents_mm = {5840, 5000, 1500};
    plane.resolved_longest_mm = 5840;
    WorldScaleMeshEntry hangar;
    hangar.asset_id = "world/airfield_structure_a";
    hangar.resolved_extents_mm = {12400, 9000, 4000};
    hangar.resolved_longest_mm = 12400;
    hangar.composition_group = "airfield_hangar_pair_ab";
    // The hangar is listed twice, so the table builders also meet a repeated asset id within one
    // composition group.
    c.mesh_entries = {plane, hangar, hangar};
    WorldFieldLayoutDefinition layout;
    layout.layout_id = "airfield/clean_service_slot_rows_v1";
    layout.field_pad_size_mm = {600000, 400000};
    layout.runway_size_mm = {900000, 120000};
    // The first row has ordinary values; the second holds the largest uint32 and int32, so
    // arithmetic on row values is tried at its limits.
    layout.hangar_rows = {{"r", 4, 0, 120000, 0, "airfield_hangar_pair_ab", {}},
                          {"s", 4294967295u, 0, 2147483647, 0, "airfield_hangar_pair_ab", {}}};
    c.layout_families = {layout};
    return c;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::client_assets;
  // Without a first byte there is no reader to pick; a size of 1 passes an empty input on.
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: (void)read_cockpit_glyph_manifest(bytes); break;
    case 1:
      // Acceptance needs a parsed file, so bytes that the reader refuses stop here.
      if (auto file = read_river_network_file(bytes)) (void)accept_river_network(*file);
      break;
    default: {
      // The three tables are built on the first selector input and reused by later ones, which
      // leaves only the lookup to pay for in each run.
      static const ContractEntryTable entries = build_contract_entry_table(&contract());
      static const LayoutTable layouts = build_layout_table(contract());
      static const CompositionGroupTable groups = build_composition_group_table(contract());
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      const auto nul = text.find('\0');
      // With no NUL, find returns npos and substr takes the whole text as the selector.
      const std::string_view selector = text.substr(0, nul);
      // The npos test is needed because npos + 1 wraps to 0, which would make the axis a copy of
      // the whole text. Only the first NUL splits: "ab\0cd" gives "ab" and "cd", and a later NUL
      // stays in the axis.
      const std::string_view axis = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
      (void)resolve_scale_selector(selector, axis, entries, layouts, groups);
      break;
    }
  }
  return 0;
}
