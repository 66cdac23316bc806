#pragma once
// Additions to librtmp for the push engine: an IPv6 connect, a connect that picks
// the address family and reports how long the socket connect took, and a packet
// send that reports the microseconds spent in socket writes and the bytes written.
//
// Each repeats one library function with a change. The library keeps the steps
// they build on (address lookup, SOCKS negotiation, the write loop, the packet
// send's chunking and bookkeeping) to itself, so this file carries its own
// versions of them, working on the library's connection and packet records.
//
// Our sockets never raise SIGPIPE: they are written with MSG_NOSIGNAL (Linux has
// no per-socket switch). The library's own writes (handshake, connect and publish
// commands) can still raise it; RTMPHelper catches the signal process-wide.

#include <librtmp/rtmp.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

// Lets another thread abandon the connect in flight and keeps any other from starting:
// abandon() ends the attempt's socket connect, SOCKS talk, handshake or publish at
// once (its socket is shut down), for good. The gate holds a copy of the attempt's
// socket, so that it never shuts down a descriptor the library closed and the process
// gave to something else.
class ConnectGate {
 public:
  ConnectGate() = default;
  ~ConnectGate() { release(); }
  ConnectGate(const ConnectGate&) = delete;
  ConnectGate& operator=(const ConnectGate&) = delete;

  // Any thread.
  void abandon();
  bool abandoned() const { return abandoned_.load(); }
  // On the connecting thread: `fd` is the attempt's socket until release(); false (and
  // nothing kept) once abandoned.
  bool watch(int fd);
  void release();

 private:
  std::mutex mutex_;
  int copy_ = -1;
  std::atomic<bool> abandoned_{false};
};

// What bounds one connect attempt: every step of it (socket connect, SOCKS talk,
// handshake, publish) waits for the other side until the deadline at most, and the
// gate can end it sooner.
struct ConnectLimits {
  std::chrono::steady_clock::time_point deadline;
  ConnectGate* gate = nullptr;
};

// Sets the socket's receive and send time-outs (whole milliseconds, at least one; 0:
// none).
void setSocketTimeouts(RTMP* r, double seconds);
// The time-outs for a step of an attempt: the library's own time-out, or what is left
// of the attempt if that is less. False when nothing is left or the gate closed.
bool boundStep(RTMP* r, const ConnectLimits& limits);

// Our copy of the library's RTMP_Connect0 (IPv4 socket connect), which stands in for
// it: no broken-pipe signal, a receive and a send time-out of Link.timeout seconds,
// and TCP_NODELAY. With limits, the socket connect does not wait on the kernel's own
// (minutes long) give-up: it ends at the deadline or when the gate closes, and the
// time-outs are cut to what is left of the attempt. In a namespace of its own, beside
// the library's symbol.
namespace rtmp_additions {
int RTMP_Connect0(RTMP* r, struct sockaddr_in* service, const ConnectLimits* limits = nullptr);
}  // namespace rtmp_additions
// The same for IPv6.
int RTMP_Connect0_v6(RTMP* r, struct sockaddr_in6* service, const ConnectLimits* limits = nullptr);
// Fills an IPv6 address from a host (an IPv6 literal is taken as it is, a name is
// looked up for IPv6) and a port.
int add_addr_info_v6(struct sockaddr_in6* service, AVal* host, int port);
// The library's RTMP_Connect choosing IPv4 or IPv6 by what the host resolves to
// first; `connectTime` gets the whole seconds of the socket connect alone. With
// limits, the socket connect and the handshake are bounded as RTMP_Connect0 says.
int RTMP_Connect_Get_ConnectTime(RTMP* r, RTMPPacket* cp, std::int32_t* connectTime,
                                 const ConnectLimits* limits = nullptr);
// The library's RTMP_SendPacket reporting the microseconds and bytes of its socket
// writes (header bytes included). Over HTTP tunnelling the library sends, untimed.
int RTMP_SendPacket_Get_SendTime_SendSize(RTMP* r, RTMPPacket* packet, int queue, std::uint64_t* sendTime,
                                          std::uint64_t* sendSize);
// The library's WriteN (with its RTMPE output cipher) with timed writes.
int WriteN_GetTime(RTMP* r, const char* buffer, int n, std::uint64_t* sendTime, std::uint64_t* sendSize);
// One socket-buffer send (through TLS when the connection has it), timed.
int RTMPSockBuf_Send_GetTime(RTMPSockBuf* sb, const char* buf, int len, std::uint64_t* sendTime);
