#pragma once
// Where the ownship pose shown in a frame came from; the diagnostics print
// the name.
#include <cstdint>
#include <string_view>

namespace tavu::presentation {

enum class OwnshipPoseSource : std::uint8_t {
  AuthoritativeNoPrediction = 0,
  PredictedSentInputs = 1,
  PredictedCurrentInputTail = 2,
  CorrectionSmoothing = 3,
  FallbackAuthoritative = 4,
  TailCapped = 5,
};

// "authoritative_no_prediction", "predicted_sent_inputs", ...
std::string_view ownship_pose_source_name(OwnshipPoseSource source);

}  // namespace tavu::presentation
