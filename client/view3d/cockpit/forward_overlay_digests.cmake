# Writes the forward cockpit overlays' content digests, read from the built-in
# bundle's manifest, as a header: the code's expected digests follow the
# content they check and cannot drift from it.
# Inputs: MANIFEST (manifest.json), OUT (header path).
file(READ "${MANIFEST}" manifest)
string(JSON asset_count LENGTH "${manifest}" assets)
set(digest_a "")
set(digest_b "")
math(EXPR last "${asset_count} - 1")
foreach(i RANGE ${last})
  string(JSON asset_id GET "${manifest}" assets ${i} asset_id)
  if(asset_id STREQUAL "aircraft/type_a/view_overlay_forward")
    string(JSON digest_a GET "${manifest}" assets ${i} files 0 sha256)
  elseif(asset_id STREQUAL "aircraft/type_b/view_overlay_forward")
    string(JSON digest_b GET "${manifest}" assets ${i} files 0 sha256)
  endif()
endforeach()
if(digest_a STREQUAL "" OR digest_b STREQUAL "")
  message(FATAL_ERROR "forward overlay digests missing from ${MANIFEST}")
endif()
file(WRITE "${OUT}.tmp" "// Generated from the built-in bundle's manifest; do not edit.
#pragma once
namespace tavu::view3d::generated {
inline constexpr char kForwardOverlayDigestTypeA[] = \"${digest_a}\";
inline constexpr char kForwardOverlayDigestTypeB[] = \"${digest_b}\";
}  // namespace tavu::view3d::generated
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
