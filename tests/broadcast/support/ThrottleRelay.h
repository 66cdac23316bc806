#pragma once
// A TCP relay on loopback between a client and a server, with a token bucket on the
// client-to-server direction: a real bottleneck for a sender under test. The relay
// keeps its receive buffer small, so a slow drain holds the sender back instead of
// filling kernel buffers. It can also act as a SOCKS 4 proxy in front of the server,
// running a step of the test (moving the manual clock: a slow connect) before it
// answers each connect request. The network through it can drop and come back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace px::test {

class ThrottleRelay {
 public:
  ThrottleRelay(std::string targetHost, int targetPort);
  ~ThrottleRelay();
  ThrottleRelay(const ThrottleRelay&) = delete;
  ThrottleRelay& operator=(const ThrottleRelay&) = delete;

  int port() const { return port_; }
  // Bits per second from client to server; 0 lifts the limit.
  void setRate(std::int64_t bitsPerSecond) { rate_ = bitsPerSecond; }
  // Bytes carried client to server so far.
  std::int64_t forwarded() const { return forwarded_.load(); }
  // From now on each client speaks SOCKS 4 first; `beforeReply` runs (on the relay's
  // thread) between its request and the proxy's answer. Set before any client comes.
  void speakSocks4(std::function<void()> beforeReply) { socks4_ = std::move(beforeReply); }
  // Clients accepted so far.
  int connections() const { return connections_.load(); }
  // The network between them drops (true): every connection through the relay is cut
  // and each new client is closed as it comes (still counted); false: it is back.
  void setDown(bool down);
  // The network between them goes silent (true): nothing passes any connection through
  // the relay, which stays open, and a new client's connect is not answered (its
  // kernel tries again and again, as over a network that lost the way; the relay's
  // queue of connects is held full); false: it is back, connects waiting are answered
  // at their kernel's next try, and every connection carries on.
  void setSilent(bool silent);

 private:
  void acceptLoop();
  void pump(int from, int to, bool throttled);
  std::string host_;
  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> rate_{0};
  std::atomic<std::int64_t> forwarded_{0};
  std::atomic<int> connections_{0};
  std::atomic<bool> down_{false};
  std::atomic<bool> silent_{false};
  // The connection that holds the queue full while silent, and its port.
  int filler_ = -1;
  int fillerPort_ = 0;
  std::function<void()> socks4_;
  std::mutex m_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace px::test
