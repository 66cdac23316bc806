/*
 * Publishes one live over a librtmp connection: encoder records come in, FLV tag bodies in RTMP
 * messages go out. Configuration records only fill the metadata; once both the H.264 and the AAC
 * configuration are known, the first media record with no connection up opens one, and the
 * stream's headers go out ahead of it. The sends meet in the longer SendRtmpPacket, which times
 * them and reports changes of result. A fresh stream holds pictures back until a key frame. The
 * connection handle outlives a closed connection, so a later record can connect again with it.
 */
#include "broadcast/engine/Stream/librtmp/RTMPHelper.h"

#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "broadcast/engine/Stream/librtmp/RTMPAdditions.h"

namespace {

// Broken-pipe signals seen since the last look. The handler only counts (all a
// signal handler may safely do); the helper reports them from its queue.
std::atomic<int> gBrokenPipes{0};

// Relaxed order is enough, since the count publishes no other data to the thread that reads it.
void onBrokenPipe(int) { gBrokenPipes.fetch_add(1, std::memory_order_relaxed); }

// SIGPIPE would by default end the process when the server drops the socket in the middle of a
// write. The handler is process-wide, so the once flag installs it a single time however many
// helpers are made.
void installBrokenPipeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = &onBrokenPipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

// Writes the eight bytes most significant first, as AMF0 numbers are laid out: 7.0 becomes 40 1C
// and six zero bytes. Copying the bits with memcpy keeps within the aliasing rules.
std::uint8_t* putDouble(std::uint8_t* p, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 7; i >= 0; --i) *p++ = std::uint8_t(bits >> (8 * i));
  return p;
}

// The length goes first as 16 bits, high byte first, and no terminator follows: "width" takes 00
// 05 and five letters. Nothing here checks the room left, so the caller's buffer must be large
// enough.
std::uint8_t* putName(std::uint8_t* p, const char* name) {
  auto n = std::uint16_t(std::strlen(name));
  *p++ = std::uint8_t(n >> 8);
  *p++ = std::uint8_t(n);
  std::memcpy(p, name, n);
  return p + n;
}

// 0x02 marks an AMF0 string value; property names inside an object go through putName without the
// marker.
std::uint8_t* putString(std::uint8_t* p, const char* text) {
  *p++ = 0x02;
  return putName(p, text);
}

// One object property: bare name, number marker 0x00, eight value bytes. "width" therefore takes 2
// + 5 + 1 + 8 = 16 bytes.
std::uint8_t* putNamedNumber(std::uint8_t* p, const char* name, double v) {
  p = putName(p, name);
  *p++ = 0x00;
  return putDouble(p, v);
}

// A rate not listed, 44100 included, gives 3, so the result always fits the tag's two-bit field.
std::uint8_t soundRateCode(std::int32_t hz) {
  if (hz == 5512 || hz == 8000) return 0;
  if (hz == 11025) return 1;
  if (hz == 22050) return 2;
  return 3;
}

}  // namespace

RTMPHelper::RTMPHelper() : metadata_(std::make_unique<_RtmpMetadata>()) {
  installBrokenPipeHandler();
}

RTMPHelper::~RTMPHelper() {
  freeConnection();
  // Signals raised by this helper's own closing are dropped, so the next helper does not report
  // them as its own.
  gBrokenPipes.store(0);
}

// The SOCKS host goes last, because the handle points at it until it is freed. The null handle
// makes a second call do nothing and lets Connect allocate afresh.
void RTMPHelper::freeConnection() {
  if (!rtmp_) return;
  RTMP_Close(rtmp_);
  RTMP_Free(rtmp_);
  rtmp_ = nullptr;
  freeSocksHost();
}

void RTMPHelper::freeSocksHost() {
  // librtmp copies the host of an address's "socks=" option and never frees it.
  std::free(socksHost_);
  socksHost_ = nullptr;
}

bool RTMPHelper::connected() const { return rtmp_ && RTMP_IsConnected(rtmp_); }

void RTMPHelper::reportBrokenPipe() {
  // Reading and clearing in one step loses no signal that arrives in between; several signals
  // since the last look make one report.
  if (gBrokenPipes.exchange(0) == 0) return;
  syslog(LOG_WARNING, "RTMPHelper: broken pipe (SIGPIPE) while sending");
  if (stateCallback) stateCallback(0);
}

// True means that the stream may be written to: either the connection was up already or connect
// and publish both succeeded. After a failure the caller may simply call again; the address is
// chosen anew each time.
bool RTMPHelper::Connect() {
  if (gate_.abandoned()) return false;
  // The handle still points into the resolved address, so it is dropped before the main address
  // takes over.
  if (current_ == &resolvedAddress && mainOnly_ && rtmp_) freeConnection();
  if (!rtmp_) {
    rtmp_ = RTMP_Alloc();
    if (!rtmp_) return false;
    RTMP_Init(rtmp_);
    rtmp_->Link.timeout = timeOut;
  }
  if (RTMP_IsConnected(rtmp_)) return true;

  auto empty = [](const std::vector<char>& a) { return a.empty() || a[0] == '\0'; };
  current_ = !empty(resolvedAddress) ? &resolvedAddress : &mainAddress;
  if (mainOnly_) current_ = &mainAddress;
  // If the preferred address is empty the other one is tried: with mainOnly_ set and no main
  // address, the resolved one is used after all. Both empty fails on the next line.
  if (empty(*current_)) current_ = empty(mainAddress) ? &resolvedAddress : &mainAddress;
  if (empty(*current_)) return false;

  // The library keeps pointers into the address text: it stays as it is while the
  // connection lives.
  if (!RTMP_SetupURL(rtmp_, current_->data())) return false;
  // The setup has just replaced the handle's host pointer, so the copy kept from an earlier
  // attempt is no longer referred to and can go.
  freeSocksHost();
  if (rtmp_->Link.socksport) socksHost_ = rtmp_->Link.sockshost.av_val;
  // Must come after the setup and before the connect, because librtmp announces the connection as
  // a publishing one while connecting.
  RTMP_EnableWrite(rtmp_);
  // The attempt has its own bound: a network that lets nothing through fails it then,
  // not after the kernel's minutes of tries, and the next attempt finds the network
  // as it is by then. A stop ends it at once, publish and all.
  const ConnectLimits limits{std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(connectBound)),
                             &gate_};
  struct Release {
    ConnectGate& gate;
    ~Release() { gate.release(); }
  } release{gate_};
  std::int32_t seconds = 0;
  bool ok = RTMP_Connect_Get_ConnectTime(rtmp_, nullptr, &seconds, &limits);
  reportBrokenPipe();
  // A slow connect, failed or not, turns later attempts to the main address for the rest of this
  // helper's life: 2 seconds changes nothing, 3 does.
  if (seconds >= 3) mainOnly_ = true;
  if (ok) {
    // Each step runs only if the one before it succeeded. The gate is asked last, so a stop that
    // came during the publish still turns the attempt into a failure.
    bool streaming = boundStep(rtmp_, limits) && RTMP_ConnectStream(rtmp_, 0) && RTMP_IsConnected(rtmp_) &&
                     !gate_.abandoned();
    reportBrokenPipe();
    // A new stream starts with a key frame: pictures before it could not be decoded.
    if (streaming) {
      keyFrameWait_ = true;
      setSocketTimeouts(rtmp_, rtmp_->Link.timeout);
    } else if (!gate_.abandoned()) {
      // The server answered the connect and then would not let the stream publish (an
      // ended live's key, a stream it refuses): it ends the connection there.
      publishRefused_ = true;
    }
    if (!streaming) RTMP_Close(rtmp_);
    return streaming;
  }
  if (mainOnly_ && current_ == &resolvedAddress) freeConnection();
  return false;
}

bool RTMPHelper::ConnectAndSendMetaData() { return Connect() && SendMetaData(); }

std::vector<std::uint8_t> RTMPHelper::metaDataBody() const {
  std::vector<std::uint8_t> body(kMetadataBodySize);
  std::uint8_t* p = body.data();
  p = putString(p, "@setDataFrame");
  p = putString(p, "onMetaData");
  *p++ = 0x03;  // an AMF0 object
  p = putName(p, "copyright");
  p = putString(p, kCopyright);
  p = putNamedNumber(p, "width", metadata_->nWidth);
  p = putNamedNumber(p, "height", metadata_->nHeight);
  p = putNamedNumber(p, "framerate", metadata_->nFrameRate);
  // 7 is FLV's codec id for AVC. The empty name and the 0x09 that follow close the object.
  p = putNamedNumber(p, "videocodecid", 7);
  *p++ = 0x00;
  *p++ = 0x00;
  *p++ = 0x09;
  body.resize(std::size_t(p - body.data()));
  return body;
}

std::vector<std::uint8_t> RTMPHelper::avcSequenceHeaderBody() const {
  const auto& m = *metadata_;
  // The SPS needs four bytes because its bytes 1 to 3 are copied into the record. The framing adds
  // 16 bytes, so sets of 1008 bytes give a body of exactly 1024; an SPS of 20 and a PPS of 4 give
  // 40.
  if (m.nSpsLen < 4 || m.nPpsLen == 0 || m.nSpsLen + std::int64_t(m.nPpsLen) > kMaxParameterSetBytes) return {};
  std::vector<std::uint8_t> body;
  body.reserve(1024);
  body.insert(body.end(), {0x17, 0x00, 0x00, 0x00, 0x00});
  // Version 1, then profile, compatibility and level from the SPS. 0xFF announces 4-byte NAL
  // lengths, which must match the lengths inside the pictures sent later; 0xE1 announces one SPS.
  body.insert(body.end(), {0x01, m.Sps[1], m.Sps[2], m.Sps[3], 0xFF, 0xE1});
  body.push_back(std::uint8_t(m.nSpsLen >> 8));
  body.push_back(std::uint8_t(m.nSpsLen));
  body.insert(body.end(), m.Sps.begin(), m.Sps.begin() + m.nSpsLen);
  body.push_back(0x01);
  body.push_back(std::uint8_t(m.nPpsLen >> 8));
  body.push_back(std::uint8_t(m.nPpsLen));
  body.insert(body.end(), m.Pps.begin(), m.Pps.begin() + m.nPpsLen);
  return body;
}

// Players need the headers before any media, so this runs after each new connect and each
// restarted stream. It stops at the first failure, which may leave the earlier messages sent.
bool RTMPHelper::SendMetaData() {
  if (!metadata_) return false;
  auto meta = metaDataBody();
  if (!SendRtmpPacket(RTMP_PACKET_TYPE_INFO, meta.data(), std::uint32_t(meta.size()), 0, 3)) return false;
  auto avc = avcSequenceHeaderBody();
  if (avc.empty()) return false;  // parameter sets missing or too large: refused
  if (!SendRtmpPacket(RTMP_PACKET_TYPE_VIDEO, avc.data(), std::uint32_t(avc.size()), 0, 6)) return false;
  // The second byte, 0x00, marks the AAC configuration. Tag byte and configuration are those of
  // the latest audio record.
  std::uint8_t aac[4] = {metadata_->nAudioTagHeader, 0x00, metadata_->AudioSpecificConfig[0],
                         metadata_->AudioSpecificConfig[1]};
  return SendRtmpPacket(RTMP_PACKET_TYPE_AUDIO, aac, 4, 0, 4);
}

bool RTMPHelper::SendAVCSequenceHeader(std::uint32_t timeStamp) {
  if (!connected() && !ConnectAndSendMetaData()) return false;
  auto avc = avcSequenceHeaderBody();
  if (avc.empty()) return false;
  return SendRtmpPacket(RTMP_PACKET_TYPE_VIDEO, avc.data(), std::uint32_t(avc.size()), timeStamp, 6);
}

bool RTMPHelper::SendRtmpPacket(std::uint8_t type, const std::uint8_t* body, std::uint32_t size,
                                std::uint32_t timeStamp, int chunkStream) {
  return SendRtmpPacket(type, nullptr, 0, body, size, timeStamp, chunkStream);
}

bool RTMPHelper::SendRtmpPacket(std::uint8_t type, const std::uint8_t* tagHeader, std::uint32_t tagHeaderSize,
                                const std::uint8_t* body, std::uint32_t bodySize, std::uint32_t timeStamp,
                                int chunkStream) {
  std::uint32_t size = tagHeaderSize + bodySize;
  std::size_t need = RTMP_MAX_HEADER_SIZE + std::size_t(size);
  // The buffer only grows and is used again by the next send, which spares an allocation per
  // frame.
  if (sendBuffer_.size() < need) sendBuffer_.resize(need);
  // librtmp writes the chunk header into the room in front; only that room is cleared.
  std::memset(sendBuffer_.data(), 0, RTMP_MAX_HEADER_SIZE);
  char* at = sendBuffer_.data() + RTMP_MAX_HEADER_SIZE;
  if (tagHeaderSize) std::memcpy(at, tagHeader, tagHeaderSize);
  if (bodySize) std::memcpy(at + tagHeaderSize, body, bodySize);

  packet_ = RTMPPacket{};
  // An audio body of exactly 4 bytes is taken for the AAC header and gets the full chunk header; a
  // 200-byte frame with its 2-byte tag gets the medium one, which leaves out the stream id.
  packet_.m_headerType = (type == RTMP_PACKET_TYPE_AUDIO && size != 4) ? RTMP_PACKET_SIZE_MEDIUM : RTMP_PACKET_SIZE_LARGE;
  packet_.m_packetType = type;
  packet_.m_hasAbsTimestamp = 1;
  packet_.m_nChannel = chunkStream;
  packet_.m_nTimeStamp = timeStamp;
  packet_.m_nInfoField2 = rtmp_ ? rtmp_->m_stream_id : 0;
  packet_.m_nBodySize = size;
  packet_.m_body = sendBuffer_.data() + RTMP_MAX_HEADER_SIZE;

  std::int32_t result = 0;
  if (connected()) {
    std::uint64_t micros = 0, bytes = 0;
    if (RTMP_SendPacket_Get_SendTime_SendSize(rtmp_, &packet_, 1, &micros, &bytes)) {
      result = 1;
      if (bandwidthCallback) bandwidthCallback(micros, bytes);
    }
    reportBrokenPipe();
  }
  // Only changes are reported: results 1, 1, 0, 0, 1 call back with 1, 0, 1. The starting value of
  // -1 makes the first result count as a change.
  if (result != lastResult_ && stateCallback) {
    lastResult_ = result;
    stateCallback(result);
  }
  return result == 1;
}

// The check comes before any copying, so a refused pair leaves the stored pair whole. The vectors
// only grow; the length fields say how much of them is valid.
bool RTMPHelper::storeParameterSets(const std::uint8_t* sps, std::int32_t spsSize, const std::uint8_t* pps,
                                    std::int32_t ppsSize) {
  // A sequence header must fit its work area; larger sets are refused, never
  // written past it.
  if (!sps || !pps || spsSize < 4 || ppsSize <= 0 || spsSize + ppsSize > kMaxParameterSetBytes) {
    syslog(LOG_WARNING, "RTMPHelper: parameter sets refused (SPS %d, PPS %d bytes)", spsSize, ppsSize);
    return false;
  }
  auto& m = *metadata_;
  if (m.Sps.size() < std::size_t(spsSize)) m.Sps.resize(std::size_t(spsSize));
  std::memcpy(m.Sps.data(), sps, std::size_t(spsSize));
  m.nSpsLen = spsSize;
  if (m.Pps.size() < std::size_t(ppsSize)) m.Pps.resize(std::size_t(ppsSize));
  std::memcpy(m.Pps.data(), pps, std::size_t(ppsSize));
  m.nPpsLen = std::uint32_t(ppsSize);
  return true;
}

bool RTMPHelper::SendAACPacket(const PXAudioRecord& pkt) {
  auto& m = *metadata_;
  m.nSoundRate = soundRateCode(pkt.nFrequency);
  m.nSampleSize = std::uint8_t(pkt.nSampleSize);
  m.nChannels = std::uint8_t(pkt.nChannels);
  m.nSampleRateIndex = std::uint8_t(pkt.nSampleRateIndex);
  // AudioSpecificConfig: object type 2 (AAC LC), frequency index, channel configuration.
  m.AudioSpecificConfig[0] = std::uint8_t((2 << 3) | ((m.nSampleRateIndex >> 1) & 0x07));
  // For frequency index 4 and one channel the two bytes come out as 12 08.
  m.AudioSpecificConfig[1] = std::uint8_t(((m.nSampleRateIndex & 1) << 7) | ((m.nChannels & 0x0F) << 3));
  m.hasAudioSpecificConfig = true;
  // nSampleSize counts the bytes of one sample across all channels: 2 for mono or 4 for stereo is
  // 16-bit. Testing the channel count first avoids a division by zero.
  bool sixteenBit = pkt.nChannels > 0 && pkt.nSampleSize / pkt.nChannels == 2;
  // 0xA0 is the AAC format; 44100 Hz, 16-bit mono gives 0xAE and stereo 0xAF.
  m.nAudioTagHeader = std::uint8_t(0xA0 | (m.nSoundRate << 2) | (sixteenBit ? 0x02 : 0) | (pkt.nChannels == 2 ? 1 : 0));
  if (m.nSpsLen > 0 && m.nPpsLen > 0) m.ready = true;

  if (pkt.nKind == 1 || !m.ready) return true;
  if (!connected() && !ConnectAndSendMetaData()) return false;
  const std::uint8_t tag[2] = {m.nAudioTagHeader, 0x01};  // 0x01: a raw AAC frame
  return SendRtmpPacket(RTMP_PACKET_TYPE_AUDIO, tag, 2, pkt.pData, std::uint32_t(std::max(pkt.nDataSize, 0)),
                        std::uint32_t(pkt.nTimeStamp), 4);
}

bool RTMPHelper::SeneH264Packet(const PXVideoRecord& pkt) {
  auto& m = *metadata_;
  if (pkt.nNalType == 6) {
    if (storeParameterSets(pkt.pSPS, pkt.nSpsSize, pkt.pPPS, pkt.nPpsSize) && m.hasAudioSpecificConfig) m.ready = true;
    m.nWidth = std::uint32_t(pkt.nWidth);
    m.nHeight = std::uint32_t(pkt.nHeight);
    m.nFrameRate = std::uint32_t(pkt.nFrameRate);
    m.nVideoDataRate = std::uint32_t(pkt.nBitrate);
    return true;
  }
  if (!m.ready) return true;
  if (!connected() && !ConnectAndSendMetaData()) return false;
  if (!pkt.pData || pkt.nDataSize <= 0) return false;
  bool key = pkt.nNalType == 5;
  if (keyFrameWait_) {
    // Dropped pictures count as handled, so the caller sees no failure while the stream waits for
    // its key frame.
    if (!key) return true;
    keyFrameWait_ = false;
  }
  if (key) {
    // A refused pair is no reason to stop: the sets stored before stay in use for the header sent
    // next.
    if (pkt.nSpsSize > 0 && pkt.nPpsSize > 0) storeParameterSets(pkt.pSPS, pkt.nSpsSize, pkt.pPPS, pkt.nPpsSize);
    if (!SendAVCSequenceHeader(std::uint32_t(pkt.nTimeStamp))) return false;
  }
  // The picture's NAL units already carry their 4-byte lengths: the packet's bytes
  // go out behind the tag header as they are.
  const std::uint8_t tag[5] = {std::uint8_t(key ? 0x17 : 0x27), 0x01, 0, 0, 0};  // NAL units; composition time 0
  return SendRtmpPacket(RTMP_PACKET_TYPE_VIDEO, tag, 5, pkt.pData, std::uint32_t(pkt.nDataSize),
                        std::uint32_t(pkt.nTimeStamp), 6);
}

// True says that the stream was restarted on a connection still up, not that its headers arrived;
// if they failed, the connection is closed. False leaves the connecting to the next media record.
bool RTMPHelper::Reconnect() {
  if (!rtmp_) return false;
  if (gate_.abandoned()) {
    RTMP_Close(rtmp_);
    return false;
  }
  if (!RTMP_IsConnected(rtmp_)) {
    RTMPSockBuf_Close(&rtmp_->m_sb);
    keyFrameWait_ = true;
    return false;
  }
  RTMP_ReconnectStream(rtmp_, 0);
  reportBrokenPipe();
  keyFrameWait_ = true;
  if (!SendMetaData()) RTMP_Close(rtmp_);
  reportBrokenPipe();
  return true;
}

// The handle stays allocated, so a later packet can connect again.
void RTMPHelper::Close() {
  if (rtmp_) RTMP_Close(rtmp_);
  reportBrokenPipe();
}
