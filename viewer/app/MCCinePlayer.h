#pragma once
// Cine playback of one document: a timer-driven player in place of a loop that pumps messages.
// It keeps the rules of the play commands (intervals, start and end positions, the pauses of
// 200 ms, the next frame's display image made ahead) and ends as soon as the current tool is no
// longer the cine tool, whoever changed it.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

namespace tavren::viewer {

class CZeltoDICOMDoc;

enum MCCineMode : std::int32_t {
  kCineNone = 0,
  kCinePlay = 1,
  kCineReverse = 2,
  kCineLoop = 3,
  kCineSweep = 4,
  kCineFastForward = 5,
};

// Milliseconds between frames for a frame time in milliseconds (0: none given).
std::int32_t CineInterval(double frameTime, bool fastForward);

class MCCinePlayer : public QObject {
 public:
  explicit MCCinePlayer(CZeltoDICOMDoc* doc);
  ~MCCinePlayer() override;

  // The common part of the play commands; false when the document has no working file object.
  bool Start(std::int32_t mode);
  // Ends playback now (the document or its view goes away): the tool becomes Pan Hand, the
  // layout is left alone and no window is touched.
  void Abandon();
  bool IsPlaying() const { return state_ != State::Idle; }
  std::int32_t Mode() const { return mode_; }
  std::int32_t Interval() const { return interval_; }
  bool Forward() const { return forward_; }

  // What the next timer event does: leave the start pause, take one step, or end the pause
  // after playback. Tests turn the timers off and call it themselves (a clock of their own).
  void Advance();
  static void SetManualClock(bool on);
  // Playback of every player whose tool was taken away ends at the next turn of the event loop.
  static void ToolChanged();

 private:
  enum class State { Idle, Starting, Playing, Ending };
  void Schedule(std::int32_t ms);
  void Step();
  void EndLoop();
  void Finish();
  void PrepareNext();

  CZeltoDICOMDoc* doc_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 due_ = 0;
  State state_ = State::Idle;
  std::int32_t mode_ = kCineNone;
  std::int32_t interval_ = 67;
  std::int32_t savedLayout_ = 0;
  bool forward_ = true;
};

}  // namespace tavren::viewer
