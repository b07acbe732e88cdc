// The canonical world definition is read by the one JSON engine, each record by its
// descriptor; one document a file, so the three compile in parallel.
#include "assets/world_definition.h"
#include "support/json/read.h"

namespace tavu::assets {

json::Result<CanonicalWorldDefinition> parse_canonical_world_definition(std::string_view text) {
  return json::read_document<CanonicalWorldDefinition>(text);
}

}  // namespace tavu::assets
