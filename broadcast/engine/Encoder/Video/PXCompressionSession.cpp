/*
 * Drives one libx264 encoder from its settings to its compressed pictures. The setters gather
 * values in fields, prepareToEncodeFrames turns them into encoder parameters and keeps the SPS and
 * PPS, and after that the open codec takes just a new bit rate or new data-rate limits.
 * encodeFrame and flush pass what the codec yields to deliver, which runs the output callback on
 * the calling thread with the mutex released. invalidate ends the session without waiting for a
 * callback under way.
 */
#include "broadcast/engine/Encoder/Video/PXCompressionSession.h"

#include <atomic>
#include <cstring>

extern "C" {
#include <x264.h>
}

namespace compression_session {
std::atomic<int> gFailCreations{0};
}

void PXCompressionSession::failNextCreationsForTesting(int count) { compression_session::gFailCreations = count; }

std::unique_ptr<PXCompressionSession> PXCompressionSession::create(int width, int height, OutputCallback callback,
                                                                   void* context) {
  if (compression_session::gFailCreations > 0) {
    --compression_session::gFailCreations;
    return nullptr;
  }
  // 4:2:0 chroma has half the luma's width and height, so an odd side is refused: 640x360 passes,
  // 641x360 does not.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return nullptr;
  std::unique_ptr<PXCompressionSession> s(new PXCompressionSession);
  s->width_ = width;
  s->height_ = height;
  s->callback_ = callback;
  s->context_ = context;
  return s;
}

PXCompressionSession::~PXCompressionSession() {
  invalidate();
}

bool PXCompressionSession::setMaxKeyFrameInterval(int frames) {
  if (frames < 0) return false;
  // Zero is accepted and leaves libx264's own interval in force, since prepareToEncodeFrames
  // passes on only values above 0.
  keyint_ = frames;
  return reconfigure();
}
bool PXCompressionSession::setExpectedFrameRate(int fps) {
  if (fps <= 0) return false;
  fps_ = fps;
  return reconfigure();
}
bool PXCompressionSession::setAllowFrameReordering(bool allow) {
  reorder_ = allow;
  return reconfigure();
}
bool PXCompressionSession::setAverageBitRate(std::int32_t bps) {
  if (bps <= 0) return false;
  std::lock_guard lock(mutex_);
  // Before the codec is open the rate is just stored for prepareToEncodeFrames; afterwards
  // bitRate_ changes only once the codec has accepted the new rate.
  if (!enc_) {
    bitRate_ = bps;
    return true;
  }
  x264_param_t p;
  x264_encoder_parameters(enc_, &p);
  // libx264 counts in kilobits, so 800000 becomes 800 and a remainder below 1000 is dropped.
  p.rc.i_bitrate = bps / 1000;
  p.rc.i_vbv_max_bitrate = bps / 1000;
  if (x264_encoder_reconfig(enc_, &p) < 0) return false;  // the rate in force stays
  bitRate_ = bps;
  return true;
}
bool PXCompressionSession::averageBitRate(std::int32_t* out) const {
  // The rate last accepted: libx264 takes a new one with its next picture, and its
  // own parameters still show the old one until then.
  std::lock_guard lock(mutex_);
  *out = bitRate_;
  return bitRate_ > 0;
}
bool PXCompressionSession::setRealTime(bool realTime) {
  realTime_ = realTime;
  return reconfigure();
}
bool PXCompressionSession::setProfile(Profile profile) {
  profile_ = profile;
  return reconfigure();
}
bool PXCompressionSession::setEntropyCABAC(bool cabac) {
  cabac_ = cabac;
  return reconfigure();
}
bool PXCompressionSession::setDataRateLimits(std::int64_t bytes, double seconds) {
  if (bytes <= 0 || seconds <= 0) return false;
  std::lock_guard lock(mutex_);
  vbvBytes_ = bytes;
  vbvSeconds_ = seconds;
  if (!enc_) return true;
  x264_param_t p;
  x264_encoder_parameters(enc_, &p);
  // The average over the window caps the rate, while the whole byte count sets the buffer: 100000
  // bytes in 2 s give 400 kbit/s and a buffer of 800 kbit.
  p.rc.i_vbv_max_bitrate = int(bytes * 8 / seconds / 1000);
  p.rc.i_vbv_buffer_size = int(bytes * 8 / 1000);
  return x264_encoder_reconfig(enc_, &p) >= 0;
}

bool PXCompressionSession::configure(int fps, bool baseline, std::int32_t bitsPerSecond) {
  // Has to run before prepareToEncodeFrames: all of these setters but the bit rate return false
  // once the codec is open. fps doubles as the key-frame interval, counted in frames.
  bool ok = setMaxKeyFrameInterval(fps) && setExpectedFrameRate(fps) && setAllowFrameReordering(!baseline) &&
            setAverageBitRate(bitsPerSecond) && setRealTime(true) && setProfile(baseline ? Profile::Baseline : Profile::Main);
  if (!baseline) setEntropyCABAC(true);
  setDataRateLimits(bitsPerSecond / 8, 1);
  return ok;
}

// Properties that only an opened encoder would change need a new session.
bool PXCompressionSession::reconfigure() { return !enc_ && !invalid_; }

bool PXCompressionSession::prepareToEncodeFrames() {
  std::lock_guard lock(mutex_);
  if (enc_ || invalid_) return enc_ != nullptr;
  x264_param_t p;
  // The zerolatency tuning turns off lookahead and B-frames, so that a picture comes out of the
  // same encode call that took it in.
  if (x264_param_default_preset(&p, "veryfast", realTime_ ? "zerolatency" : nullptr) < 0) return false;
  p.i_width = width_;
  p.i_height = height_;
  p.i_csp = X264_CSP_I420;
  p.i_fps_num = std::uint32_t(fps_);
  p.i_fps_den = 1;
  // Microsecond ticks, matching the i_pts that encodeFrame computes; with variable-rate input
  // libx264 controls the rate by these time stamps instead of the nominal frame rate.
  p.i_timebase_num = 1;
  p.i_timebase_den = 1000000;
  p.b_vfr_input = 1;
  if (keyint_ > 0) p.i_keyint_max = keyint_;
  p.i_bframe = reorder_ ? p.i_bframe : 0;
  p.b_cabac = cabac_ ? 1 : 0;
  p.i_threads = 1;
  // Each unit then starts with a 4-byte length instead of a start code, the form
  // PXH264Encoder::firstSliceType walks. The parameter sets stay out of the stream and travel
  // beside each sample.
  p.b_annexb = 0;
  p.b_repeat_headers = 0;
  p.rc.i_rc_method = X264_RC_ABR;
  int kbps = (bitRate_ > 0 ? bitRate_ : 600000) / 1000;
  p.rc.i_bitrate = kbps;
  p.rc.i_vbv_max_bitrate = vbvBytes_ > 0 ? int(vbvBytes_ * 8 / vbvSeconds_ / 1000) : kbps;
  p.rc.i_vbv_buffer_size = vbvBytes_ > 0 ? int(vbvBytes_ * 8 / 1000) : kbps;
  p.i_log_level = X264_LOG_NONE;
  // Applied last, because it adjusts the values above to the profile: baseline switches off CABAC
  // and B-frames whatever cabac_ and reorder_ say.
  if (x264_param_apply_profile(&p, profile_ == Profile::Baseline ? "baseline" : "main") < 0) return false;
  enc_ = x264_encoder_open(&p);
  if (!enc_) return false;
  x264_nal_t* nals = nullptr;
  int n = 0;
  if (x264_encoder_headers(enc_, &nals, &n) < 0) return false;
  for (int i = 0; i < n; ++i) {
    // Skips the 4-byte length, so that sps_ and pps_ hold bare units starting at their header
    // byte.
    const std::uint8_t* body = nals[i].p_payload + 4;
    std::size_t len = std::size_t(nals[i].i_payload - 4);
    if (nals[i].i_type == NAL_SPS) sps_.assign(body, body + len);
    if (nals[i].i_type == NAL_PPS) pps_.assign(body, body + len);
  }
  return true;
}

std::uint32_t PXCompressionSession::encodeFrame(const os::media::VideoFrame& picture, PXMediaTime pts,
                                                PXMediaTime duration, bool forceKeyFrame) {
  std::unique_lock lock(mutex_);
  if (!enc_ || invalid_ || pts.timescale <= 0) return 0;
  // Planar 4:2:0, or its chroma interleaved (libx264 keeps 4:2:0 that way itself and
  // takes either).
  const bool nv12 = picture.format == os::media::PixelFormat::NV12;
  const int planes = nv12 ? 2 : 3;
  if ((!nv12 && picture.format != os::media::PixelFormat::I420) || picture.width != width_ ||
      picture.height != height_)
    return 0;
  for (int i = 0; i < planes; ++i)
    if (!picture.data[i]) return 0;
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = nv12 ? X264_CSP_NV12 : X264_CSP_I420;
  in.img.i_plane = planes;
  for (int i = 0; i < planes; ++i) {
    in.img.plane[i] = picture.data[i];
    in.img.i_stride[i] = picture.linesize[i];
  }
  // Multiplying first keeps the fraction: 3/20 s becomes 3 * 1000000 / 20 = 150000 microseconds.
  in.i_pts = pts.value * 1000000 / pts.timescale;
  if (forceKeyFrame) in.i_type = X264_TYPE_IDR;
  x264_nal_t* nals = nullptr;
  int n = 0;
  int bytes = x264_encoder_encode(enc_, &nals, &n, &in, &out);
  if (bytes < 0) return 0;
  if (bytes == 0 || n <= 0) return kInfoAsynchronous;  // held back inside the codec
  deliver(nals, bytes, &out, duration, lock);
  return kInfoAsynchronous;
}

// Entered and left with the mutex held, but releases it around the callback, so that the callback
// may call setBitRate or invalidate without deadlock.
void PXCompressionSession::deliver(void* nalsPtr, int bytes, const void* picture, PXMediaTime duration,
                                   std::unique_lock<std::mutex>& lock) {
  auto* nals = static_cast<x264_nal_t*>(nalsPtr);
  const auto& out = *static_cast<const x264_picture_t*>(picture);
  // The NAL units of one picture lie back to back in the codec's buffer, which holds
  // until the next encode or the codec's close: the callback reads them there.
  PXCompressedSample s;
  s.data = nals[0].p_payload;
  s.size = std::size_t(bytes);
  s.dependsOnOthers = !out.b_keyframe;
  s.pts = {out.i_pts, 1000000};
  s.dts = {out.i_dts, 1000000};
  // A time scale of 0 counts as 1 to avoid dividing by zero; {1, 20} gives 50000 microseconds.
  s.duration = {duration.value * 1000000 / (duration.timescale ? duration.timescale : 1), 1000000};
  s.sps = sps_.data();
  s.spsSize = sps_.size();
  s.pps = pps_.data();
  s.ppsSize = pps_.size();
  auto callback = callback_;
  auto* context = context_;
  delivering_ = true;
  lock.unlock();
  if (callback) callback(context, 0, 0, &s);
  lock.lock();
  delivering_ = false;
  // An invalidate during the callback left the closing to this point, because the sample still lay
  // in the codec's buffer.
  if (invalid_ && enc_) {
    x264_encoder_close(enc_);
    enc_ = nullptr;
  }
}

os::media::StreamInfo PXCompressionSession::streamInfo() const {
  std::lock_guard lock(mutex_);
  os::media::StreamInfo info;
  info.type = os::media::MediaType::Video;
  info.codec = os::media::CodecId::H264;
  info.timeBase = {1, 1000000};
  info.width = width_;
  info.height = height_;
  info.frameRate = fps_;
  info.bitRate = bitRate_;
  if (sps_.size() >= 4 && !pps_.empty()) {
    // The AVC configuration record: version, profile, compatibility, level, 4-byte
    // lengths, one SPS and one PPS behind their 2-byte lengths.
    auto& x = info.extraData;
    // sps_[0] is the unit's header byte, so the profile is at index 1. Lengths go high byte first:
    // an SPS of 300 bytes gives 1, 44.
    x = {1, sps_[1], sps_[2], sps_[3], 0xFF, 0xE1, std::uint8_t(sps_.size() >> 8), std::uint8_t(sps_.size())};
    x.insert(x.end(), sps_.begin(), sps_.end());
    x.insert(x.end(), {1, std::uint8_t(pps_.size() >> 8), std::uint8_t(pps_.size())});
    x.insert(x.end(), pps_.begin(), pps_.end());
  }
  return info;
}

bool PXCompressionSession::setBitRate(int bps) {
  // A refused average leaves the old limits alone. Each setter takes the mutex itself, so it must
  // not be held here.
  if (!setAverageBitRate(bps)) return false;
  setDataRateLimits(bps / 8, 1);
  return true;
}

int PXCompressionSession::bitRate() const {
  std::int32_t rate = 0;
  return averageBitRate(&rate) ? rate : 0;
}

void PXCompressionSession::pushVideo(const os::media::VideoFrame& frame) {
  bool force = forceNext_;
  forceNext_ = false;
  encodeFrame(frame, {frame.pts, 1000000}, {1, fps_}, force);
}

void PXCompressionSession::flush() {
  std::unique_lock lock(mutex_);
  // Both flags are tested again each round, since deliver releases the mutex and may return with
  // the codec closed. A null picture makes libx264 give out what it holds back.
  while (enc_ && !invalid_ && x264_encoder_delayed_frames(enc_) > 0) {
    x264_picture_t out;
    x264_nal_t* nals = nullptr;
    int n = 0;
    int bytes = x264_encoder_encode(enc_, &nals, &n, nullptr, &out);
    if (bytes <= 0) break;
    deliver(nals, bytes, &out, {1, fps_}, lock);
  }
}

void PXCompressionSession::invalidate() {
  std::lock_guard lock(mutex_);
  // Set before anything else, so that deliver sees it once it has the mutex again. A repeated call
  // finds enc_ null and closes nothing, which lets the destructor follow an explicit call.
  invalid_ = true;
  if (delivering_) return;  // closed once the picture being delivered is through
  if (enc_) x264_encoder_close(enc_);
  enc_ = nullptr;
}
