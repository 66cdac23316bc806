// The publishing helper: what it builds from the packets' records, and what it puts
// on the wire to a real nginx-rtmp (seen through the sizes its sends report).

#include <gtest/gtest.h>

#include "broadcast/engine/PXEncoderSetting.h"
#include "broadcast/engine/Stream/RTMPSession.h"
#include "broadcast/engine/Stream/librtmp/RTMPHelper.h"
#include "os/runloop/Clock.h"
#include "tests/broadcast/support/ThrottleRelay.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/media/StreamServer.h"

namespace rtmp_helper_test {

namespace {

using px::test::StreamServer;
using px::test::ThrottleRelay;

std::uint8_t kSps[] = {0x67, 0x4d, 0x00, 0x1e, 0xab, 0xcd};
std::uint8_t kPps[] = {0x68, 0xee, 0x3c, 0x80};
std::uint8_t kIdr[] = {0, 0, 0, 3, 0x65, 0x88, 0x84};
std::uint8_t kP[] = {0, 0, 0, 2, 0x41, 0x9a};

PXVideoRecord parameterSets() {
  PXVideoRecord r;
  r.pSPS = kSps;
  r.nSpsSize = sizeof kSps;
  r.pPPS = kPps;
  r.nPpsSize = sizeof kPps;
  r.nNalType = 6;
  r.nWidth = 360;
  r.nHeight = 640;
  r.nFrameRate = 20;
  return r;
}

PXVideoRecord picture(bool key, std::uint64_t ms) {
  PXVideoRecord r;
  if (key) {
    r = parameterSets();
    r.pData = kIdr;
    r.nDataSize = sizeof kIdr;
    r.nNalType = 5;
  } else {
    r.pData = kP;
    r.nDataSize = sizeof kP;
    r.nNalType = 1;
  }
  r.nTimeStamp = ms;
  return r;
}

PXAudioRecord audioConfig(int hz, int channels) {
  PXAudioRecord r;
  r.nFrequency = hz;
  r.nChannels = channels;
  r.nSampleSize = 2 * channels;
  r.nSampleRateIndex = hz == 44100 ? 4 : hz == 22050 ? 7 : hz == 8000 ? 11 : 15;
  r.nKind = 1;
  return r;
}

std::vector<std::uint8_t> kFrame(200, 0x21);

PXAudioRecord audioFrame(std::uint64_t ms) {
  PXAudioRecord r = audioConfig(44100, 1);
  r.nKind = 2;
  r.pData = kFrame.data();
  r.nDataSize = int(kFrame.size());
  r.nTimeStamp = ms;
  return r;
}

void setAddress(RTMPHelper& h, const std::string& url) { h.mainAddress.assign(url.c_str(), url.c_str() + url.size() + 1); }

TEST(RTMPHelper, AudioTagHeaderAndAudioSpecificConfig) {
  struct Case {
    int hz, channels;
    std::uint8_t header, asc0, asc1;
  };
  for (auto c : {Case{44100, 1, 0xAE, 0x12, 0x08}, Case{8000, 1, 0xA2, 0x15, 0x88}, Case{22050, 2, 0xAB, 0x13, 0x90}}) {
    RTMPHelper h;
    EXPECT_TRUE(h.SendAACPacket(audioConfig(c.hz, c.channels)));
    EXPECT_EQ(h.metadata().nAudioTagHeader, c.header) << c.hz;
    EXPECT_EQ(h.metadata().AudioSpecificConfig[0], c.asc0) << c.hz;
    EXPECT_EQ(h.metadata().AudioSpecificConfig[1], c.asc1) << c.hz;
  }
}

TEST(RTMPHelper, NothingIsSentUntilBothConfigurationsAreKnown) {
  RTMPHelper h;
  setAddress(h, "rtmp://127.0.0.1:1/live/none");
  EXPECT_TRUE(h.SeneH264Packet(parameterSets()));
  EXPECT_TRUE(h.SeneH264Packet(picture(true, 0)));
  EXPECT_EQ(h.connection(), nullptr);  // no network activity at all
  EXPECT_FALSE(h.metadata().ready);
  // The metadata message for these settings: 129 bytes.
  auto body = h.metaDataBody();
  ASSERT_EQ(body.size(), 129u);
  EXPECT_EQ(body[0], 0x02);
  EXPECT_EQ(std::string(body.begin() + 3, body.begin() + 16), "@setDataFrame");
  EXPECT_EQ(body[29], 0x03);
  EXPECT_EQ(std::string(body.begin() + 44, body.begin() + 50), "Pexora");
  EXPECT_EQ((std::vector<std::uint8_t>(body.end() - 12, body.end())),
            (std::vector<std::uint8_t>{0x00, 0x40, 0x1C, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09}));

  // Parameter sets too large for the sequence header's work area are refused.
  RTMPHelper big;
  std::vector<std::uint8_t> sps(1000, 0x67);
  std::vector<std::uint8_t> pps(9, 0x68);
  PXVideoRecord r = parameterSets();
  r.pSPS = sps.data();
  r.nSpsSize = int(sps.size());
  r.pPPS = pps.data();
  r.nPpsSize = int(pps.size());
  big.SendAACPacket(audioConfig(44100, 1));
  EXPECT_TRUE(big.SeneH264Packet(r));
  EXPECT_FALSE(big.metadata().ready);
  EXPECT_TRUE(big.avcSequenceHeaderBody().empty());

  // Without a connection a send fails; the state callback hears each change once.
  std::vector<int> states;
  h.stateCallback = [&](std::int32_t s) { states.push_back(s); };
  std::uint8_t b[4] = {};
  EXPECT_FALSE(h.SendRtmpPacket(8, b, 4, 0, 4));
  EXPECT_FALSE(h.SendRtmpPacket(8, b, 4, 0, 4));
  EXPECT_EQ(states, (std::vector<int>{0}));
}

TEST(RTMPHelper, WhatReachesTheServerInOrder) {
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  RTMPHelper h;
  h.timeOut = 4;
  setAddress(h, server.rtmpURL("helper"));
  std::vector<std::uint64_t> sizes;
  std::vector<int> states;
  h.bandwidthCallback = [&](std::uint64_t micros, std::uint64_t bytes) { sizes.push_back(bytes); };
  h.stateCallback = [&](std::int32_t s) { states.push_back(s); };
  ASSERT_TRUE(h.SendAACPacket(audioConfig(44100, 1)));
  ASSERT_TRUE(h.SeneH264Packet(parameterSets()));
  EXPECT_TRUE(sizes.empty());

  // The first media record connects, then: metadata (129 bytes, in two 128-byte
  // chunks), the AVC and AAC sequence headers, the record itself.
  std::uint64_t avc = 16 + sizeof kSps + sizeof kPps;
  ASSERT_TRUE(h.SendAACPacket(audioFrame(0)));
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{12 + 129 + 1, 12 + avc, 12 + 4, 8 + 202 + 1}));
  // The same size again on the audio channel: a shorter header.
  ASSERT_TRUE(h.SendAACPacket(audioFrame(23)));
  EXPECT_EQ(sizes.back(), 4u + 202 + 1);

  // A new stream starts with a key frame; every key frame follows a sequence
  // header of its own time.
  sizes.clear();
  EXPECT_TRUE(h.SeneH264Packet(picture(false, 40)));
  EXPECT_TRUE(sizes.empty());
  ASSERT_TRUE(h.SeneH264Packet(picture(true, 50)));
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{12 + avc, 12 + 5 + sizeof kIdr}));
  ASSERT_TRUE(h.SeneH264Packet(picture(false, 100)));
  EXPECT_EQ(sizes.back(), 12u + 5 + sizeof kP);
  EXPECT_EQ(states, (std::vector<int>{1}));

  // A lost connection: the send fails, the next record connects again (metadata and
  // both sequence headers) and video waits for a key frame.
  h.Close();
  std::uint8_t b[4] = {};
  EXPECT_FALSE(h.SendRtmpPacket(RTMP_PACKET_TYPE_AUDIO, b, 4, 300, 4));
  EXPECT_FALSE(h.Reconnect());
  EXPECT_TRUE(h.waitingForKeyFrame());
  sizes.clear();
  EXPECT_TRUE(h.SeneH264Packet(picture(false, 350)));
  EXPECT_TRUE(h.SeneH264Packet(picture(false, 400)));
  EXPECT_EQ(sizes.size(), 3u);
  ASSERT_TRUE(h.SeneH264Packet(picture(true, 450)));
  EXPECT_EQ(sizes.size(), 5u);
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1}));
  EXPECT_FALSE(h.mainOnly());
}

// The CDN-resolved address is preferred: with both set, the stream goes there even
// though the main address has nobody listening, and a quick connect keeps it so.
TEST(RTMPHelper, TheResolvedAddressIsUsedWhenThereIsOne) {
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  RTMPHelper h;
  h.timeOut = 4;
  setAddress(h, "rtmp://127.0.0.1:9/live/main");
  std::string resolved = server.rtmpURL("resolved");
  h.resolvedAddress.assign(resolved.c_str(), resolved.c_str() + resolved.size() + 1);
  ASSERT_TRUE(h.SendAACPacket(audioConfig(44100, 1)));
  ASSERT_TRUE(h.SeneH264Packet(parameterSets()));
  ASSERT_TRUE(h.SendAACPacket(audioFrame(0)));
  EXPECT_TRUE(h.usingResolvedAddress());
  EXPECT_FALSE(h.mainOnly());
  ASSERT_TRUE(h.SeneH264Packet(picture(true, 50)));
  h.Close();
}

// A resolved address whose connect takes 3 s or more is used this once; every later
// connect goes to the main address. The resolved edge is a SOCKS proxy in front of
// nginx that takes 3.2 s of the manual clock to answer.
TEST(RTMPHelper, AConnectOfThreeSecondsToTheResolvedAddressSwitchesToTheMainOneAfterwards) {
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  os::Clock::useManual(1000);
  struct RealClockAfter {
    ~RealClockAfter() { os::Clock::useReal(); }
  } realClockAfter;
  ThrottleRelay edge(server.host(), server.port());
  edge.speakSocks4([] { os::Clock::advanceManual(3.2); });
  RTMPHelper h;
  h.timeOut = 4;
  setAddress(h, server.rtmpURL("main"));
  std::string resolved = server.rtmpURL("resolved") + " socks=127.0.0.1:" + std::to_string(edge.port());
  h.resolvedAddress.assign(resolved.c_str(), resolved.c_str() + resolved.size() + 1);
  ASSERT_TRUE(h.SendAACPacket(audioConfig(44100, 1)));
  ASSERT_TRUE(h.SeneH264Packet(parameterSets()));

  ASSERT_TRUE(h.SendAACPacket(audioFrame(0)));
  EXPECT_TRUE(h.usingResolvedAddress());
  EXPECT_TRUE(h.mainOnly());
  EXPECT_EQ(edge.connections(), 1);
  ASSERT_TRUE(h.SeneH264Packet(picture(true, 50)));

  // The connection is lost; the next one goes to the main address.
  h.Close();
  std::uint8_t b[4] = {};
  EXPECT_FALSE(h.SendRtmpPacket(RTMP_PACKET_TYPE_AUDIO, b, 4, 100, 4));
  EXPECT_FALSE(h.Reconnect());
  ASSERT_TRUE(h.SeneH264Packet(picture(true, 150)));
  EXPECT_FALSE(h.usingResolvedAddress());
  EXPECT_EQ(edge.connections(), 1);
  h.Close();
  server.stop();
  for (const char* stream : {"resolved", "main"}) {
    std::FILE* f = std::fopen(server.recordingPath(stream).c_str(), "rb");
    EXPECT_TRUE(f) << stream << " was not published";
    if (f) std::fclose(f);
  }
}


// The session hands the library only addresses that are one usable URL: a looked-up
// address carrying the library's options (a proxy) leaves the main address in use,
// and a main address carrying them, with nothing else, connects nowhere.
TEST(RTMPHelper, TheSessionNeverHandsTheLibraryAnAddressWithOptions) {
  px::test::MainLoop loop;
  StreamServer server;
  ASSERT_TRUE(server.running()) << server.errorLog();
  ThrottleRelay proxy(server.host(), server.port());
  proxy.speakSocks4([] {});
  const std::string options = " socks=127.0.0.1:" + std::to_string(proxy.port());
  auto session = RTMPSession::create();
  auto publish = [&](bool* usedResolved) {
    bool sent = false;
    session->executeSyncOnQueue([&] {
      RTMPHelper& h = session->helper();
      h.timeOut = 4;
      sent = h.SendAACPacket(audioConfig(44100, 1)) && h.SeneH264Packet(parameterSets()) &&
             h.SendAACPacket(audioFrame(0));
      if (usedResolved) *usedResolved = h.usingResolvedAddress();
      h.Close();
    });
    return sent;
  };
  session->setURLStirng(server.rtmpURL("main"));
  session->setNGBURLString(server.rtmpURL("resolved") + options);
  bool usedResolved = true;
  EXPECT_TRUE(publish(&usedResolved));
  EXPECT_FALSE(usedResolved);

  session->setNGBURLString("");
  session->setURLStirng(server.rtmpURL("main") + options);
  EXPECT_FALSE(publish(nullptr));
  EXPECT_EQ(proxy.connections(), 0);
  session->stop();
}
}  // namespace

}  // namespace rtmp_helper_test
