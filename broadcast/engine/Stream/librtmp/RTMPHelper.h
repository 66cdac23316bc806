#pragma once
// RTMPHelper — the push engine's publishing layer over librtmp. It owns one library
// connection, connects it (preferring the CDN-resolved address), sends the stream's
// metadata and the H.264 and AAC sequence headers, turns each video and audio packet
// into an FLV tag body sent as one RTMP message, restores a broken stream, and
// reports every change of the send result and every send's time and size.
//
// Everything but construction runs on the RTMP session's serial queue "mqueue"; no
// lock is taken. Connects and sends go through the engine's library additions
// (RTMPAdditions.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <librtmp/rtmp.h>

#include "broadcast/engine/Encoder/PXAudioPacket.h"
#include "broadcast/engine/Encoder/PXVideoPacket.h"
#include "broadcast/engine/Stream/librtmp/RTMPAdditions.h"

// What the metadata and the sequence headers are built from.
struct _RtmpMetadata {
  std::uint32_t nWidth = 0, nHeight = 0, nFrameRate = 0, nVideoDataRate = 0;
  std::int32_t nSpsLen = 0;
  std::vector<std::uint8_t> Sps;
  std::uint32_t nPpsLen = 0;
  std::vector<std::uint8_t> Pps;
  std::uint8_t nSoundRate = 0;  // FLV SoundRate: 0 5.5/8 kHz, 1 11 kHz, 2 22 kHz, 3 other
  std::uint8_t nSampleSize = 0, nChannels = 0, nSampleRateIndex = 0;
  std::uint8_t AudioSpecificConfig[2] = {0, 0};
  bool hasAudioSpecificConfig = false;
  std::uint8_t nAudioTagHeader = 0;
  std::uint8_t nAudioSpecificConfigLen = 2;
  bool ready = false;  // SPS, PPS and the AudioSpecificConfig all known; never cleared
};

class RTMPHelper {
 public:
  // The brand word written into the stream's metadata.
  static constexpr const char* kCopyright = "Pexora";
  // SPS and PPS together: the sequence header is built in a 1024-byte work area.
  static constexpr int kMaxParameterSetBytes = 1008;
  static constexpr int kMetadataBodySize = 129;

  RTMPHelper();
  ~RTMPHelper();
  RTMPHelper(const RTMPHelper&) = delete;
  RTMPHelper& operator=(const RTMPHelper&) = delete;

  bool Connect();
  bool ConnectAndSendMetaData();
  bool SendMetaData();
  bool SendAVCSequenceHeader(std::uint32_t timeStamp);
  bool SendRtmpPacket(std::uint8_t type, const std::uint8_t* body, std::uint32_t size, std::uint32_t timeStamp,
                      int chunkStream);
  // The same with a tag header in front of the body: both are written once, straight
  // behind the room librtmp needs for its chunk header.
  bool SendRtmpPacket(std::uint8_t type, const std::uint8_t* tagHeader, std::uint32_t tagHeaderSize,
                      const std::uint8_t* body, std::uint32_t size, std::uint32_t timeStamp, int chunkStream);
  // True also when nothing needed sending (configuration, metadata not ready yet).
  bool SendAACPacket(const PXAudioRecord& pkt);
  bool SeneH264Packet(const PXVideoRecord& pkt);
  bool Reconnect();
  void Close();
  // Any thread: the connect in flight ends at once and none starts again (the push
  // has stopped: nothing of it may reach the server after that).
  void abandonConnects() { gate_.abandon(); }
  // The connection is up (a send needs no connect first).
  bool isConnected() const { return connected(); }
  // Whether a connect since the last look reached the server and had its publish
  // refused (the server took the connection, not the stream); the look clears it.
  bool takePublishRefused() { return std::exchange(publishRefused_, false); }

  // The metadata message body (129 bytes) for the current metadata.
  std::vector<std::uint8_t> metaDataBody() const;
  // The AVC sequence header body (5-byte tag header and the configuration record);
  // empty when SPS and PPS are missing or too large.
  std::vector<std::uint8_t> avcSequenceHeaderBody() const;

  // Written by the session: the publish address as the server gave it and its
  // CDN-resolved form (terminated copies), the callbacks, the time-out.
  std::vector<char> mainAddress;
  std::vector<char> resolvedAddress;
  std::function<void(std::int32_t)> stateCallback;
  std::function<void(std::uint64_t micros, std::uint64_t bytes)> bandwidthCallback;
  std::int32_t timeOut = 15;
  // How long one connect (socket connect, handshake, publish) may take, in seconds.
  double connectBound = kConnectBound;
  static constexpr double kConnectBound = 5;

  const _RtmpMetadata& metadata() const { return *metadata_; }
  bool mainOnly() const { return mainOnly_; }
  bool waitingForKeyFrame() const { return keyFrameWait_; }
  std::int32_t lastSendResult() const { return lastResult_; }
  RTMP* connection() const { return rtmp_; }
  bool usingResolvedAddress() const { return current_ == &resolvedAddress; }

 private:
  bool storeParameterSets(const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps, std::int32_t ppsSize);
  bool connected() const;
  // A broken-pipe signal raised by the library's own writes during the last call
  // is reported here, on the helper's queue, not inside the signal handler.
  void reportBrokenPipe();

  std::unique_ptr<_RtmpMetadata> metadata_;
  std::vector<char>* current_ = nullptr;
  bool mainOnly_ = false;
  RTMP* rtmp_ = nullptr;
  char* socksHost_ = nullptr;  // librtmp's copy of a "socks=" host: ours to free
  void freeConnection();
  void freeSocksHost();
  std::int32_t lastResult_ = -1;
  std::vector<char> sendBuffer_;
  RTMPPacket packet_{};
  bool keyFrameWait_ = false;
  bool publishRefused_ = false;
  ConnectGate gate_;
};
