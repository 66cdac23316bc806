#pragma once
// RTMPSession — moves encoded packets from the two packet queues to the RTMP server
// through its RTMPHelper, and once a second fits the video bit rate to what the
// network carries.
//
// Threads: one sending thread per queue (blocking on the queue's semaphores; owned
// by the session and joined when it goes), the serial queue "mqueue" on which every
// RTMPHelper call runs (audio and video handed to it in time-stamp order: a packet
// waits until the other stream shows a later one, or has had nothing on its way for
// kInterleaveWaitMs), and the serial queue "timerqueue" whose one-second timer
// runs the bit-rate controller. Times of the controller (the tick, the 4001 ms
// bandwidth window) come from os::Clock.
//
// Send results become engine state codes 3 (sending works) and 8 (a send failed);
// the session raises 2 when video sending starts and 9 when audio stalls or the
// network stays unreachable.
//
// Reconnects are paced. After a failed send the next packet connects again at once;
// while that keeps failing, packets that would need the connection are given up
// without a connect until the next try is due, the waits (counted from the start of
// the try before, so a try that ran into its bound is followed at once) doubling from
// firstRetryWait to maxRetryWait. Each try has its own bound (the helper's
// connectBound): a network that lets nothing through fails it then, not after the
// kernel's minutes of tries, so a network that comes back is found within a couple
// of seconds. A send that goes through ends the stretch, so a network that comes back
// within giveUpSeconds carries the live on. A stretch that lasts giveUpSeconds gives up
// for good: the connection closes, nothing connects again and the session raises
// code 6 (the live is interrupted). A connect whose publish the server refused raises
// code 10: the live may have ended without this app hearing of it. The pacing's time
// is os::Clock::monotonic(): setting the wall clock neither hurries nor holds it. A
// stop abandons the connect in flight: nothing of the push reaches the server after
// it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "broadcast/engine/Stream/librtmp/RTMPHelper.h"
#include "os/runloop/Queue.h"
#include "os/system/NotificationCenter.h"
#include "os/runloop/ThreadCheck.h"
#include "broadcast/engine/PXEncoderSetting.h"

class RTMPSession : public os::Object {
 public:
  static constexpr std::uint64_t kBandwidthWindowMs = 4001;
  static constexpr std::uint64_t kRaiseBelowMs = 999;
  static constexpr std::uint64_t kLowerFromMs = 3000;
  static constexpr std::uint64_t kAudioStallMs = 20000;
  static constexpr int kDecisionTicks = 3;
  static constexpr int kTicksAfterClean = 10;
  static constexpr int kUnreachableTicks = 101;
  // How long (real time) a packet waits for the other stream to show whether it has
  // an earlier one; a stream with nothing on its way that long is passed over until
  // it has again.
  static constexpr int kInterleaveWaitMs = 500;
  // How many such waits a packet makes while the other stream has packets queued or
  // being encoded; a stream late that long is passed over until it shows a packet.
  static constexpr int kMaxLateWaits = 4;
  // The pacing of reconnects and when it gives up (seconds).
  static constexpr double kFirstRetryWait = 0.5;
  static constexpr double kMaxRetryWait = 4;
  static constexpr double kGiveUpSeconds = 45;
  // The pacing's times (seconds); the product's are the defaults.
  struct Pacing {
    double firstRetryWait = kFirstRetryWait;
    double maxRetryWait = kMaxRetryWait;
    double giveUpSeconds = kGiveUpSeconds;
    // One connect's bound (real time).
    double connectBound = RTMPHelper::kConnectBound;
  };
  // The engine state codes of a refused publish and of a session that gave up.
  static constexpr std::int64_t kCodePublishRefused = 10;
  static constexpr std::int64_t kCodeGaveUp = 6;

  // A new session: its helper, "mqueue", the observers and the running timer.
  static std::shared_ptr<RTMPSession> create(PXEncoderSetting& settings = PXEncoderSetting::shareInstance());
  explicit RTMPSession(PXEncoderSetting& settings = PXEncoderSetting::shareInstance());
  ~RTMPSession() override;

  void setURLStirng(const std::string& url);
  void setNGBURLString(const std::string& url);
  std::string URLString() const;
  std::string NGBURLString() const;

  // Starts sending the queue on a thread of its own (nil or the same queue: ignored).
  void setVideoPacketQueue(const std::shared_ptr<PXPakcetQueue>& queue);
  void setAudioPacketQueue(const std::shared_ptr<PXPakcetQueue>& queue);
  std::shared_ptr<PXPakcetQueue> videoPacketQueue() const;
  std::shared_ptr<PXPakcetQueue> audioPacketQueue() const;

  // After each successful send, on "mqueue".
  void bandWidthCallBack_sendSize(std::uint64_t sendTimeMicros, std::uint64_t sendSize);
  // The controller's tick, on "timerqueue".
  void timerCallBack();

  // Before the first packet (tests: times that need not take 45 s).
  void setPacing(const Pacing& pacing);

  void stop();
  void notifyStop();
  void enterBackGround() { mExpectIFrame = true; }
  void enterForeGround() {}

  void executeSyncOnQueue(const std::function<void()>& fn);
  void executeAsyncOnQueue(std::function<void()> fn);

  // What the controller works with (tests and diagnostics).
  std::int32_t suggestBitrate() const { return mSuggestBirate.load(); }
  std::int32_t tick() const { return mTick.load(); }
  std::int32_t reachableTick() const { return mReachableTick.load(); }
  bool stopped() const { return mStoped.load(); }
  // Reconnects gave up: nothing connects again.
  bool gaveUp() const { return gaveUp_.load(); }
  const std::shared_ptr<os::SerialQueue>& sendQueue() const { return mQueue; }
  // Nothing queued and no packet between its queue and the server: none held for
  // the other stream's turn, none waiting on "mqueue" (tests and diagnostics).
  bool allSent() const;
  const std::shared_ptr<os::SerialQueue>& timerQueue() const { return mTimeQueue; }
  // The helper, for calls made on "mqueue" only.
  RTMPHelper& helper() { return *mHelp; }

 private:
  // The engine's settings, handed in by whoever makes the stage.
  PXEncoderSetting& settings_;
  void setUpRTMP();
  void setUpTimer();
  void stopTimer();
  std::weak_ptr<RTMPSession> weakSelf();
  // The sending thread of each queue, until its stream stops running.
  void streamVideo(const std::weak_ptr<RTMPSession>& weak, const std::shared_ptr<PXPakcetQueue>& queue);
  void streamAudio(const std::weak_ptr<RTMPSession>& weak, const std::shared_ptr<PXPakcetQueue>& queue);
  // What both sending threads do, for the stream `video` names.
  void streamPackets(const std::weak_ptr<RTMPSession>& weak, const std::shared_ptr<PXPakcetQueue>& queue, bool video);
  void sendVideo(const std::shared_ptr<PXPakcetQueue>& queue, const std::shared_ptr<PXPacket>& packet);
  void sendAudio(const std::shared_ptr<PXPakcetQueue>& queue, const std::shared_ptr<PXPacket>& packet);
  // Blocks the sending thread of one stream, whose packet of time stamp `ms` is
  // shown, until that packet is next in time-stamp order.
  void waitTurn(bool video, std::uint64_t ms);
  // On "mqueue": whether a packet that needs the connection may send (connecting
  // first when it is down) now.
  bool mayTry();
  // On "mqueue", after the helper's send: the send's result to the pacing (a failed
  // send reconnects when the network is reachable) and a refused publish reported.
  void afterSend(bool ok);
  // On "mqueue": whether the stretch of failed sends has lasted the bound; if so the
  // session gives up for good.
  bool givesUp(double now);

  // The pacing (on "mqueue" only): its times, the start of the current stretch of
  // failed sends (os::Clock::monotonic() seconds; negative: none), the start of the
  // last try, when the next try is due and the wait after it.
  Pacing pacing_;
  double failingSince_ = -1, triedAt_ = 0, nextTry_ = 0, retryWait_ = kFirstRetryWait;
  std::atomic<bool> gaveUp_{false};

  std::unique_ptr<RTMPHelper> mHelp;
  std::shared_ptr<os::SerialQueue> mQueue;
  std::atomic<bool> mRunningVideo{false}, mRunningAudio{false};
  std::atomic<bool> mStoped{false};
  std::atomic<bool> mExpectIFrame{false};
  // Packets taken from a queue and not yet through sendVideo()/sendAudio().
  std::atomic<int> inFlight_{0};
  std::atomic<std::uint64_t> mStartTime{0};
  std::atomic<double> mSendSize{0};
  std::atomic<std::uint64_t> mSendTime{0};
  std::shared_ptr<os::SerialQueue> mTimeQueue;
  std::shared_ptr<os::QueueTimer> mTimer;
  std::atomic<std::int32_t> mTick{5};
  std::atomic<std::int32_t> mReachableTick{0};
  std::atomic<std::int32_t> mSuggestBirate{0};
  int mQueueKey = 0;  // its address marks "mqueue"
  // The controller's tick runs on "timerqueue" and the bandwidth report on "mqueue";
  // tests drive both by hand from one thread of their own.
  os::SequenceChecker timerSequence_, sendSequence_;
  mutable std::mutex mutex_;  // the addresses and the queue references
  std::string mURLString, mNGBURLString;
  std::shared_ptr<PXPakcetQueue> videoPacketQueue_, audioPacketQueue_;
  std::vector<std::thread> threads_;
  // The interleaving of the two sending threads: the packet each one holds.
  // A stream's state as the other sees it: the packet it holds (shown by its thread,
  // not yet sent), or found silent (nothing on its way) or stuck (late too long) by
  // the other; both end when it shows its next packet.
  struct Turn {
    bool holding = false;
    std::uint64_t ms = 0;
    bool silent = false;
    bool stuck = false;
  };
  std::mutex turnMutex_;
  std::condition_variable turnChanged_;
  Turn turns_[2];  // audio, video
  os::ObserverToken background_, foreground_;
};
