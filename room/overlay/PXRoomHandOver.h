#pragma once
// PXRoomHandOver — the room lines' one way from the room channel's queue to the main
// thread. Each line's main-thread work is handed over as one step; steps run on the
// main thread in the order they were handed over. Steps handed over while earlier ones
// still wait go with them, and steps handed over on a queue go when the queue's current
// item is done: a burst of lines wakes the main thread once, and a gift's step keeps
// its place among the chat lines and entries around it.
//
// A room line goes as data (the line and what to do with it), not as a task of its
// own: a burst's lines wait in one vector, with no callable made and freed per line.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PXLiveInteractionController;
class PXLiveMessage;

// One room line on its way to the main thread.
struct PXRoomLine {
  using Step = void (*)(PXLiveInteractionController& room, PXRoomLine& line);
  // The room it goes to; nothing runs once the room has gone.
  std::weak_ptr<PXLiveInteractionController> room;
  std::shared_ptr<PXLiveMessage> message;
  // Runs the line on the main thread.
  Step run = nullptr;
  // What the line's type does to the room (none: nothing but the chat list).
  Step own = nullptr;
  // The line joins the chat list after its own step.
  bool buffered = false;
};

class PXRoomHandOver final : public std::enable_shared_from_this<PXRoomHandOver> {
 public:
  // Any thread; the step runs on the main thread unless this hand-over is gone by then.
  void post(std::function<void()> step);
  void post(PXRoomLine line);

 private:
  // A line, or another step (a gift event's).
  struct Step {
    PXRoomLine line;
    std::function<void()> other;
  };
  void add(Step step);
  void postRun();
  void runWaiting();

  std::mutex mutex_;
  std::vector<Step> waiting_;
  // The last run's vector, kept for its room (main thread only).
  std::vector<Step> running_;
  // A run on the main thread is on its way for what waits.
  bool scheduled_ = false;
};
