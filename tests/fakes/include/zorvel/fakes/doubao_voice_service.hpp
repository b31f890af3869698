#pragma once
// A fake of the Doubao voice service (voice cloning) on the fakes' HTTPS server: 127.0.0.1, an
// ephemeral port, a TestPki certificate, its own thread. It keeps a small model of voice slots:
//
//   POST /api/v3/tts/get_voice    {speaker}: the slot's speaker object.
//   POST /api/v3/tts/voice_clone  {"audio":{"data":<base64 WAV>,"format":"wav"[,"text"]},
//                                  ["demo_text",]"language":"zh"|"en","model_types":[5],speaker}:
//                                  starts training the slot's voice; answers its speaker object.
//
// where speaker is {"speaker_id":<prepaid slot id>} or {"custom_speaker_id":<name>,
// "speaker_id":"custom_speaker_id"}. A speaker object holds "status" (0 not found, 1 training,
// 2 ready, 3 failed, 4 active), "speaker_id", "custom_speaker_id" (post-paid),
// "available_training_times", "create_time" (ms) and "speaker_status" (one entry of model type 5
// with a "demo_audio" address once the voice is ready).
//
// The model: a prepaid slot exists once added (`add_prepaid_slot`); a post-paid name is made by
// its first upload and gets the speaker id "S_fake<n>". A slot without a voice reads as status 0.
// An upload needs a RIFF/WAVE file, "wav", "zh" or "en" and model type 5 (else 400
// InvalidParameter), a known prepaid slot (else 400 SlotNotFound), a voice that is not active
// (else 400 VoiceActive) and a training attempt left (else 400 NoTrainingTimes); it uses one
// attempt and the voice trains. The voice is ready from the `training_queries`-th status query
// after the upload on (1 unless set). Every request needs a non-empty X-Api-Key (else 401).
//
//   FakeDoubaoVoiceService service(pki);
//   ... the program's Doubao voice endpoint = service.endpoint() ...
//   service.count("/api/v3/tts/voice_clone");
//   other_server.set_handler([&](const RecordedHttpRequest& r) { return service.reply_to(r); });

#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::fakes {

class FakeDoubaoVoiceService {
 public:
  explicit FakeDoubaoVoiceService(const TestPki& pki);
  ~FakeDoubaoVoiceService();
  FakeDoubaoVoiceService(const FakeDoubaoVoiceService&) = delete;
  FakeDoubaoVoiceService& operator=(const FakeDoubaoVoiceService&) = delete;

  // "https://<host>:<port>/api/v3/tts", what the program's Doubao voice endpoint is set to.
  std::string endpoint(std::string_view host = "127.0.0.1") const;

  // A prepaid slot with this id and these training attempts, without a voice yet.
  void add_prepaid_slot(std::string id, std::uint32_t training_times = 10);
  // The status query after an upload from which on the voice is ready (1: the first).
  void set_training_queries(unsigned queries);
  // Sets the state (0..4) of the voice in slot `id` (a prepaid id or a post-paid name); a ready or
  // active voice gets its model entry.
  void set_state(std::string_view id, int status);

  std::vector<RecordedHttpRequest> requests() const;
  std::size_t count(std::string_view target) const;

  // The model's reply to a request another server took (a host that stands in for several
  // services); such requests are not recorded here. Any thread.
  FakeHttpsReply reply_to(const RecordedHttpRequest& request);

  struct Model;

 private:
  FakeHttpsServer server_;
  std::shared_ptr<Model> model_;
};

}  // namespace zorvel::fakes
