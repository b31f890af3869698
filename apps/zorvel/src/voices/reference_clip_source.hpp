#pragma once
// What voice creation reads of the reference-audio recorder: the finished clip it uploads and,
// to prefill the form, where that clip came from and the script the user read.
//
// The reference-audio page implements this; voice creation holds it as a shared pointer and
// calls it on the interface thread only. A clip is handed out shared, never copied.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zorvel/audio/wav.hpp"

namespace zorvel::app {

// The clip the recorder holds now, as the creation form sees it.
struct FinishedReferenceClip {
  // Differs for every clip the recorder accepts (a recording or a chosen file); the form takes
  // a clip's script once, so later edits of the reference text survive reopening.
  std::uint64_t identity = 0;
  // True for a clip recorded in the recorder, false for one chosen from a file.
  bool recorded = false;
  // The reading script shown while the recorder was open, and whether it is the English one.
  std::string script;
  bool script_english = false;
};

class ReferenceClipSource {
 public:
  virtual ~ReferenceClipSource() = default;

  // The processed clip, only while the recorder is open for this voice set (`for_doubao`), no
  // recorder job, recording or preview runs, and a clip that passed its checks is held; else
  // none.
  virtual std::shared_ptr<const audio::ReferenceClip> take_reference_clip(bool for_doubao) = 0;

  // The finished clip, when the recorder was opened for this voice set, holds a clip and has a
  // reading script; else none.
  virtual std::optional<FinishedReferenceClip> finished_clip(bool for_doubao) = 0;
};

}  // namespace zorvel::app
