/*
 * Holds the push engine's process-wide settings and passes its state codes to one delegate. The
 * device model, read once, decides the capture preset at each reset. Bit rates are clamped before
 * they are stored, and a code goes out only when it differs from the last one recorded.
 */
#include "broadcast/engine/PXEncoderSetting.h"

#include <cstdlib>

#include "os/runloop/RunLoop.h"
#include "os/system/Device.h"
#include "os/runloop/Bind.h"

PXEncoderSetting& PXEncoderSetting::shareInstance() {
  // Made once per process, safe against concurrent first calls; never destroyed.
  static PXEncoderSetting* instance = new PXEncoderSetting();
  return *instance;
}

PXEncoderSetting::Hardware PXEncoderSetting::readHardware(const std::string& machine) {
  static const char* const kPrefixes[] = {"iPhone", "iPod", "iPad"};
  Hardware hw;
  for (int t = 0; t < 3; ++t) {
    std::string prefix = kPrefixes[t];
    // Matches at position 0 only. "iPad11,3" gives type 2, numbers 11 and 3; a name with no known
    // prefix keeps type 3 and zeros.
    if (machine.rfind(prefix, 0) != 0) continue;
    hw.type = t;
    std::string rest = machine.substr(prefix.size());
    std::size_t comma = rest.find(',');
    std::string first = rest.substr(0, comma);
    // Without a comma both numbers come from the same text, so "iPhone7" gives 7 and 7.
    std::string last = comma == std::string::npos ? rest : rest.substr(rest.rfind(',') + 1);
    // Integer reading: leading digits, 0 when there are none.
    hw.device_number = std::atoll(first.c_str());
    hw.sub_device_number = std::atoll(last.c_str());
    return hw;
  }
  return hw;
}

PXEncoderSetting::PXEncoderSetting() {
  // The device model is read once per process; later instances reuse it.
  static const Hardware kHardware = readHardware(os::Device::machine());
  mHard_ware = kHardware;
}

// Run flags, the last state code and the delegate are left as they are.
void PXEncoderSetting::reset() {
  preset = (mHard_ware.type == 0 && mHard_ware.device_number >= 6) ? "AVCaptureSessionPreset1280x720"
                                                                  : "AVCaptureSessionPreset640x480";
  audioEncodeBitRate_.store(64000);
  // Rate and level are stored separately and must agree: level 3 is 600000.
  videoEncodeBitrate_.store(std::int32_t(mBitrates[3]));
  bitrateLevel_.store(3);
  videoEncodeWidth = 360;
  videoEncodeHeight = 640;
  fps = 20;
  frontCamera = true;
  useBaseLine = false;
  timeOut = 4;
  urlStirng.clear();
  ngbURLStirng.clear();
  videoStartPts_.store(0);
  // Clearing this flag is what lets the next video packet set a new time zero.
  videoStartSet_.store(false);
  audioStartPts_.store(0);
  micSampleRate = 44100;
  channelcounts = 1;
  reconnectCount = 3;
}

// 250000 becomes 300000 and 900000 becomes 700000. The stored level does not follow a rate set
// directly.
void PXEncoderSetting::setVideoEncodeBitrate(std::int32_t bps) {
  if (bps < 0 || bps == videoEncodeBitrate_.load()) return;
  if (bps < 300000) bps = 300000;
  if (bps > 700000) bps = 700000;
  videoEncodeBitrate_.store(bps);
}

void PXEncoderSetting::setBitrateLevel(std::int64_t level) {
  if (level < 0) level = 0;
  // Keeps the index inside the five-entry table: level 7 becomes 4, which is 700000.
  if (level > 4) level = 4;
  bitrateLevel_.store(level);
  setVideoEncodeBitrate(std::int32_t(mBitrates[level]));
}

std::uint64_t PXEncoderSetting::takeVideoStartPts(std::uint64_t timeMs) {
  bool expected = false;
  // Only the first caller after a reset swaps the flag and stores its time: 500 followed by 540
  // returns 500 both times.
  if (videoStartSet_.compare_exchange_strong(expected, true)) videoStartPts_.store(timeMs);
  return videoStartPts_.load();
}

void PXEncoderSetting::setDelegate(std::weak_ptr<PXEncoderSettingDelegate> d) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(d);
}

std::shared_ptr<PXEncoderSettingDelegate> PXEncoderSetting::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

void PXEncoderSetting::changeState(std::int64_t code) {
  // A repeated code is dropped; exchange makes the test and the store one step, so
  // two queues raising the same code at once deliver it once.
  if (mState.exchange(code) == code) return;
  auto d = delegate();
  if (!d || !d->respondsTo_encoderDidChangedState()) return;
  if (os::RunLoop::isMainThread()) {
    d->encoderDidChangedState(code);
    return;
  }
  // Held weakly so that a queued code does not keep the delegate alive.
  std::weak_ptr<PXEncoderSettingDelegate> weak = d;
  os::RunLoop::main().post(os::bindWeak(weak, &PXEncoderSettingDelegate::encoderDidChangedState, code));
}
