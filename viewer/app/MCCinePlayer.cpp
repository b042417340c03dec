/*
 * Plays a document's frames from a single-shot timer instead of a blocking loop. Start chooses
 * direction and interval and arms the timer; each Advance does the work of the current state and
 * arms the next event, going from the start pause through the steps to the end. The shared current
 * tool is the stop signal: once it is no longer the cine tool, the next Advance leaves playback.
 * Finish then restores the tile layout remembered by Start.
 */
#include "viewer/app/MCCinePlayer.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavren::viewer {

namespace {
constexpr std::int32_t kPauseMs = 200;

// The living players, entered by the constructor and removed by the destructor, so that
// ToolChanged can reach them all.
std::vector<MCCinePlayer*>& Players() {
  static std::vector<MCCinePlayer*> players;
  return players;
}

bool& ManualClock() {
  static bool manual = false;
  return manual;
}

void BackToPanHand() {
  AppState().currentTool = kToolPanHand;
  AppState().cinePlayMode = kCineNone;
}
}  // namespace

// Adding 0.5 before truncating rounds to the nearest millisecond: 33.3 gives 33. Fast forward
// halves the sum first, (33.3 + 0.5) * 0.5 = 16.9, so 16. A result of 0, as for a missing frame
// time, falls back to 67 or 33.
std::int32_t CineInterval(double frameTime, bool fastForward) {
  if (fastForward) {
    const auto ms = static_cast<std::int32_t>(std::trunc((frameTime + 0.5) * 0.5));
    return ms ? ms : 33;
  }
  const auto ms = static_cast<std::int32_t>(std::trunc(frameTime + 0.5));
  return ms ? ms : 67;
}

MCCinePlayer::MCCinePlayer(CZeltoDICOMDoc* doc) : doc_(doc) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &MCCinePlayer::Advance);
  clock_.start();
  Players().push_back(this);
}

MCCinePlayer::~MCCinePlayer() {
  Abandon();
  auto& p = Players();
  p.erase(std::remove(p.begin(), p.end(), this), p.end());
}

void MCCinePlayer::SetManualClock(bool on) { ManualClock() = on; }

void MCCinePlayer::ToolChanged() {
  // Restarting the timer at 0 replaces the wait in progress, and the ending itself happens in
  // Advance, outside the caller's stack. Players already in their end pause are left to finish it.
  for (MCCinePlayer* p : Players())
    if ((p->state_ == State::Starting || p->state_ == State::Playing) && AppState().currentTool != kToolCine &&
        !ManualClock())
      p->timer_.start(0);
}

bool MCCinePlayer::Start(std::int32_t mode) {
  MCImageList& list = doc_->m_ImageList;
  if (!list.workDataset) return false;
  const bool wasPlaying = IsPlaying();
  // The tool must be the cine tool before the first timer event, or Advance would end playback at
  // once.
  AppState().currentTool = kToolCine;
  AppState().cinePlayMode = mode;
  mode_ = mode;
  if (CZeltoDICOMDoc::FrameLink* f = CZeltoDICOMDoc::GetFrameLink()) f->ApplyToolChange();
  CZeltoDICOMDoc::ViewLink* view = doc_->GetView();
  // A play command during playback keeps the layout remembered when playback began.
  if (!wasPlaying) savedLayout_ = view ? view->GetLayoutIndex() : 0;
  if (view) {
    view->SetTileMode(0);
    view->Repaint();
  }
  interval_ = CineInterval(list.workDataset->dicom.frameTime, mode == kCineFastForward);
  const std::int32_t n = doc_->GetFrameCount();
  const std::int32_t current = doc_->GetCurrentFrameIndex();
  forward_ = true;
  switch (mode) {
    case kCinePlay:
    case kCineFastForward:
      // Starting on the last frame would leave nothing to play, so playback begins again at the
      // first; reverse does the same from the other end.
      if (current == n - 1) doc_->OnFirstFrame();
      break;
    case kCineReverse:
      forward_ = false;
      if (current == 0) doc_->OnLastFrame();
      break;
    // A sweep that starts on the last frame runs backwards first.
    case kCineSweep: forward_ = current < n - 1; break;
    default: break;
  }
  state_ = State::Starting;
  due_ = clock_.elapsed();
  Schedule(kPauseMs);
  return true;
}

void MCCinePlayer::Abandon() {
  timer_.stop();
  if (state_ == State::Idle) return;
  state_ = State::Idle;
  mode_ = kCineNone;
  // A tool chosen by someone else in the meantime is kept; only the cine tool is given back.
  if (AppState().currentTool == kToolCine) BackToPanHand();
}

void MCCinePlayer::Schedule(std::int32_t ms) {
  if (ManualClock()) return;
  // Steps keep their cadence: the time spent on a step comes off the wait for the next one.
  const qint64 now = clock_.elapsed();
  // With due_ at 1000, an interval of 67 and the clock at 1020, the next step is due at 1067 and
  // the wait is 47 ms.
  due_ += ms;
  // A late step moves the deadline to now, so lost time is dropped and not made up by a burst of
  // steps.
  if (due_ < now) due_ = now;
  timer_.start(static_cast<int>(due_ - now));
}

void MCCinePlayer::Advance() {
  switch (state_) {
    case State::Idle: return;
    case State::Starting:
      if (AppState().currentTool != kToolCine) return EndLoop();
      state_ = State::Playing;
      PrepareNext();
      Schedule(interval_);
      return;
    case State::Playing:
      if (AppState().currentTool != kToolCine) return EndLoop();
      Step();
      // Asked again because Step itself gives up the cine tool when it reaches the end.
      if (AppState().currentTool != kToolCine) return EndLoop();
      PrepareNext();
      Schedule(interval_);
      return;
    case State::Ending: Finish(); return;
  }
}

void MCCinePlayer::Step() {
  MCImageList& list = doc_->m_ImageList;
  const std::int32_t n = doc_->GetFrameCount();
  if (n == 0) {
    BackToPanHand();
    return;
  }
  const std::int32_t current = doc_->GetCurrentFrameIndex();
  // Only loop mode wraps round; the other modes stop at the first or last frame.
  if (mode_ == kCineLoop && current >= n - 1) {
    list.currentFrame = 0;
    if (CZeltoDICOMDoc::ViewLink* v = doc_->GetView()) v->SetFirstTileFrame(0);
  } else {
    list.currentFrame = static_cast<std::uint32_t>(forward_ ? std::min(current + 1, n - 1) : std::max(current - 1, 0));
  }
  list.UpdateCurrentFile();
  doc_->OnFrameChanged();
  // Read again after the change, so the end test uses the frame the document is really on. With a
  // single frame, play and reverse end after one step.
  const std::int32_t now = doc_->GetCurrentFrameIndex();
  const bool atEnd = (mode_ == kCinePlay || mode_ == kCineFastForward) ? now == n - 1
                     : mode_ == kCineReverse                           ? now == 0
                                                                       : false;
  if (atEnd) {
    BackToPanHand();
    if (CZeltoDICOMDoc::FrameLink* f = CZeltoDICOMDoc::GetFrameLink()) f->ApplyToolChange();
  } else if (mode_ == kCineSweep) {
    // Turning on the end frame shows it once: four frames run 0, 1, 2, 3, 2, 1, 0.
    if (forward_ && now == n - 1) forward_ = false;
    else if (!forward_ && now == 0) forward_ = true;
  }
}

// Modes that end by themselves hold their frame for a pause before the layout returns; loop and
// sweep finish at once, whatever ended them.
void MCCinePlayer::EndLoop() {
  if (mode_ == kCinePlay || mode_ == kCineReverse || mode_ == kCineFastForward) {
    state_ = State::Ending;
    due_ = clock_.elapsed();
    Schedule(kPauseMs);
  } else {
    Finish();
  }
}

void MCCinePlayer::Finish() {
  timer_.stop();
  state_ = State::Idle;
  mode_ = kCineNone;
  // If the cine tool is current again by now, its play mode is left alone.
  if (AppState().currentTool != kToolCine) AppState().cinePlayMode = kCineNone;
  if (CZeltoDICOMDoc::ViewLink* v = doc_->GetView()) v->SetTileMode(savedLayout_);
}

void MCCinePlayer::PrepareNext() {
  const std::int32_t n = doc_->GetFrameCount();
  if (n == 0) return;
  const std::int32_t current = doc_->GetCurrentFrameIndex();
  // Must run after Step, which may have turned a sweep round. Of ten frames, 9 is followed by 0
  // going forward, and 0 by 9 going backward.
  const std::int32_t next = forward_ ? (current + 1 >= n ? 0 : current + 1) : (current == 0 ? n - 1 : current - 1);
  MCImageItem* item = doc_->GetFrameItem(next);
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  // Overlays are drawn only when the image was missing and has just been obtained, so they are not
  // drawn again on one that exists.
  if (layer && layer->displayBitmap.isNull() && layer->GetDisplayBitmap())
    item->DrawOverlayPlanes(item->frameIndex, AppState().showOverlays);
}

}  // namespace tavren::viewer
