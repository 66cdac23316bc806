#include "broadcast/engine/Stream/RTMPSession.h"

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/Encoder/PXVideoPacket.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "os/media/StreamAddress.h"
#include "os/runloop/Clock.h"
#include "os/system/Application.h"
#include "os/runloop/ThreadCheck.h"
#include "os/runloop/Bind.h"

namespace {
std::uint64_t clockMs() { return std::uint64_t(os::Clock::monotonic() * 1000.0); }
}  // namespace

std::shared_ptr<RTMPSession> RTMPSession::create(PXEncoderSetting& settings) {
  auto session = std::make_shared<RTMPSession>(settings);
  std::weak_ptr<RTMPSession> weak = session;
  session->mHelp->bandwidthCallback = os::bindWeak(weak, &RTMPSession::bandWidthCallBack_sendSize);
  session->mHelp->stateCallback = [&settings](std::int32_t result) { settings.changeState(result ? 3 : 8); };
  auto& center = os::NotificationCenter::defaultCenter();
  session->background_ = center.addObserverForName(os::Application::kDidEnterBackgroundNotification,
                                                   os::bindWeak(weak, [](RTMPSession& s, const os::Notification&) {
                                                     s.enterBackGround();
                                                   }));
  session->foreground_ = center.addObserverForName(os::Application::kWillEnterForegroundNotification,
                                                   os::bindWeak(weak, [](RTMPSession& s, const os::Notification&) {
                                                     s.enterForeGround();
                                                   }));
  session->setUpTimer();
  return session;
}

RTMPSession::RTMPSession(PXEncoderSetting& settings) : settings_(settings) {
  setUpRTMP();
  mQueue = os::SerialQueue::create("mqueue");
  mQueue->setSpecific(&mQueueKey, &mQueueKey);
  mSuggestBirate = settings_.videoEncodeBitrate();
}

RTMPSession::~RTMPSession() {
  stopTimer();
  stop();
  notifyStop();
  auto& center = os::NotificationCenter::defaultCenter();
  if (background_) center.removeObserver(background_);
  if (foreground_) center.removeObserver(foreground_);
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  executeSyncOnQueue([this] { mHelp.reset(); });
}

void RTMPSession::setUpRTMP() {
  if (mHelp) return;
  mHelp = std::make_unique<RTMPHelper>();
  mHelp->timeOut = settings_.timeOut;
}

void RTMPSession::setUpTimer() {
  if (mTimer) return;
  mTimeQueue = os::SerialQueue::create("timerqueue");
  mTimer = os::QueueTimer::create(mTimeQueue);
  mTimer->setEventHandler(os::bindWeak(weakSelf(), &RTMPSession::timerCallBack));
  mTimer->setTimer(0, 1.0);
  mTimer->resume();
}

void RTMPSession::stopTimer() {
  if (mTimer) mTimer->cancel();
  mTimer.reset();
}

void RTMPSession::executeSyncOnQueue(const std::function<void()>& fn) {
  if (os::Queue::getSpecific(&mQueueKey) == &mQueueKey) fn();
  else mQueue->sync(fn);
}

void RTMPSession::executeAsyncOnQueue(std::function<void()> fn) {
  if (os::Queue::getSpecific(&mQueueKey) == &mQueueKey) fn();
  else mQueue->async(std::move(fn));
}

// What the helper hands to the RTMP library: the address when it is one usable URL,
// else nothing. The library reads options (a proxy among them) from what follows a
// space, and these addresses are the server's and the CDN's answers. With no looked-up
// address the helper publishes on the main one; with no main one it cannot connect.
// A terminated copy: the text's bytes and one more.
static std::vector<char> libraryAddress(const std::string& url) {
  std::vector<char> copy;
  if (os::media::isUsableStreamAddress(url)) copy.assign(url.begin(), url.end());
  copy.push_back('\0');
  return copy;
}

void RTMPSession::setURLStirng(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    mURLString = url;
  }
  std::vector<char> copy = libraryAddress(url);
  executeSyncOnQueue([&] { mHelp->mainAddress = std::move(copy); });
}

void RTMPSession::setNGBURLString(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    mNGBURLString = url;
  }
  std::vector<char> copy = libraryAddress(url);
  executeSyncOnQueue([&] { mHelp->resolvedAddress = std::move(copy); });
}

std::string RTMPSession::URLString() const {
  std::lock_guard lock(mutex_);
  return mURLString;
}

std::string RTMPSession::NGBURLString() const {
  std::lock_guard lock(mutex_);
  return mNGBURLString;
}

std::shared_ptr<PXPakcetQueue> RTMPSession::videoPacketQueue() const {
  std::lock_guard lock(mutex_);
  return videoPacketQueue_;
}

std::shared_ptr<PXPakcetQueue> RTMPSession::audioPacketQueue() const {
  std::lock_guard lock(mutex_);
  return audioPacketQueue_;
}

void RTMPSession::setVideoPacketQueue(const std::shared_ptr<PXPakcetQueue>& queue) {
  {
    std::lock_guard lock(mutex_);
    if (!queue || queue == videoPacketQueue_) return;
    videoPacketQueue_ = queue;
  }
  mRunningVideo = true;
  settings_.changeState(2);
  threads_.emplace_back([this, queue, weak = weakSelf()] { streamVideo(weak, queue); });
}

void RTMPSession::setAudioPacketQueue(const std::shared_ptr<PXPakcetQueue>& queue) {
  {
    std::lock_guard lock(mutex_);
    if (!queue || queue == audioPacketQueue_) return;
    audioPacketQueue_ = queue;
  }
  mRunningAudio = true;
  threads_.emplace_back([this, queue, weak = weakSelf()] { streamAudio(weak, queue); });
}

std::weak_ptr<RTMPSession> RTMPSession::weakSelf() {
  return std::static_pointer_cast<RTMPSession>(weak_from_this().lock());
}

void RTMPSession::streamVideo(const std::weak_ptr<RTMPSession>& weak, const std::shared_ptr<PXPakcetQueue>& queue) {
  streamPackets(weak, queue, true);
}

void RTMPSession::streamAudio(const std::weak_ptr<RTMPSession>& weak, const std::shared_ptr<PXPakcetQueue>& queue) {
  streamPackets(weak, queue, false);
}

void RTMPSession::streamPackets(const std::weak_ptr<RTMPSession>& weak, const std::shared_ptr<PXPakcetQueue>& queue,
                                bool video) {
  auto running = [&] { return video ? mRunningVideo.load() : mRunningAudio.load(); };
  const int mine = video ? 1 : 0;
  while (running()) {
    queue->in_wait();
    std::shared_ptr<PXPacket> packet;
    std::uint64_t ms = 0;
    {
      // Taken from the queue and shown in one step: to the other stream's thread a
      // packet is always either queued or held, never neither.
      std::lock_guard lock(turnMutex_);
      // Counted before it leaves the queue, so that allSent() never finds it in neither.
      inFlight_.fetch_add(1);
      packet = queue->popPacket();
      if (!packet) {
        inFlight_.fetch_sub(1);
      } else {
        ms = video ? static_cast<PXVideoPacket*>(packet.get())->pkt().nTimeStamp
                   : static_cast<PXAudioPacket*>(packet.get())->pkt().nTimeStamp;
        turns_[mine] = {true, ms};
      }
    }
    // More signals than packets (a clean, or a stop waking the thread): back to
    // waiting on the queue.
    if (!packet) continue;
    turnChanged_.notify_all();
    queue->out_wait();
    waitTurn(video, ms);
    mQueue->async(os::bindWeak(weak, video ? &RTMPSession::sendVideo : &RTMPSession::sendAudio, queue, packet));
  }
}

void RTMPSession::waitTurn(bool video, std::uint64_t ms) {
  const int mine = video ? 1 : 0, other = 1 - mine;
  const auto otherQueue = video ? audioPacketQueue() : videoPacketQueue();
  // Packets of the other stream queued, or on their way from its encoder.
  auto otherExpecting = [&] { return otherQueue && otherQueue->expecting(); };
  std::unique_lock lock(turnMutex_);
  auto next = [&] {
    if (mStoped) return true;
    const Turn& o = turns_[other];
    // On equal times audio goes first.
    if (o.holding) return ms < o.ms || (ms == o.ms && !video);
    // A stream found silent is passed over until something of it is on its way
    // again; one found stuck, until it shows a packet.
    return o.stuck || (o.silent && !otherExpecting());
  };
  // A stream with packets queued or being encoded is not silent, only late: its
  // thread or its encoder was starved (a busy machine) and shows its packet soon. It
  // is passed over when nothing of it is on its way, or after kMaxLateWaits waits, so
  // a stuck stream cannot hold the other back for long.
  for (int waits = 1; !turnChanged_.wait_for(lock, std::chrono::milliseconds(kInterleaveWaitMs), next); ++waits) {
    if (!otherExpecting()) {
      turns_[other].silent = true;
      break;
    }
    if (waits >= kMaxLateWaits) {
      turns_[other].stuck = true;
      break;
    }
  }
  turns_[mine].holding = false;
  turnChanged_.notify_all();
}

namespace {
// A packet's send is over however it ends: sent, failed or dropped.
struct PacketDone {
  std::atomic<int>& inFlight;
  ~PacketDone() { inFlight.fetch_sub(1); }
};
}  // namespace

bool RTMPSession::allSent() const {
  auto video = videoPacketQueue(), audio = audioPacketQueue();
  // The queues first: a packet leaves one only after it is counted in flight.
  bool queued = (video && video->count() != 0) || (audio && audio->count() != 0);
  return !queued && inFlight_.load() == 0;
}

void RTMPSession::sendVideo(const std::shared_ptr<PXPakcetQueue>& queue, const std::shared_ptr<PXPacket>& packet) {
  os::assertOnQueue(*mQueue);
  PacketDone done{inFlight_};
  if (!mRunningVideo) return;  // stopped: dropped, not recycled
  auto& pkt = static_cast<PXVideoPacket*>(packet.get())->pkt();
  // A parameter set is only kept by the helper; any other picture needs the connection.
  bool send = pkt.nNalType == 6 || mayTry();
  if (send && mExpectIFrame) {
    if (pkt.nNalType != 5) send = false;
    else mExpectIFrame = false;
  }
  if (send) afterSend(mHelp->SeneH264Packet(pkt));
  queue->recyclePacket(packet);
  queue->out_singal();
}

void RTMPSession::sendAudio(const std::shared_ptr<PXPakcetQueue>& queue, const std::shared_ptr<PXPacket>& packet) {
  os::assertOnQueue(*mQueue);
  PacketDone done{inFlight_};
  if (!mRunningAudio) return;
  auto& pkt = static_cast<PXAudioPacket*>(packet.get())->pkt();
  // The audio configuration is only kept by the helper; a frame needs the connection.
  if (pkt.nKind == 1 || mayTry()) afterSend(mHelp->SendAACPacket(pkt));
  queue->recyclePacket(packet);
  queue->out_singal();
}

void RTMPSession::setPacing(const Pacing& pacing) {
  executeSyncOnQueue([&] {
    pacing_ = pacing;
    retryWait_ = pacing.firstRetryWait;
    mHelp->connectBound = pacing.connectBound;
  });
}

bool RTMPSession::mayTry() {
  if (gaveUp_ || mStoped) return false;
  if (failingSince_ < 0) return true;
  const double now = os::Clock::monotonic();
  // Packets keep coming while every try fails: the bound is kept even between tries.
  if (givesUp(now) || (!mHelp->isConnected() && now < nextTry_)) return false;
  triedAt_ = now;
  return true;
}

bool RTMPSession::givesUp(double now) {
  if (failingSince_ < 0 || now - failingSince_ < pacing_.giveUpSeconds) return false;
  gaveUp_ = true;
  mHelp->Close();
  syslog(LOG_WARNING, "RTMPSession: no send went through for %.0f s; publishing gave up", now - failingSince_);
  settings_.changeState(kCodeGaveUp);
  return true;
}

void RTMPSession::afterSend(bool ok) {
  if (mHelp->takePublishRefused()) settings_.changeState(kCodePublishRefused);
  if (ok) {
    // Through on a live connection (not merely kept while it is down): the stretch is over.
    if (mHelp->isConnected()) failingSince_ = -1;
    return;
  }
  if (PXReachabilityManager::shareInstance().isReachable()) mHelp->Reconnect();
  const double now = os::Clock::monotonic();
  if (failingSince_ < 0) {
    // The first failure: the next packet tries again at once.
    failingSince_ = now;
    nextTry_ = now;
    retryWait_ = pacing_.firstRetryWait;
  } else {
    // Counted from the try's start: one that waited out its bound is followed at once.
    nextTry_ = triedAt_ + retryWait_;
    retryWait_ = std::min(retryWait_ * 2, pacing_.maxRetryWait);
  }
  givesUp(now);
}

void RTMPSession::bandWidthCallBack_sendSize(std::uint64_t sendTimeMicros, std::uint64_t sendSize) {
  sendSequence_.check();
  std::uint64_t now = clockMs();
  if (mStartTime.load() == 0) mStartTime = now;
  mSendSize = mSendSize.load() + double(sendSize);
  mSendTime += sendTimeMicros;
  if (now - mStartTime.load() < kBandwidthWindowMs) return;
  // 80 % of bytes per second of socket-write time, in whole 100000s. A window with
  // no measurable write time keeps the last figure; a figure beyond the integer's
  // range is held at its top (both would otherwise be undefined conversions).
  if (mSendTime.load() > 0) {
    double figure = mSendSize.load() * 0.8 / (double(mSendTime.load()) * 0.000001);
    double top = double(INT32_MAX / 100000 * 100000);
    if (!(figure < top)) figure = top;
    auto whole = std::int64_t(figure);
    mSuggestBirate = std::int32_t(whole / 100000 * 100000);
  }
  mSendSize = 0;
  mSendTime = 0;
  mStartTime = 0;
}

void RTMPSession::timerCallBack() {
  timerSequence_.check();
  auto& settings = settings_;
  auto video = videoPacketQueue();
  auto audio = audioPacketQueue();
  if (PXReachabilityManager::shareInstance().isReachable()) {
    settings.setFlag(PXStateVideoEncode | PXStateAudio);
    mReachableTick = 0;
    if (audio && audio->bufferDuration() > kAudioStallMs) settings.changeState(9);
    std::uint64_t waiting = video ? video->bufferDuration() : 0;
    if (mTick.load() <= 0) {
      std::int32_t bitrate = settings.videoEncodeBitrate();
      if (waiting <= kRaiseBelowMs && mSuggestBirate.load() > bitrate) settings.setBitrateLevel(settings.bitrateLevel() + 1);
      else if (waiting >= kLowerFromMs) settings.setBitrateLevel(settings.bitrateLevel() - 1);
      mTick = kDecisionTicks;
    }
    if (video && video->videoQueueAutoClean() != 0) {
      mTick = kTicksAfterClean;
      settings.setBitrateLevel(0);
    }
    mTick -= 1;
  } else {
    settings.clearFlag(PXStateVideoEncode | PXStateAudio);
    if (mReachableTick.load() >= kUnreachableTicks) {
      settings.changeState(9);
      mReachableTick = 0;
    }
    mReachableTick += 1;
  }
}

void RTMPSession::notifyStop() {
  {
    std::lock_guard lock(turnMutex_);
    mStoped = true;
  }
  // A connect under way ends now: no publish of a stopped push reaches the server.
  if (mHelp) mHelp->abandonConnects();
  turnChanged_.notify_all();
  mRunningVideo = false;
  mRunningAudio = false;
  for (auto& q : {videoPacketQueue(), audioPacketQueue()}) {
    if (!q) continue;
    q->in_singal();
    q->out_singal();
  }
}

void RTMPSession::stop() {
  if (mStoped) return;
  notifyStop();
  std::weak_ptr<RTMPSession> weak = weakSelf();
  if (weak.expired()) return;  // going away: the destructor closes the connection
  executeAsyncOnQueue(os::bindWeak(weak, [](RTMPSession& s) { s.mHelp->Close(); }));
  os::dispatchAfter(2.0, os::globalQueue(), os::bindWeak(weak, [](RTMPSession& s) {
                      std::lock_guard lock(s.mutex_);
                      s.videoPacketQueue_.reset();
                      s.audioPacketQueue_.reset();
                    }));
}
