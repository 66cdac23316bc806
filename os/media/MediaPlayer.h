#pragma once
// os::media::MediaPlayer — plays a live stream (RTMP, HTTP-FLV) or a recorded file
// into a view and an audio device, on FFmpeg.
//
//   auto player = MediaPlayer::make(url, PlayerOptions::defaults());
//   player->setLiveMode(true);                 // live FLV, opened without probing
//   player->setScalingMode(ScalingMode::AspectFill);
//   holder->addSubview(player->view());
//   player->prepareToPlay();                    // autoplay starts it once prepared
//
// The player belongs to the main thread: every call is made there, and its state
// and notifications change there. Behind it a reader thread demuxes into bounded
// packet queues, a video thread decodes and shows frames when their time comes,
// and the audio device's thread decodes and plays sound; audio is the master clock
// (a stream without sound runs on a steady clock of its own). Media time is real
// time: it does not follow the application's manual test clock.
//
// Notifications (default centre, object: the player):
//   kLoadStateDidChangeNotification       the load state changed. Stalled (exactly
//                                         LoadStateStalled) when the buffer ran dry
//                                         or the address failed, or the stream holds
//                                         what cannot be played (error() says
//                                         why); Playable|PlaythroughOK once it
//                                         refilled. A live that loses its
//                                         connection after playing connects again
//                                         by itself while it is stalled.
//   kIsPreparedToPlayDidChangeNotification  the stream is open and playable.
//   kPlaybackStateDidChangeNotification   playing, paused, or stopped (the end of a
//                                         recording, or stop()). "Stopped" is never
//                                         reported before playback began: a player
//                                         starts out Paused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/media/AudioDevice.h"
#include "os/media/Media.h"
#include "os/system/NotificationCenter.h"

namespace os::ui {
class View;
}

namespace os::media {

class PlayerView;

enum LoadState : unsigned {
  LoadStateUnknown = 0,
  LoadStatePlayable = 1 << 0,
  LoadStatePlaythroughOK = 1 << 1,
  LoadStateStalled = 1 << 2,
};

enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4, SeekingBackward = 5 };

enum class ScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

struct PlayerOptions {
  // The platform defaults: not live, pause in background, log reporting on.
  static PlayerOptions defaults() { return {}; }

  // Opens the address as a live FLV stream: FLV demuxer forced, no format probing,
  // no demuxer buffering, low-delay decoding; streams join as their first packets
  // arrive.
  bool liveMode = false;
  bool pauseInBackground = true;
  // The player's own log lines (state changes, failures) on the system log.
  bool logReport = true;
  // Seconds a connect or a single read may block before it counts as failed.
  double networkTimeout = 10;
  // Buffered time that ends a stall (and the first load): a live plays this far
  // behind what has arrived; a recording starts once this much is read.
  double liveBufferDuration = 0.3;
  double fileBufferDuration = 0.5;
  // Bounds of the packet queues: the reader waits while every stream holds more
  // than maxBufferDuration seconds, or all of them together more than
  // maxBufferBytes.
  double maxBufferDuration = 3;
  std::size_t maxBufferBytes = 8 * 1024 * 1024;
  // Frames later than this behind the clock are dropped (when newer ones wait).
  double lateFrameThreshold = 0.08;
  // A live with more than this queued (it fell behind: a burst after a stall)
  // skips to its newest key frame.
  double liveCatchUpDuration = 2.0;
  // The largest packet (a live's FLV tag) the player takes; a bigger one fails the
  // stream with an error rather than being waited for.
  std::size_t maxPacketBytes = 4 * 1024 * 1024;
  // Where sound goes; empty: the default device (makeDefaultAudioDevice).
  AudioDeviceFactory audioDevice;
  // For tests and diagnostics: told of every picture as it goes to the screen (BGRA,
  // on the player's picture thread), including those the main thread replaces
  // before it draws them.
  std::function<void(const VideoFrame&)> pictureShown;
};

class MediaPlayer : public Object {
  OS_CLASS(MediaPlayer, Object)
 public:
  static constexpr const char* kLoadStateDidChangeNotification = "MediaPlayerLoadStateDidChangeNotification";
  static constexpr const char* kIsPreparedToPlayDidChangeNotification = "MediaPlayerIsPreparedToPlayDidChangeNotification";
  static constexpr const char* kPlaybackStateDidChangeNotification = "MediaPlayerPlaybackStateDidChangeNotification";

  static std::shared_ptr<MediaPlayer> make(std::string url, PlayerOptions options = PlayerOptions::defaults());
  explicit MediaPlayer(std::string url, PlayerOptions options);
  ~MediaPlayer() override;
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  const std::string& url() const { return url_; }
  // The view showing the current video frame by the scaling mode.
  std::shared_ptr<ui::View> view() const;

  // ---- options (liveMode takes effect at the next prepareToPlay) ----
  bool liveMode() const { return options_.liveMode; }
  void setLiveMode(bool live) { options_.liveMode = live; }
  ScalingMode scalingMode() const { return scalingMode_; }
  void setScalingMode(ScalingMode mode);
  bool shouldAutoplay() const { return shouldAutoplay_; }
  void setShouldAutoplay(bool autoplay) { shouldAutoplay_ = autoplay; }
  bool pauseInBackground() const { return options_.pauseInBackground; }
  void setPauseInBackground(bool pause) { options_.pauseInBackground = pause; }
  bool logReport() const { return options_.logReport; }
  void setLogReport(bool on) { options_.logReport = on; }

  // ---- playback ----
  // Opens the address and starts loading. Called again (a re-pull) it drops the
  // current connection and opens anew; a recording carries on where it was.
  void prepareToPlay();
  bool isPreparedToPlay() const { return prepared_; }
  void play();
  void pause();
  bool isPlaying() const { return playbackState_ == PlaybackState::Playing; }
  // Stops playback (reported as Stopped); prepareToPlay opens again.
  void stop();
  // Stops for good: threads end and connections close (promptly, even while a
  // server hangs), and no notification follows.
  void shutdown();

  // Seconds into the recording (the stream's own time for a live).
  double currentPlaybackTime() const;
  // Seeks a recording (ignored for a live).
  void setCurrentPlaybackTime(double seconds);
  // The recording's length in seconds; 0 for a live or before it is known.
  double duration() const;

  unsigned loadState() const { return loadState_; }
  // Tests stand in for the decoder: a load state it would report (with its notice).
  void setLoadStateForTesting(unsigned state) { setLoadState(state); }
  PlaybackState playbackState() const { return playbackState_; }

  // ---- for tests and diagnostics ----
  // The frame on screen (BGRA), empty before the first.
  VideoFrame currentVideoFrame() const;
  std::uint64_t displayedFrameCount() const;
  std::uint64_t droppedFrameCount() const;
  // Times a live skipped ahead to catch up.
  std::uint64_t catchUpCount() const;
  // Seconds of packets waiting for the decoders (of the sound, else the pictures).
  double bufferedDuration() const;
  // Why the stream failed, empty while nothing failed.
  const std::string& error() const { return error_; }
  // Players whose view is in a window and whose stream, opened and not failed or
  // stalled, has not yet shown its first picture: the picture a person is waiting
  // for (an input script's "settle" waits for them as for requests in flight).
  static std::size_t firstPicturesOnTheirWay();
  // The audio device in use (null before prepareToPlay).
  AudioDevice* audioDevice() const;

  struct Session;

 private:
  friend struct Session;
  enum class Event { Prepared, Playable, Stalled, Ended, Failed, Lost, Frame };
  void handle(std::uint64_t generation, Event event, const std::string& detail);
  void setLoadState(unsigned state);
  void setPlaybackState(PlaybackState state);
  void endSession();
  void observeApplication();
  void report(const std::string& line) const;

  std::string url_;
  PlayerOptions options_;
  ScalingMode scalingMode_ = ScalingMode::AspectFit;
  bool shouldAutoplay_ = false;
  bool prepared_ = false;
  bool wantsPlay_ = false;
  bool pausedForBackground_ = false;
  bool shutDown_ = false;
  bool began_ = false;  // a frame or sound was played in this session
  bool pictureShown_ = false;  // a picture of this session reached the view
  unsigned loadState_ = LoadStateUnknown;
  PlaybackState playbackState_ = PlaybackState::Paused;
  std::string error_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<Session> session_;
  std::shared_ptr<PlayerView> view_;
  std::vector<ObserverToken> appObservers_;
};

}  // namespace os::media
