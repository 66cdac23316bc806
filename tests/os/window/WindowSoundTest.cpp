// The player's sound through SDL audio: a player whose options name no device plays
// into the window layer's SDL device. SDL's "disk" driver stands for the speakers
// and keeps what it was given, at the speakers' pace.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "os/media/MediaPlayer.h"
#include "os/window/SdlAudioDevice.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace window_sound_test {

TEST(WindowSound, APlayerWithoutADeviceOfItsOwnIsHeardThroughSdl) {
  px::test::MainLoop loop;
  px::test::TempDir dir;
  std::string movie = dir.path() + "/tone.flv";
  px::test::TestStreamOptions o;
  o.toneHz = 440;
  ASSERT_TRUE(px::test::writeTestStreamFile(movie, 2, o));
  std::string heard = dir.path() + "/speakers.raw";
  ::setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "disk");
  os::media::setDefaultAudioDevice([] { return std::make_unique<os::window::SdlAudioDevice>(); });

  os::media::PlayerOptions options = os::media::PlayerOptions::defaults();
  options.logReport = false;
  auto player = os::media::MediaPlayer::make(movie, options);
  player->setShouldAutoplay(true);
  player->prepareToPlay();
  ASSERT_TRUE(loop.runUntil([&] { return player->currentPlaybackTime() >= 1.2; }, 10)) << player->error();
  auto* device = dynamic_cast<os::window::SdlAudioDevice*>(player->audioDevice());
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->usesSpeakers());
  player->shutdown();
  os::media::setDefaultAudioDevice(nullptr);
  SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);

  // Signed 16-bit stereo at 44.1 kHz: the tone, loud, at its pitch.
  std::ifstream in(heard, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> left;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
    left.push_back(std::int16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
  ASSERT_GE(left.size(), 44100u) << "a second of sound reached the device";
  // The pitch from the spacing of upward zero crossings: their median is robust to
  // gaps a busy machine may leave in the sound.
  std::int16_t loudest = 0;
  std::vector<std::size_t> ups;
  for (std::size_t i = 1; i < left.size(); ++i) {
    loudest = std::max<std::int16_t>(loudest, left[i]);
    if (left[i - 1] < 0 && left[i] >= 0) ups.push_back(i);
  }
  EXPECT_GT(loudest, 5000);
  ASSERT_GT(ups.size(), 100u);
  std::vector<std::size_t> spacing;
  for (std::size_t i = 1; i < ups.size(); ++i) spacing.push_back(ups[i] - ups[i - 1]);
  std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
  EXPECT_NEAR(double(spacing[spacing.size() / 2]), 44100.0 / 440, 2) << "a cycle of 440 Hz in samples";
}

}  // namespace window_sound_test
