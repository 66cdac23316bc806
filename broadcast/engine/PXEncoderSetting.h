#pragma once
// PXEncoderSetting — the push engine's one settings and state object. Every part of
// the engine reads its capture and encoding settings here, switches the others on
// and off through the bits of the shared flags word `state`, and reports state
// codes through changeState(), which hands each new code to the delegate on the
// main thread.
//
// Several queues touch this object at once (capture, encoders, the RTMP session's
// send and timer queues, the reachability watcher): the values they share are
// atomics, and single flag bits are set and cleared with atomic or/and so that two
// queues changing different bits never undo each other.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "os/core/Object.h"

// Run flags in PXEncoderSetting::state.
enum PXEncoderStateFlag : std::int64_t {
  PXStateMicFailed = 0x2,
  PXStateNoFrontCamera = 0x4,
  PXStateNoBackCamera = 0x8,
  PXStateNoCamera = 0x10,
  PXStateCameraIOFailed = 0x20,
  PXStateVideoCapture = 0x80,    // frames are drawn to the preview
  PXStateVideoEncode = 0x100,    // video encoding and sending wanted
  PXStateAudio = 0x200,          // audio capture and sending wanted
};

class PXEncoderSettingDelegate {
 public:
  virtual ~PXEncoderSettingDelegate() = default;
  // The protocol's one operation is optional: a delegate that does not answer it
  // returns false here, and codes are then only recorded.
  virtual bool respondsTo_encoderDidChangedState() const { return true; }
  virtual void encoderDidChangedState(std::int64_t code) {}
};

class PXEncoderSetting : public os::Object {
 public:
  struct Hardware {
    std::int64_t type = 3;  // 0 iPhone, 1 iPod, 2 iPad, 3 anything else
    std::int64_t device_number = 0;
    std::int64_t sub_device_number = 0;
  };

  static PXEncoderSetting& shareInstance();

  PXEncoderSetting();
  void reset();

  // The device model of a machine name ("iPhone8,1" gives 0, 8, 1).
  static Hardware readHardware(const std::string& machine);
  const Hardware& hardware() const { return mHard_ware; }
  // Tests: takes another machine name as the device's (the preset follows at reset).
  void setHardwareForTesting(const Hardware& hw) { mHard_ware = hw; }

  // ---- state codes ----
  void changeState(std::int64_t code);
  std::int64_t lastStateCode() const { return mState.load(); }
  void setDelegate(std::weak_ptr<PXEncoderSettingDelegate> d);
  std::shared_ptr<PXEncoderSettingDelegate> delegate() const;

  // ---- flags ----
  std::int64_t state() const { return state_.load(); }
  void setState(std::int64_t s) { state_.store(s); }
  void setFlag(std::int64_t bits) { state_.fetch_or(bits); }
  void clearFlag(std::int64_t bits) { state_.fetch_and(~bits); }
  bool hasFlags(std::int64_t bits) const { return (state_.load() & bits) == bits; }

  // ---- bit rates ----
  std::int32_t videoEncodeBitrate() const { return videoEncodeBitrate_.load(); }
  // Negative or unchanged: ignored; otherwise clamped to 300000 ... 700000.
  void setVideoEncodeBitrate(std::int32_t bps);
  std::int64_t bitrateLevel() const { return bitrateLevel_.load(); }
  // Clamped to 0 ... 4, then the bit rate of that level.
  void setBitrateLevel(std::int64_t level);
  std::int64_t bitrateOfLevel(int level) const { return mBitrates[level]; }

  std::int32_t audioEncodeBitRate() const { return audioEncodeBitRate_.load(); }
  void setAudioEncodeBitRate(std::int32_t v) { audioEncodeBitRate_.store(v); }
  std::int32_t bytesPerSample() const { return bytesPerSample_.load(); }
  void setBytesPerSample(std::int32_t v) { bytesPerSample_.store(v); }

  // ---- time zeros (milliseconds) ----
  // The first video packet's time: every packet of the broadcast, video and audio,
  // is timed from it. `videoStartPtsSet` tells a zero taken at time 0 from none.
  std::uint64_t videoStartPts() const { return videoStartPts_.load(); }
  bool videoStartPtsSet() const { return videoStartSet_.load(); }
  // Sets the zero from `timeMs` when none is set yet; returns the zero in force.
  std::uint64_t takeVideoStartPts(std::uint64_t timeMs);
  std::uint64_t audioStartPts() const { return audioStartPts_.load(); }
  void setAudioStartPts(std::uint64_t v) { audioStartPts_.store(v); }

  // ---- settings (written on the main thread, read per frame on the capture, GL and
  // sending queues: atomics, and texts behind a lock, so a reader never sees a torn value) ----
  // A text shared across queues: every read is a copy taken under its lock.
  class SharedText {
   public:
    std::string get() const {
      std::lock_guard lock(m_);
      return v_;
    }
    operator std::string() const { return get(); }
    SharedText& operator=(std::string v) {
      std::lock_guard lock(m_);
      v_ = std::move(v);
      return *this;
    }
    bool empty() const { return get().empty(); }
    void clear() { *this = std::string(); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.get() == b; }
    friend bool operator==(const SharedText& a, const SharedText& b) { return a.get() == b.get(); }

   private:
    mutable std::mutex m_;
    std::string v_;
  };
  SharedText preset;
  std::atomic<std::int32_t> videoEncodeWidth{0}, videoEncodeHeight{0};
  std::atomic<std::int32_t> fps{0};
  std::atomic<bool> frontCamera{false};
  std::atomic<bool> flashLightOn{false};
  std::atomic<bool> useBaseLine{false};
  std::atomic<std::int32_t> timeOut{0};  // seconds: RTMP socket receive and send time-out
  SharedText urlStirng, ngbURLStirng;
  std::atomic<std::int32_t> micSampleRate{0}, channelcounts{0}, reconnectCount{0};

 private:
  Hardware mHard_ware;
  std::int64_t mBitrates[5] = {300000, 400000, 500000, 600000, 700000};
  std::atomic<std::int64_t> mState{0};
  std::atomic<std::int64_t> state_{0};
  std::atomic<std::int32_t> videoEncodeBitrate_{0};
  std::atomic<std::int64_t> bitrateLevel_{0};
  std::atomic<std::int32_t> audioEncodeBitRate_{0};
  std::atomic<std::int32_t> bytesPerSample_{0};
  std::atomic<std::uint64_t> videoStartPts_{0}, audioStartPts_{0};
  std::atomic<bool> videoStartSet_{false};
  mutable std::mutex delegateMutex_;
  std::weak_ptr<PXEncoderSettingDelegate> delegate_;
};
