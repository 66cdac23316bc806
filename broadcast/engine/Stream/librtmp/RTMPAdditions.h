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

#include <cstdint>

// Our copy of the library's RTMP_Connect0 (IPv4 socket connect), which stands in for
// it: no broken-pipe signal, a receive and a send time-out of Link.timeout seconds,
// and TCP_NODELAY. In a namespace of its own, beside the library's symbol.
namespace rtmp_additions {
int RTMP_Connect0(RTMP* r, struct sockaddr_in* service);
}  // namespace rtmp_additions
// The same for IPv6.
int RTMP_Connect0_v6(RTMP* r, struct sockaddr_in6* service);
// Fills an IPv6 address from a host (an IPv6 literal is taken as it is, a name is
// looked up for IPv6) and a port.
int add_addr_info_v6(struct sockaddr_in6* service, AVal* host, int port);
// The library's RTMP_Connect choosing IPv4 or IPv6 by what the host resolves to
// first; `connectTime` gets the whole seconds of the socket connect alone.
int RTMP_Connect_Get_ConnectTime(RTMP* r, RTMPPacket* cp, std::int32_t* connectTime);
// The library's RTMP_SendPacket reporting the microseconds and bytes of its socket
// writes (header bytes included). Over HTTP tunnelling the library sends, untimed.
int RTMP_SendPacket_Get_SendTime_SendSize(RTMP* r, RTMPPacket* packet, int queue, std::uint64_t* sendTime,
                                          std::uint64_t* sendSize);
// The library's WriteN (with its RTMPE output cipher) with timed writes.
int WriteN_GetTime(RTMP* r, const char* buffer, int n, std::uint64_t* sendTime, std::uint64_t* sendSize);
// One socket-buffer send (through TLS when the connection has it), timed.
int RTMPSockBuf_Send_GetTime(RTMPSockBuf* sb, const char* buf, int len, std::uint64_t* sendTime);
