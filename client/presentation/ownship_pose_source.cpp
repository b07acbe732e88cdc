/*
 * Maps each pose source to a fixed string literal, so the returned view stays valid for the whole
 * run.
 */
#include "client/presentation/ownship_pose_source.h"

namespace tavu::presentation {

std::string_view ownship_pose_source_name(OwnshipPoseSource source) {
  switch (source) {
    case OwnshipPoseSource::AuthoritativeNoPrediction: return "authoritative_no_prediction";
    case OwnshipPoseSource::PredictedSentInputs: return "predicted_sent_inputs";
    case OwnshipPoseSource::PredictedCurrentInputTail: return "predicted_current_input_tail";
    case OwnshipPoseSource::CorrectionSmoothing: return "correction_smoothing";
    case OwnshipPoseSource::FallbackAuthoritative: return "fallback_authoritative";
    case OwnshipPoseSource::TailCapped: return "tail_capped";
  }
  // Reached only by a value outside the enumerators; having no default case lets compilers warn
  // about an unhandled one.
  return "authoritative_no_prediction";
}

}  // namespace tavu::presentation
