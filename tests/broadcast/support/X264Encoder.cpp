/*
 * Wraps one libx264 encoder: the constructor opens it and builds the decoder configuration record,
 * pushVideo encodes one picture at a time, and flush drains pictures still held inside. Both hand
 * their output to emitNals, which turns it into a packet and emits it. Timestamps are in
 * microseconds throughout. If opening fails, enc_ stays null and encoding, flushing and rate
 * changes do nothing.
 */
#include "tests/broadcast/support/X264Encoder.h"

#include <cstring>

extern "C" {
#include <x264.h>
}

namespace px::test {

using namespace os::media;

X264Encoder::X264Encoder(X264Options options) : o_(std::move(options)), bitRate_(o_.bitRate) {
  x264_param_t p;
  if (x264_param_default_preset(&p, o_.preset.c_str(), "zerolatency") < 0) return;
  p.i_width = o_.width;
  p.i_height = o_.height;
  p.i_csp = X264_CSP_I420;
  p.i_fps_num = std::uint32_t(o_.fps);
  p.i_fps_den = 1;
  p.i_timebase_num = 1;
  p.i_timebase_den = 1000000;
  p.b_vfr_input = 1;
  p.i_keyint_max = o_.keyint;
  p.i_keyint_min = o_.keyint;
  p.i_scenecut_threshold = 0;
  p.i_bframe = 0;
  p.i_threads = o_.threads;
  p.b_annexb = 0;          // 4-byte lengths instead of start codes
  p.b_repeat_headers = 0;  // SPS/PPS travel in the configuration record
  p.rc.i_rc_method = X264_RC_ABR;
  // x264 counts in kilobits, so 600000 becomes 600 here, and the same 600 as buffer size holds one
  // second of video.
  p.rc.i_bitrate = bitRate_ / 1000;
  p.rc.i_vbv_max_bitrate = bitRate_ / 1000;
  p.rc.i_vbv_buffer_size = bitRate_ / 1000;
  p.i_log_level = X264_LOG_NONE;
  if (x264_param_apply_profile(&p, "main") < 0) return;
  enc_ = x264_encoder_open(&p);
  if (!enc_) return;
  x264_nal_t* nals = nullptr;
  int n = 0;
  if (x264_encoder_headers(enc_, &nals, &n) < 0) return;
  std::string sps, pps;
  for (int i = 0; i < n; ++i) {
    // Skips the 4-byte length in front of each unit, since the record below writes its own 2-byte
    // lengths.
    std::string body(reinterpret_cast<char*>(nals[i].p_payload) + 4, std::size_t(nals[i].i_payload - 4));
    if (nals[i].i_type == NAL_SPS) sps = body;
    if (nals[i].i_type == NAL_PPS) pps = body;
  }
  if (sps.size() < 4 || pps.empty()) return;
  // sps[0] is the NAL header, so profile, compatibility and level are bytes 1 to 3. 0xFF announces
  // 4-byte lengths, matching b_annexb = 0, and 0xE1 one SPS. Sizes are big-endian: 25 bytes gives
  // 0, 25.
  extra_ = {char(1), sps[1], sps[2], sps[3], char(0xFF), char(0xE1), char(sps.size() >> 8), char(sps.size())};
  extra_ += sps;
  extra_ += {char(1), char(pps.size() >> 8), char(pps.size())};
  extra_ += pps;
}

X264Encoder::~X264Encoder() {
  if (enc_) x264_encoder_close(enc_);
}

StreamInfo X264Encoder::streamInfo() const {
  StreamInfo s;
  s.type = MediaType::Video;
  s.codec = CodecId::H264;
  s.timeBase = {1, 1000000};
  s.width = o_.width;
  s.height = o_.height;
  s.frameRate = o_.fps;
  s.bitRate = bitRate_;
  s.extraData.assign(extra_.begin(), extra_.end());
  return s;
}

bool X264Encoder::setBitRate(int bps) {
  if (!enc_) return false;
  x264_param_t p;
  // Starts from the running parameters so that only the rate fields change; bitRate_ moves only
  // once x264 accepts them.
  x264_encoder_parameters(enc_, &p);
  p.rc.i_bitrate = bps / 1000;
  p.rc.i_vbv_max_bitrate = bps / 1000;
  p.rc.i_vbv_buffer_size = bps / 1000;
  if (x264_encoder_reconfig(enc_, &p) < 0) return false;
  bitRate_ = bps;
  return true;
}

void X264Encoder::emitNals(void* nalsPtr, int count, int bytes, const void* picOutPtr) {
  auto* nals = static_cast<x264_nal_t*>(nalsPtr);
  auto* out = static_cast<const x264_picture_t*>(picOutPtr);
  if (count <= 0 || bytes <= 0) return;
  // The NAL units of one picture lie back to back in the encoder's buffer.
  EncodedPacket p = EncodedPacket::copyOf(MediaType::Video, CodecId::H264, nals[0].p_payload, std::size_t(bytes));
  p.pts = out->i_pts;
  p.dts = out->i_dts;
  p.timeBase = {1, 1000000};
  p.keyframe = out->b_keyframe;
  ++framesOut_;
  emit(p);
}

void X264Encoder::pushVideo(const VideoFrame& frame) {
  // A frame of another format or size is dropped silently, and a pending forced IDR waits for the
  // next frame that fits.
  if (!enc_ || frame.format != PixelFormat::I420 || frame.width != o_.width || frame.height != o_.height) return;
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int i = 0; i < 3; ++i) {
    in.img.plane[i] = frame.data[i];
    in.img.i_stride[i] = frame.linesize[i];
  }
  in.i_pts = frame.pts;
  if (forceIDR_) {
    // One request forces one IDR; later pictures return to the automatic type set by
    // x264_picture_init.
    in.i_type = X264_TYPE_IDR;
    forceIDR_ = false;
  }
  x264_nal_t* nals = nullptr;
  int n = 0;
  int bytes = x264_encoder_encode(enc_, &nals, &n, &in, &out);
  if (bytes > 0) emitNals(nals, n, bytes, &out);
}

void X264Encoder::flush() {
  if (!enc_) return;
  while (x264_encoder_delayed_frames(enc_) > 0) {
    x264_picture_t out;
    x264_nal_t* nals = nullptr;
    int n = 0;
    int bytes = x264_encoder_encode(enc_, &nals, &n, nullptr, &out);
    // Stops on an error or empty output, which could otherwise keep the loop running forever.
    if (bytes <= 0) break;
    emitNals(nals, n, bytes, &out);
  }
}

}  // namespace px::test
