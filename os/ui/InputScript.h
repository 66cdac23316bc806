#pragma once
// os::ui::InputScript — a person's taps and typing, read from a text, for running the
// headless application by hand: each step waits (up to a time limit) until what it
// names shows on the key window, then acts through the same entry points a finger and
// a keyboard use, and the next step follows a moment later.
//
//   # comment
//   tap 手机号登陆/注册          a visible, enabled control with that title
//   type 密码 123456            the text field with that placeholder gets the text
//   tap-at 345 637              a finger's tap at that point of the key window (points)
//   drag 40 300 300 300         a finger down at the first point, along to the second, up
//   snapshot shots/room.png     a picture of the key window as it is now (PNG); a
//                               relative name lies in the snapshot folder when one is set
//   wait 2                      seconds
//   key 小青                     the keyboard types the text into the focused field
//   press return                the keyboard's return key on the focused field
//   press escape                the window's Escape key (os/ui/Escape.h: the back of
//                               what is in front), once something in front takes it
//   key-code 13800000099        the keyboard types the latest code the world's text
//                               messages sent to that phone (the host reads them:
//                               setCodeReader) into the focused field
//   expect PXSearchController   waits until that screen is at the front (the host
//                               names the front screen: setFrontScreen)
//   expect-at 230 46 PXWatcherCell
//                               waits until a finger at that point (points) would
//                               touch a view of that class or one inside it: a row's
//                               cell that comes once its list has
//   expect-video 60             waits, at most that many seconds (default
//                               kStepTimeout), until the front screen shows a moving
//                               picture: a camera's or a stream's first frame has come
//                               (the host looks: setVideoShown)
//   empty-text 还没有粉丝哦      from now on a snapshot reports "empty list: TEXT"
//                               when a label with that text shows in the window
//   settle 8                    waits until the application is settled — no request in
//                               flight (the host counts them: setRequestsInFlight), no
//                               picture on its way, no animation of the window running
//                               to an end, no message (HUD) over the window — for
//                               kSettleQuiet seconds, at most 8 seconds
//                               (default kSettleTimeout); then the next step follows
//                               either way ("settle: busy after 8 s" when it did not)
//   pause 0.2                   seconds between the steps from now on (kStepPause)
//   quit                        the application stops (the run ends)
//   background / foreground     the application goes to the background / comes back
//   resign / activate           the application is interrupted / active again
//
// After the last step the log hears "done". A step that cannot be done in time is
// reported as "gave up: ..." and ends the script.
//
// Steps run on the main run loop (timers in the common modes). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/runloop/RunLoop.h"
#include "os/ui/View.h"

namespace os::ui {

class InputScript : public std::enable_shared_from_this<InputScript> {
 public:
  struct Step {
    std::string verb;    // "tap", "type", "tap-at", "drag", "snapshot", "wait", "key", "press", "expect",
                         // "expect-at", "expect-video", "empty-text", "settle", "pause", "quit", or a life-cycle verb
    std::string target;  // the title or placeholder; for "wait" the seconds, for "tap-at" "X Y", for "drag" "X1 Y1 X2 Y2",
                         // for "expect-at" "X Y CLASS",
                         // for "snapshot" the file, for "settle" and "expect-video" the seconds at most
    std::string text;    // what "type" types
  };
  static constexpr double kPollInterval = 0.2;
  static constexpr double kStepPause = 0.6;
  static constexpr double kStepTimeout = 15;
  static constexpr double kSettlePoll = 0.05;
  static constexpr double kSettleQuiet = 0.15;
  static constexpr double kSettleTimeout = 10;

  // The steps of a script text; an unknown verb or a step without its target is an
  // error (the line's number and text in `error`).
  static std::vector<Step> parse(const std::string& text, std::string* error = nullptr);

  explicit InputScript(std::vector<Step> steps) : steps_(std::move(steps)) {}
  // Starts the steps; `log` hears what happens ("tap 登录", "gave up: ...").
  void start(std::function<void(const std::string&)> log = {});
  bool finished() const { return next_ >= steps_.size(); }
  // Who names the screen at the front (its class), for "expect".
  void setFrontScreen(std::function<std::string()> front) { frontScreen_ = std::move(front); }
  void setSnapshotDir(std::string dir) { snapshotDir_ = std::move(dir); }
  // How many requests the application has in flight, for "settle".
  void setRequestsInFlight(std::function<std::size_t()> count) { requestsInFlight_ = std::move(count); }
  // The latest text-message code sent to a phone ("" while there is none), for
  // "key-code".
  void setCodeReader(std::function<std::string(const std::string& phone)> read) { codeReader_ = std::move(read); }
  // What "quit" does (the host stops its application).
  void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
  // Whether the front screen shows a video's picture now, for "expect-video".
  void setVideoShown(std::function<bool()> shown) { videoShown_ = std::move(shown); }

  // The front-most visible view under `root` that a step names, or null.
  static ViewRef findControlWithTitle(const ViewRef& root, const std::string& title);
  static ViewRef findFieldWithPlaceholder(const ViewRef& root, const std::string& placeholder);
  // A label with exactly that text that shows inside the window's bounds, or null.
  static ViewRef findShownLabel(const ViewRef& window, const std::string& text);
  // Whether a finger at `p` (points) on the window would touch a view of the class
  // named `className` or one inside such a view.
  static bool touchesViewOfClass(const ViewRef& window, Point p, const std::string& className);
  // The verbs that take no target: the application's life cycle.
  static bool isLifeCycleVerb(const std::string& verb);

 private:
  void poll();
  // Why the application is not settled now ("" when it is).
  std::string busy() const;
  void schedule(double delay);
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  double waited_ = 0;
  std::function<void(const std::string&)> log_;
  std::function<std::string()> frontScreen_;
  std::vector<std::string> emptyTexts_;
  std::string snapshotDir_;
  std::function<void()> quit_;
  std::function<std::string(const std::string&)> codeReader_;
  std::function<std::size_t()> requestsInFlight_;
  std::function<bool()> videoShown_;
  double quietFor_ = 0;
  double pause_ = kStepPause;
  TimerRef timer_;
};

}  // namespace os::ui
