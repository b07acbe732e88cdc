// The world scale contract is read by the one JSON engine, each record by its
// descriptor; one document a file, so the three compile in parallel.
#include "assets/world_scale_contract.h"
#include "support/json/read.h"

namespace tavu::assets {

json::Result<WorldScaleContractDefinition> parse_world_scale_contract(std::string_view text) {
  return json::read_document<WorldScaleContractDefinition>(text);
}

}  // namespace tavu::assets
