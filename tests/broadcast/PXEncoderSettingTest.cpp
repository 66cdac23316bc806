// The engine's settings and state object: state codes reach the delegate once per
// change on the main thread; bit-rate levels and rates are clamped; the device model.

#include <gtest/gtest.h>

#include "broadcast/engine/PXEncoderSetting.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/MainLoop.h"

namespace {

// Tests the shared encoder settings object through a delegate that records each state code and the
// thread it arrived on. A code goes to changeState, is compared with the last one, and reaches the
// delegate directly on the main thread or through the main loop from another queue. The remaining
// tests cover the clamping of levels and bit rates, and the capture preset chosen from a machine
// name. The settings are a singleton, so the fixture puts them in a known state before each test.
struct Codes : PXEncoderSettingDelegate {
  std::vector<std::int64_t> got;
  std::vector<bool> onMain;
  void encoderDidChangedState(std::int64_t code) override {
    got.push_back(code);
    onMain.push_back(os::RunLoop::isMainThread());
  }
};

// Declines the callback through its respondsTo method, so a call that arrives anyway fails the
// test.
struct Silent : PXEncoderSettingDelegate {
  bool respondsTo_encoderDidChangedState() const override { return false; }
  void encoderDidChangedState(std::int64_t) override { ADD_FAILURE() << "not answered, not called"; }
};

class PXEncoderSettingTest : public ::testing::Test {
 protected:
  // reset() keeps the last code, so changeState(0) must clear what an earlier test left, or a
  // first code equal to it would be dropped. The delegate is attached last so that it does not
  // record this 0.
  PXEncoderSettingTest() {
    settings.changeState(0);
    settings.reset();
    settings.setDelegate(codes);
  }
  ~PXEncoderSettingTest() override { settings.setDelegate({}); }
  px::test::MainLoop loop;
  PXEncoderSetting& settings = PXEncoderSetting::shareInstance();
  std::shared_ptr<Codes> codes = std::make_shared<Codes>();
};

TEST_F(PXEncoderSettingTest, ARepeatedCodeIsDroppedAndDeliveryIsOnTheMainThread) {
  settings.changeState(9);
  settings.changeState(9);
  EXPECT_EQ(codes->got, (std::vector<std::int64_t>{9}));  // on the main thread: before changeState returns
  settings.changeState(3);
  // Only the immediately preceding code counts as a repeat, so 9 is delivered again after 3.
  settings.changeState(9);
  EXPECT_EQ(codes->got, (std::vector<std::int64_t>{9, 3, 9}));

  auto queue = os::SerialQueue::create("samplequeue");
  // sync returns once changeState has run on the queue, but the delegate hears of 8 only when the
  // main loop runs.
  queue->sync([&] { settings.changeState(8); });
  EXPECT_EQ(codes->got.size(), 3u);  // posted, not yet run
  loop.runUntilIdle();
  EXPECT_EQ(codes->got.back(), 8);
  EXPECT_TRUE(codes->onMain.back());

  // A new engine resets the settings but keeps the last code: the same code again
  // is not delivered.
  settings.reset();
  settings.changeState(8);
  loop.runUntilIdle();
  EXPECT_EQ(codes->got.size(), 4u);
  EXPECT_EQ(settings.lastStateCode(), 8);

  // Without an answering delegate a code is only recorded.
  auto silent = std::make_shared<Silent>();
  settings.setDelegate(silent);
  settings.changeState(5);
  EXPECT_EQ(settings.lastStateCode(), 5);
}

TEST_F(PXEncoderSettingTest, LevelsAndBitRatesAreClamped) {
  EXPECT_EQ(settings.bitrateLevel(), 3);
  EXPECT_EQ(settings.videoEncodeBitrate(), 600000);
  struct Case {
    std::int64_t level, wantLevel;
    std::int32_t wantRate;
  };
  // The expected rates are 300000 plus 100000 per level: level 1 gives 400000, while 5 is cut to 4
  // and gives 700000.
  for (auto c : {Case{4, 4, 700000}, Case{5, 4, 700000}, Case{-3, 0, 300000}, Case{9, 4, 700000}, Case{1, 1, 400000}}) {
    settings.setBitrateLevel(c.level);
    EXPECT_EQ(settings.bitrateLevel(), c.wantLevel) << c.level;
    EXPECT_EQ(settings.videoEncodeBitrate(), c.wantRate) << c.level;
  }
  struct Rate {
    std::int32_t set, want;
  };
  settings.setVideoEncodeBitrate(500000);
  // A negative rate is not raised to the 300000 floor as 250000 is: after -1 the rate reads
  // 700000, which is also what the case before it left.
  for (auto r : {Rate{250000, 300000}, Rate{900000, 700000}, Rate{-1, 700000}, Rate{700000, 700000}, Rate{450000, 450000}}) {
    settings.setVideoEncodeBitrate(r.set);
    EXPECT_EQ(settings.videoEncodeBitrate(), r.want) << r.set;
  }
}

TEST_F(PXEncoderSettingTest, TheDeviceModelChoosesTheCapturePreset) {
  struct Case {
    const char* machine;
    std::int64_t type, number, sub;
    const char* preset;
  };
  // "iPhone8,1" splits into type 0, number 8 and sub-number 1. The number alone does not decide
  // the preset: iPad6,3 shares 6 with iPhone6,1 but gets 640x480.
  for (auto c : {Case{"iPhone8,1", 0, 8, 1, "AVCaptureSessionPreset1280x720"},
                 Case{"iPhone6,1", 0, 6, 1, "AVCaptureSessionPreset1280x720"},
                 Case{"iPhone5,2", 0, 5, 2, "AVCaptureSessionPreset640x480"},
                 Case{"iPad6,3", 2, 6, 3, "AVCaptureSessionPreset640x480"},
                 Case{"iPod7,1", 1, 7, 1, "AVCaptureSessionPreset640x480"},
                 Case{"x86_64", 3, 0, 0, "AVCaptureSessionPreset640x480"}}) {
    auto hw = PXEncoderSetting::readHardware(c.machine);
    EXPECT_EQ(hw.type, c.type) << c.machine;
    EXPECT_EQ(hw.device_number, c.number) << c.machine;
    EXPECT_EQ(hw.sub_device_number, c.sub) << c.machine;
    // A separate object keeps the shared settings untouched, and the model is set first so that
    // reset() runs with it.
    PXEncoderSetting other;
    other.setHardwareForTesting(hw);
    other.reset();
    EXPECT_EQ(other.preset.get(), c.preset) << c.machine;
  }
  EXPECT_EQ(settings.videoEncodeWidth.load(), 360);
  EXPECT_EQ(settings.videoEncodeHeight.load(), 640);
  EXPECT_EQ(settings.fps.load(), 20);
  EXPECT_EQ(settings.timeOut.load(), 4);
  EXPECT_EQ(settings.audioEncodeBitRate(), 64000);
}

}  // namespace
