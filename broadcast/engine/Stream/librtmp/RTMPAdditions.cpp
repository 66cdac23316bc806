/*
 * Opens the socket of a publishing connection, directly or through a SOCKS proxy, hands it to
 * librtmp for the handshake, and then writes RTMP messages to it chunk by chunk while adding up
 * write time and bytes. A connect runs from address lookup through one socket step shared by both
 * IP families to RTMP_Connect1. When the caller passes limits, a deadline and a gate are checked
 * along the way, and the socket time-outs are recomputed from what is left. A message passes from
 * the packet send through the write loop to a single timed socket write. Its header is kept per
 * channel, because the next header on that channel is shortened against it.
 */
#include "broadcast/engine/Stream/librtmp/RTMPAdditions.h"

#include <arpa/inet.h>
#include <librtmp/log.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <nettle/arcfour.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/runloop/Clock.h"

namespace {

// Header lengths by header type, each including one byte of basic header: 12 carries everything, 8
// drops the message stream id, 4 also drops size and type, and 1 is the basic header alone.
const int kPacketSize[] = {12, 8, 4, 1};

// The socket's send buffer is kept small and fixed (the kernel doubles the value):
// what the network cannot take waits in the engine's packet queues, where the
// bit-rate controller sees it and can cut it back, not in megabytes of kernel
// buffer that the system's automatic sizing would otherwise grow.
constexpr int kSendBufferBytes = 32 * 1024;

// The steady clock keeps a measured write time from jumping when the wall clock is set.
std::uint64_t steadyMicros() {
  using namespace std::chrono;
  return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// An AVal is a pointer and a length and need not end in a null byte; the copy gives the lookup
// functions a terminated string.
std::string hostText(const AVal* host) { return std::string(host->av_val ? host->av_val : "", std::size_t(host->av_len)); }

// The library's IPv4 address step: a dotted literal, else a name lookup.
int add_addr_info(struct sockaddr_in* service, AVal* host, int port) {
  std::string name = hostText(host);
  service->sin_family = AF_INET;
  if (inet_pton(AF_INET, name.c_str(), &service->sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) {
      RTMP_Log(RTMP_LOGERROR, "Problem accessing the DNS. (addr: %s)", name.c_str());
      return FALSE;
    }
    // Only the first result is used, and it is copied out before the list that holds it is freed.
    service->sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  service->sin_port = htons(std::uint16_t(port));
  return TRUE;
}

// Reads exactly n bytes from the socket (before any TLS or tunnel is set up).
bool readExactly(RTMP* r, char* buf, int n) {
  while (n > 0) {
    ssize_t got = ::recv(r->m_sb.sb_socket, buf, std::size_t(n), 0);
    // A signal only interrupts the wait, so the read goes on. An end of stream (0) or an error, a
    // receive time-out included, fails the whole read.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= int(got);
  }
  return true;
}

// SOCKS 4 connect to the real host through the proxy the socket is connected to.
int SocksNegotiate(RTMP* r) {
  sockaddr_in service{};
  // The request carries a numeric IPv4 address, so the real host is looked up here and not by the
  // proxy.
  if (!add_addr_info(&service, &r->Link.hostname, r->Link.port)) return FALSE;
  std::uint32_t addr = ntohl(service.sin_addr.s_addr);
  // Port and address go out high byte first: port 1935 (0x078F) becomes 7, 143. The closing zero
  // ends an empty user id.
  char packet[9] = {4, 1, char((r->Link.port >> 8) & 0xFF), char(r->Link.port & 0xFF),
                    char((addr >> 24) & 0xFF), char((addr >> 16) & 0xFF), char((addr >> 8) & 0xFF), char(addr & 0xFF),
                    0};
  if (!WriteN_GetTime(r, packet, sizeof packet, nullptr, nullptr)) return FALSE;
  if (!readExactly(r, packet, 8)) return FALSE;
  // The 8-byte reply reuses the request's buffer; its second byte is the result, and 90 means
  // granted.
  if (packet[0] == 0 && packet[1] == 90) return TRUE;
  RTMP_Log(RTMP_LOGERROR, "%s, SOCKS returned error code %d", "SocksNegotiate", packet[1]);
  return FALSE;
}

// The socket connect of an attempt with limits: started without waiting, then watched
// in short slices until it is through, fails, the deadline passes or the gate closes.
// The kernel's own give-up comes only after minutes of unanswered tries.
int boundedConnect(int fd, const sockaddr* service, socklen_t len, const ConnectLimits& limits) {
  // The flags are kept so that the socket can go back to blocking once connected; the library's
  // reads and writes rely on the time-outs of a blocking socket. After a failure they are not put
  // back, as the caller closes the socket.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int err = 0;
  if (::connect(fd, service, len) < 0) err = errno;
  using namespace std::chrono;
  // An interrupted connect carries on in the kernel, so EINTR is watched just like EINPROGRESS. An
  // immediate success leaves err at 0 and skips the loop.
  while (err == EINPROGRESS || err == EINTR) {
    if (limits.gate && limits.gate->abandoned()) {
      err = ECANCELED;
      break;
    }
    // Whole milliseconds, rounded down: less than one left counts as expired. With 250 left and
    // nothing happening, the polls last about 100, 100 and 50.
    const auto left = duration_cast<milliseconds>(limits.deadline - steady_clock::now()).count();
    if (left <= 0) {
      err = ETIMEDOUT;
      break;
    }
    // Slices: the gate is looked at often even where a shut-down socket wakes nothing.
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, int(std::min<long long>(left, 100)));
    if (n < 0 && errno != EINTR) {
      err = errno;
      break;
    }
    // An empty slice or a signal goes round again, past the gate and the deadline.
    if (n <= 0) continue;
    socklen_t size = sizeof err;
    // Being writable only says that the connect has ended; SO_ERROR says how, with 0 for success.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) < 0) err = errno;
    // Closing the gate shuts the socket down, which can wake the poll too, so the gate is asked
    // again before a success is believed.
    if (err == 0 && limits.gate && limits.gate->abandoned()) err = ECANCELED;
    break;
  }
  if (err == 0 && ::fcntl(fd, F_SETFL, flags) < 0) err = errno;
  return err;
}

// The socket step shared by both families.
int connectSocket(RTMP* r, int family, const sockaddr* service, socklen_t len, const char* fn,
                  const ConnectLimits* limits) {
  r->m_sb.sb_timedout = FALSE;
  r->m_pausing = 0;
  r->m_fDuration = 0.0;

  r->m_sb.sb_socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (r->m_sb.sb_socket == -1) {
    RTMP_Log(RTMP_LOGERROR, "%s, failed to create socket. Error: %d", fn, errno);
    return FALSE;
  }
  // The gate gets the socket before the connect starts, so an abandon from here on reaches it. A
  // gate that is already closed refuses, and no connect is made.
  if (limits && limits->gate && !limits->gate->watch(r->m_sb.sb_socket)) {
    RTMP_Close(r);
    return FALSE;
  }
  // No per-socket broken-pipe switch on this system: our writes pass MSG_NOSIGNAL.
  int err = 0;
  if (limits) err = boundedConnect(r->m_sb.sb_socket, service, len, *limits);
  else if (::connect(r->m_sb.sb_socket, service, len) < 0) err = errno;
  if (err != 0) {
    RTMP_Log(RTMP_LOGERROR, "%s, failed to connect socket. %d (%s)", fn, err, strerror(err));
    RTMP_Close(r);
    return FALSE;
  }
  // The SOCKS talk and the handshake wait no longer than the attempt may.
  if (!limits) setSocketTimeouts(r, r->Link.timeout);
  else if (!boundStep(r, *limits)) {
    RTMP_Close(r);
    return FALSE;
  }
  // With a proxy set, the address connected to above was the proxy's; the real host is named only
  // in this exchange.
  if (r->Link.socksport) {
    RTMP_Log(RTMP_LOGDEBUG, "%s ... SOCKS negotiation", fn);
    if (!SocksNegotiate(r)) {
      RTMP_Log(RTMP_LOGERROR, "%s, SOCKS negotiation failed.", fn);
      RTMP_Close(r);
      return FALSE;
    }
  }
  // The connect and the SOCKS talk have used up time, so the time-outs are cut again to what
  // remains for the handshake.
  if (limits && !boundStep(r, *limits)) {
    RTMP_Close(r);
    return FALSE;
  }
  int on = 1;
  // Small writes leave at once instead of waiting to be merged. The results of both options are
  // ignored: a refusal leaves the connection up.
  setsockopt(r->m_sb.sb_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int sendBuffer = kSendBufferBytes;
  setsockopt(r->m_sb.sb_socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  return TRUE;
}

// The library's call-queue entry for an invoke awaiting its result.
void queueMethodCall(RTMP_METHOD** vals, int* num, const AVal* av, int txn) {
  // The array grows by 16 entries whenever the count is a multiple of 16: at 0 to 16, at 16 to 32.
  // If that fails, the old array stays and the call is not recorded.
  if (!(*num & 0x0f)) {
    auto* grown = static_cast<RTMP_METHOD*>(std::realloc(*vals, std::size_t(*num + 16) * sizeof(RTMP_METHOD)));
    if (!grown) return;
    *vals = grown;
  }
  // The name is copied because it points into the packet's body, which the entry may outlive.
  char* name = static_cast<char*>(std::malloc(std::size_t(av->av_len) + 1));
  if (!name) return;
  std::memcpy(name, av->av_val, std::size_t(av->av_len));
  name[av->av_len] = '\0';
  (*vals)[*num].num = txn;
  (*vals)[*num].name.av_len = av->av_len;
  (*vals)[*num].name.av_val = name;
  // Counted only once the entry is complete, so a failed allocation leaves no half-filled entry in
  // the list.
  ++*num;
}

}  // namespace

// The flag is set before the lock is taken. A watch() running at the same time therefore either
// sees the flag and refuses, or has stored its copy by the time this gets the lock and shuts it
// down.
void ConnectGate::abandon() {
  abandoned_ = true;
  std::lock_guard lock(mutex_);
  // A shutdown acts on the connection and not on one descriptor, so it also ends waits on the
  // library's own descriptor. The copy stays open until release() or the next watch().
  if (copy_ >= 0) ::shutdown(copy_, SHUT_RDWR);
}

bool ConnectGate::watch(int fd) {
  std::lock_guard lock(mutex_);
  if (abandoned_) return false;
  if (copy_ >= 0) ::close(copy_);
  // A duplicate keeps its meaning even if the library closes the original and the number is
  // reused. An earlier attempt's copy was closed just above, so at most one is held.
  copy_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return true;
}

// Until this runs, the copy keeps the connection open even if the library closes its own
// descriptor. Repeated calls do nothing more, and an abandoned gate stays abandoned.
void ConnectGate::release() {
  std::lock_guard lock(mutex_);
  if (copy_ >= 0) ::close(copy_);
  copy_ = -1;
}

void setSocketTimeouts(RTMP* r, double seconds) {
  // None (0) waits as long as the socket takes.
  const long long ms = seconds > 0 ? std::max(1LL, (long long)std::llround(seconds * 1000)) : 0;
  timeval tv{};
  // 2.5 seconds become 2 s and 500000 µs. A tiny positive value was raised to 1 ms, because a zero
  // timeval would mean no limit.
  tv.tv_sec = time_t(ms / 1000);
  tv.tv_usec = suseconds_t(ms % 1000 * 1000);
  if (setsockopt(r->m_sb.sb_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv))
    RTMP_Log(RTMP_LOGERROR, "Setting socket timeout to %.3f s failed!", seconds);
  if (setsockopt(r->m_sb.sb_socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv))
    RTMP_Log(RTMP_LOGERROR, "Setting send socket timeout to %.3f s failed!", seconds);
}

bool boundStep(RTMP* r, const ConnectLimits& limits) {
  using namespace std::chrono;
  if (limits.gate && limits.gate->abandoned()) return false;
  const double left = duration<double>(limits.deadline - steady_clock::now()).count();
  // Nothing left must fail here: passed on, a zero would switch the time-outs off and let the step
  // wait without end.
  if (left <= 0) {
    RTMP_Log(RTMP_LOGERROR, "the connect attempt ran out of time");
    return false;
  }
  // With a library time-out of 30 s and 3.2 s left, the socket gets 3.2 s; with a library time-out
  // of 0 it gets what is left. The value does not shrink by itself, so each new step needs a new
  // call.
  setSocketTimeouts(r, r->Link.timeout > 0 ? std::min(left, double(r->Link.timeout)) : left);
  return true;
}

int rtmp_additions::RTMP_Connect0(RTMP* r, struct sockaddr_in* service, const ConnectLimits* limits) {
  return connectSocket(r, AF_INET, reinterpret_cast<sockaddr*>(service), sizeof(sockaddr_in), "RTMP_Connect0",
                       limits);
}

int RTMP_Connect0_v6(RTMP* r, struct sockaddr_in6* service, const ConnectLimits* limits) {
  return connectSocket(r, AF_INET6, reinterpret_cast<sockaddr*>(service), sizeof(sockaddr_in6), "RTMP_Connect0_v6",
                       limits);
}

int add_addr_info_v6(struct sockaddr_in6* service, AVal* host, int port) {
  std::string name = hostText(host);
  service->sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, name.c_str(), &service->sin6_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) {
      RTMP_Log(RTMP_LOGERROR, "Problem accessing the DNS. (addr: %s)", name.c_str());
      return FALSE;
    }
    // The hints allow IPv6 results only, which is what makes this cast valid.
    service->sin6_addr = reinterpret_cast<sockaddr_in6*>(res->ai_addr)->sin6_addr;
    freeaddrinfo(res);
  }
  service->sin6_port = htons(std::uint16_t(port));
  return TRUE;
}

int RTMP_Connect_Get_ConnectTime(RTMP* r, RTMPPacket* cp, std::int32_t* connectTime, const ConnectLimits* limits) {
  if (!r->Link.hostname.av_len) return FALSE;
  std::string host = hostText(&r->Link.hostname).substr(0, 255);
  std::string port = std::to_string(r->Link.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    RTMP_Log(RTMP_LOGERROR, "getaddrinfo error %s", gai_strerror(rc));
    return FALSE;
  }
  // The first IPv4 or IPv6 result decides the family, in the resolver's order. It comes from the
  // stream's host even when the socket goes to a proxy, whose address is then looked up in that
  // family.
  int family = 0;
  for (addrinfo* a = res; a; a = a->ai_next)
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      family = a->ai_family;
      break;
    }
  freeaddrinfo(res);
  if (!family) return FALSE;

  bool socks = r->Link.socksport != 0;
  AVal* target = socks ? &r->Link.sockshost : &r->Link.hostname;
  int targetPort = socks ? r->Link.socksport : r->Link.port;
  double started = 0;
  int ok = FALSE;
  if (family == AF_INET) {
    sockaddr_in service{};
    if (!add_addr_info(&service, target, targetPort)) return FALSE;
    // Taken after the address lookup, so the lookup is not counted. Both ends are rounded down:
    // 10.9 to 11.1 reports 1 second, 10.1 to 10.9 reports 0.
    started = std::floor(os::Clock::monotonic());
    ok = rtmp_additions::RTMP_Connect0(r, &service, limits);
  } else {
    sockaddr_in6 service{};
    if (!add_addr_info_v6(&service, target, targetPort)) return FALSE;
    started = std::floor(os::Clock::monotonic());
    ok = RTMP_Connect0_v6(r, &service, limits);
  }
  // Reported for a failed connect as well; through a proxy it includes the SOCKS talk.
  if (connectTime) *connectTime = std::int32_t(std::floor(os::Clock::monotonic()) - started);
  if (!ok) return FALSE;
  r->m_bSendCounter = TRUE;
  return RTMP_Connect1(r, cp);
}

int RTMPSockBuf_Send_GetTime(RTMPSockBuf* sb, const char* buf, int len, std::uint64_t* sendTime) {
  std::uint64_t t0 = steadyMicros();
  int rc;
  if (sb->sb_ssl) rc = RTMPSockBuf_Send(sb, buf, len);  // the library's TLS session
  else rc = int(::send(sb->sb_socket, buf, std::size_t(len), MSG_NOSIGNAL));
  // Covers the time the call was blocked on a full send buffer, and is set for a failed write too.
  // The write may have taken fewer than len bytes.
  if (sendTime) *sendTime = steadyMicros() - t0;
  return rc;
}

int WriteN_GetTime(RTMP* r, const char* buffer, int n, std::uint64_t* sendTime, std::uint64_t* sendSize) {
  if (r->Link.protocol & RTMP_FEATURE_HTTP) {
    // Tunnelled connections are written by the library itself (see the packet send).
    RTMP_Log(RTMP_LOGERROR, "%s, not for HTTP tunnelling", "WriteN_GetTime");
    return FALSE;
  }
  const char* ptr = buffer;
  std::vector<char> encrypted;
  // The cipher's state advances with each byte, so the whole buffer is encrypted exactly once,
  // before the loop, and a partial write resumes inside the encrypted copy. The caller's bytes
  // stay as they were.
  if (r->Link.rc4keyOut) {
    encrypted.resize(std::size_t(n));
    arcfour_crypt(static_cast<arcfour_ctx*>(r->Link.rc4keyOut), std::size_t(n),
                  reinterpret_cast<std::uint8_t*>(encrypted.data()), reinterpret_cast<const std::uint8_t*>(buffer));
    ptr = encrypted.data();
  }
  std::uint64_t micros = 0, bytes = 0;
  while (n > 0) {
    std::uint64_t t = 0;
    int nBytes = RTMPSockBuf_Send_GetTime(&r->m_sb, ptr, n, &t);
    micros += t;
    if (nBytes < 0) {
      int err = errno;
      RTMP_Log(RTMP_LOGERROR, "%s, RTMP send error %d (%d bytes)", "WriteN_GetTime", err, n);
      // Only an interrupted write is repeated. Any other error, a send time-out included, closes
      // the connection, since the peer may hold part of a message.
      if (err == EINTR && !RTMP_ctrlC) continue;
      RTMP_Close(r);
      // A non-zero n marks the failure for the tests below.
      n = 1;
      break;
    }
    if (nBytes == 0) break;
    bytes += std::uint64_t(nBytes);
    n -= nBytes;
    ptr += nBytes;
  }
  // Reported only when everything was written and both pointers were given; otherwise the caller's
  // values stay untouched.
  if (n == 0 && sendSize && sendTime) {
    *sendSize = bytes;
    *sendTime = micros;
  }
  return n == 0;
}

int RTMP_SendPacket_Get_SendTime_SendSize(RTMP* r, RTMPPacket* packet, int queue, std::uint64_t* sendTime,
                                          std::uint64_t* sendSize) {
  if (r->Link.protocol & RTMP_FEATURE_HTTP) {
    // The library gathers the chunks into one HTTP post of its own: untimed.
    if (!RTMP_SendPacket(r, packet, queue)) return FALSE;
    if (sendTime && sendSize) *sendTime = *sendSize = 0;
    return TRUE;
  }

  // Room for ten more channels than needed: channel 4 on an empty table makes 14 slots. New slots
  // are zeroed because a null slot means that the channel has no previous message.
  if (packet->m_nChannel >= r->m_channelsAllocatedOut) {
    int n = packet->m_nChannel + 10;
    auto** packets = static_cast<RTMPPacket**>(std::realloc(r->m_vecChannelsOut, sizeof(RTMPPacket*) * std::size_t(n)));
    if (!packets) {
      std::free(r->m_vecChannelsOut);
      r->m_vecChannelsOut = nullptr;
      r->m_channelsAllocatedOut = 0;
      return FALSE;
    }
    r->m_vecChannelsOut = packets;
    std::memset(r->m_vecChannelsOut + r->m_channelsAllocatedOut, 0,
                sizeof(RTMPPacket*) * std::size_t(n - r->m_channelsAllocatedOut));
    r->m_channelsAllocatedOut = n;
  }

  // A shorter header when the channel's previous message allows it.
  const RTMPPacket* prev = r->m_vecChannelsOut[packet->m_nChannel];
  std::uint32_t last = 0;
  // The two checks build on each other: a medium header with the same size and type becomes small,
  // and if the time stamp is also the same, minimum. A large header is never shortened.
  if (prev && packet->m_headerType != RTMP_PACKET_SIZE_LARGE) {
    if (prev->m_nBodySize == packet->m_nBodySize && prev->m_packetType == packet->m_packetType &&
        packet->m_headerType == RTMP_PACKET_SIZE_MEDIUM)
      packet->m_headerType = RTMP_PACKET_SIZE_SMALL;
    if (prev->m_nTimeStamp == packet->m_nTimeStamp && packet->m_headerType == RTMP_PACKET_SIZE_SMALL)
      packet->m_headerType = RTMP_PACKET_SIZE_MINIMUM;
    last = prev->m_nTimeStamp;
  }
  if (packet->m_headerType > 3) {
    RTMP_Log(RTMP_LOGERROR, "sanity failed!! trying to send header of type: 0x%02x.", unsigned(packet->m_headerType));
    return FALSE;
  }

  int nSize = kPacketSize[packet->m_headerType];
  int hSize = nSize, cSize = 0;
  // A difference to the previous message, or the full time stamp for a large header, where last
  // stays 0: 1040 after 1000 gives 40, or 1040 when large. A step backwards wraps: 1000 after 1040
  // gives 0xFFFFFFD8, which takes the extended field.
  std::uint32_t t = packet->m_nTimeStamp - last;
  char hbuf[RTMP_MAX_HEADER_SIZE];
  char *header, *hend;
  // The header is built backwards from the body so that one write covers both. The caller must
  // have reserved writable room in front of the body: up to 12 + 2 + 4 = 18 bytes.
  if (packet->m_body) {
    header = packet->m_body - nSize;
    hend = packet->m_body;
  } else {
    header = hbuf + 6;
    hend = hbuf + sizeof hbuf;
  }
  // Channels up to 63 fit in the first byte, up to 319 take one more, and higher ones two. Channel
  // 400 is stored as 400 - 64 = 336 (0x150), low byte first: 0x50, 0x01.
  if (packet->m_nChannel > 319) cSize = 2;
  else if (packet->m_nChannel > 63) cSize = 1;
  if (cSize) {
    header -= cSize;
    hSize += cSize;
  }
  if (t >= 0xffffff) {
    header -= 4;
    hSize += 4;
    RTMP_Log(RTMP_LOGWARNING, "Larger timestamp than 24-bit: 0x%x", t);
  }

  char* hptr = header;
  char c = char(packet->m_headerType << 6);
  if (cSize == 0) c = char(c | packet->m_nChannel);
  else if (cSize == 2) c = char(c | 1);
  *hptr++ = c;
  if (cSize) {
    int tmp = packet->m_nChannel - 64;
    *hptr++ = char(tmp & 0xff);
    if (cSize == 2) *hptr++ = char(tmp >> 8);
  }
  // All ones in this field tell the receiver that the real value follows in four extra bytes.
  if (nSize > 1) hptr = AMF_EncodeInt24(hptr, hend, t > 0xffffff ? 0xffffff : t);
  if (nSize > 4) {
    hptr = AMF_EncodeInt24(hptr, hend, packet->m_nBodySize);
    *hptr++ = char(packet->m_packetType);
  }
  if (nSize > 8) {
    // The message stream id, little-endian.
    std::uint32_t v = std::uint32_t(packet->m_nInfoField2);
    for (int i = 0; i < 4; ++i) *hptr++ = char((v >> (8 * i)) & 0xff);
  }
  if (t >= 0xffffff) hptr = AMF_EncodeInt32(hptr, hend, t);

  nSize = int(packet->m_nBodySize);
  char* buffer = packet->m_body;
  int nChunkSize = r->m_outChunkSize;
  RTMP_Log(RTMP_LOGDEBUG2, "%s: fd=%d, size=%d", "RTMP_SendPacket_Get_SendTime_SendSize", r->m_sb.sb_socket, nSize);

  std::uint64_t micros = 0, bytes = 0;
  // A 300-byte body with 128-byte chunks and a 12-byte header goes out as 140, 129 and 45 bytes.
  // An empty body still gets one round, because hSize is not zero.
  while (nSize + hSize) {
    if (nSize < nChunkSize) nChunkSize = nSize;
    std::uint64_t wt = 0, wb = 0;
    if (!WriteN_GetTime(r, header, nChunkSize + hSize, &wt, &wb)) return FALSE;
    micros += wt;
    bytes += wb;
    nSize -= nChunkSize;
    buffer += nChunkSize;
    hSize = 0;
    if (nSize > 0) {
      // The continuation header goes into the bytes just sent, in front of the rest.
      header = buffer - 1;
      // Continuation headers overwrite body bytes that are already sent, so a body longer than one
      // chunk is no longer intact afterwards and must not be sent again from the same buffer.
      hSize = 1;
      if (cSize) {
        header -= cSize;
        hSize += cSize;
      }
      // The extended time stamp is repeated in every continuation chunk, after the channel bytes.
      if (t >= 0xffffff) {
        header -= 4;
        hSize += 4;
      }
      *header = char(0xc0 | c);
      if (cSize) {
        int tmp = packet->m_nChannel - 64;
        header[1] = char(tmp & 0xff);
        if (cSize == 2) header[2] = char(tmp >> 8);
      }
      if (t >= 0xffffff) {
        char* ext = header + 1 + cSize;
        AMF_EncodeInt32(ext, ext + 4, t);
      }
    }
  }

  if (packet->m_packetType == RTMP_PACKET_TYPE_INVOKE) {
    AVal method;
    char* ptr = packet->m_body + 1;
    AMF_DecodeString(ptr, &method);
    RTMP_Log(RTMP_LOGDEBUG, "Invoking %s", method.av_val);
    if (queue) {
      // Skips two length bytes, the name and the number's type byte. For "publish" that is 1 + 3 +
      // 7 = 11, where the transaction number starts; the library matches the server's reply by it.
      ptr += 3 + method.av_len;
      int txn = int(AMF_DecodeNumber(ptr));
      queueMethodCall(&r->m_methodCalls, &r->m_numCalls, &method, txn);
    }
  }

  // The channel's last message, for the next header (the library frees it on close).
  if (!r->m_vecChannelsOut[packet->m_nChannel])
    r->m_vecChannelsOut[packet->m_nChannel] = static_cast<RTMPPacket*>(std::malloc(sizeof(RTMPPacket)));
  // Reached only after the whole message was written. The body pointer is copied along, but the
  // header choice above reads only size, type and time stamp.
  if (r->m_vecChannelsOut[packet->m_nChannel])
    std::memcpy(r->m_vecChannelsOut[packet->m_nChannel], packet, sizeof(RTMPPacket));
  if (sendTime && sendSize) {
    *sendTime = micros;
    *sendSize = bytes;
  }
  return TRUE;
}
