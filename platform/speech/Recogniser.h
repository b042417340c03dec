#pragma once
// Speech recognition for dictation: a recognition context with dictation loaded, switched on and
// off, that hands each recognised phrase to its owner on the owner's thread. The installed
// engine is pocketsphinx with its English model when the build found both; without it a start
// fails with the reason. Tests and the developer tool set a factory of their own (FakeRecogniser).

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tavren::speech {

class Recogniser {
 public:
  using PhraseHandler = std::function<void(const QString& phrase)>;
  virtual ~Recogniser() = default;

  // Makes the context and loads dictation into it; false with the reason.
  virtual bool Create(QString* why) = 0;
  // Dictation on or off; false with the reason.
  virtual bool SetActive(bool on, QString* why) = 0;

  void SetPhraseHandler(PhraseHandler handler) { handler_ = std::move(handler); }

 protected:
  void Deliver(const QString& phrase) {
    if (handler_) handler_(phrase);
  }

 private:
  PhraseHandler handler_;
};

// The installed engine, or what the factory set below makes.
std::unique_ptr<Recogniser> CreateRecogniser();
// Replaces the installed engine (empty: back to it).
void SetRecogniserFactory(std::function<std::unique_ptr<Recogniser>()> factory);
// True when this build carries a recognition engine.
bool EngineBuiltIn();

// A recogniser that hears what it is told. Every live one is reachable through Say, so a test
// or the developer tool can speak to the window without holding its recogniser.
class FakeRecogniser : public Recogniser {
 public:
  FakeRecogniser();
  ~FakeRecogniser() override;
  bool Create(QString* why) override;
  bool SetActive(bool on, QString* why) override;
  bool Active() const { return active_; }

  // Hands the phrase to every live fake's owner, active or not: a stray phrase from the engine
  // is the owner's to drop.
  static void Say(const QString& phrase);
  // How many fakes were made and are alive.
  static int Made();
  static int Alive();
  // The next Create fails with this reason (empty: it succeeds).
  static void FailNextCreate(const QString& reason);
  // Installs a factory of fakes and clears the counters.
  static void Install();

 private:
  bool active_ = false;
};

}  // namespace tavren::speech
