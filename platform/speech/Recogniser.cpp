/*
 * Chooses which recogniser a caller gets: a factory that was set wins, then pocketsphinx when it
 * is built in, and otherwise an engine whose start fails with a reason. The fakes share one
 * registry, which each joins in its constructor and leaves in its destructor, so the static calls
 * can reach them. Install has to run before CreateRecogniser for that to hand out fakes.
 */
#include "Recogniser.h"

#include <algorithm>

namespace tavren::speech {

namespace {

// Returned by reference, so SetRecogniserFactory assigns through it; the static is built on first
// use, whatever order the files initialise in.
std::function<std::unique_ptr<Recogniser>()>& recogniserFactory() {
  static std::function<std::unique_ptr<Recogniser>()> factory;
  return factory;
}

// Without an engine a start reports what is missing.
class MissingEngine : public Recogniser {
 public:
  bool Create(QString* why) override {
    if (why) *why = QStringLiteral("No speech recognition engine is installed (pocketsphinx with its English model).");
    return false;
  }
  bool SetActive(bool, QString* why) override { return Create(why); }
};

struct FakeRegistry {
  std::vector<FakeRecogniser*> alive;
  int made = 0;
  QString failNext;
};
FakeRegistry& fakes() {
  static FakeRegistry registry;
  return registry;
}

}  // namespace

#ifdef TAVREN_SPEECH_POCKETSPHINX
std::unique_ptr<Recogniser> CreatePocketSphinxRecogniser();
#endif

std::unique_ptr<Recogniser> CreateRecogniser() {
  if (recogniserFactory()) return recogniserFactory()();
#ifdef TAVREN_SPEECH_POCKETSPHINX
  return CreatePocketSphinxRecogniser();
#else
  return std::make_unique<MissingEngine>();
#endif
}

void SetRecogniserFactory(std::function<std::unique_ptr<Recogniser>()> factory) {
  recogniserFactory() = std::move(factory);
}

bool EngineBuiltIn() {
#ifdef TAVREN_SPEECH_POCKETSPHINX
  return true;
#else
  return false;
#endif
}

FakeRecogniser::FakeRecogniser() {
  fakes().alive.push_back(this);
  ++fakes().made;
}

FakeRecogniser::~FakeRecogniser() {
  auto& alive = fakes().alive;
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

bool FakeRecogniser::Create(QString* why) {
  QString reason;
  // The swap takes the reason and clears it, so one FailNextCreate fails a single Create, that of
  // whichever fake asks first.
  std::swap(reason, fakes().failNext);
  if (reason.isEmpty()) return true;
  if (why) *why = reason;
  return false;
}

bool FakeRecogniser::SetActive(bool on, QString*) {
  active_ = on;
  return true;
}

void FakeRecogniser::Say(const QString& phrase) {
  // A handler may close the window that owns a fake: walk a copy.
  const std::vector<FakeRecogniser*> alive = fakes().alive;
  // The live list is searched again before each call: if A's handler destroys B, B's pointer in
  // the copy is stale and is passed over.
  for (FakeRecogniser* fake : alive)
    if (std::find(fakes().alive.begin(), fakes().alive.end(), fake) != fakes().alive.end()) fake->Deliver(phrase);
}

int FakeRecogniser::Made() { return fakes().made; }
int FakeRecogniser::Alive() { return static_cast<int>(fakes().alive.size()); }
void FakeRecogniser::FailNextCreate(const QString& reason) { fakes().failNext = reason; }

void FakeRecogniser::Install() {
  // Fakes still alive stay registered and go on counting in Alive.
  fakes().made = 0;
  fakes().failNext.clear();
  SetRecogniserFactory([] { return std::make_unique<FakeRecogniser>(); });
}

}  // namespace tavren::speech
