/*
 * Stands between a client and a server on loopback and makes the connection slow, silent or broken
 * on demand. One thread accepts clients, connects each to the target and starts two pump()
 * threads, one per direction. The setters act on running connections through shared flags, which
 * the loops look at again on every turn. The mutex m_ guards the socket list and the filler
 * connection that blocks the accept queue.
 */
#include "tests/broadcast/support/ThrottleRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace px::test {

namespace {
// Kept small so that a throttled sender soon feels the slowness instead of filling a large kernel
// buffer.
constexpr int kSmallBuffer = 4096;
double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The port is left at 0 in the bind, so the kernel picks a free one and getsockname() reads it
// back. port_ is set only if bind, listen and getsockname all succeed.
ThrottleRelay::ThrottleRelay(std::string targetHost, int targetPort) : host_(std::move(targetHost)), targetPort_(targetPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Accepted sockets inherit the small receive buffer.
  int small = kSmallBuffer;
  setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 8) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutdown wakes the threads that are blocked on a socket. The acceptor is joined first because it
// is the one that adds to threads_ and sockets_. Descriptors are closed last, so no pump can use a
// number that has been given to another file.
ThrottleRelay::~ThrottleRelay() {
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  {
    std::lock_guard lock(m_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  for (int fd : sockets_) ::close(fd);
  if (filler_ >= 0) ::close(filler_);
  ::close(listener_);
}

// Repeating the current state changes nothing, so a second filler is not made.
void ThrottleRelay::setSilent(bool silent) {
  std::lock_guard lock(m_);
  if (silent == silent_) return;
  silent_ = silent;
  if (!silent) {
    // The queue takes connects again; the acceptor lets the filler go as it comes.
    ::listen(listener_, 8);
    return;
  }
  // The shortest queue, filled by a connection of the relay's own: the kernel then
  // leaves every new connect unanswered.
  ::listen(listener_, 0);
  if (filler_ >= 0) ::close(filler_);
  // Non-blocking, because the connect happens with the lock held and must not wait for an answer.
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(std::uint16_t(port_));
  ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  sockaddr_in own{};
  socklen_t len = sizeof own;
  ::getsockname(filler_, reinterpret_cast<sockaddr*>(&own), &len);
  // The filler's own port is how acceptLoop() later tells it from a real client.
  fillerPort_ = ntohs(own.sin_port);
}

void ThrottleRelay::acceptLoop() {
  while (!stop_) {
    // Silent: what comes waits in the queue, unanswered.
    if (silent_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_ and silent_ even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    int client;
    {
      std::lock_guard lock(m_);
      // Looked at again under the lock, since setSilent() may have run after the poll. Accepting
      // now would take the filler out and open the queue.
      if (silent_) continue;
      client = ::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLen);
      if (client >= 0 && filler_ >= 0 && ntohs(peer.sin_port) == fillerPort_) {
        ::close(client);
        ::close(filler_);
        filler_ = -1;
        continue;
      }
    }
    if (client < 0) continue;
    // Counts each accepted client, including those closed just below, but not the filler.
    connections_.fetch_add(1);
    if (down_) {
      ::close(client);
      continue;
    }
    if (socks4_) {
      // The request: version, command, port, address, then a user id ended by 0.
      char request[9];
      // Takes only a SOCKS4 connect request (version 4, command 1) with an empty user id. Its
      // address is ignored: the connection goes to the fixed target.
      bool whole = ::recv(client, request, sizeof request, MSG_WAITALL) == ssize_t(sizeof request) &&
                   request[0] == 4 && request[1] == 1 && request[8] == 0;
      if (!whole) {
        ::close(client);
        continue;
      }
      socks4_();
      // In SOCKS4 a second byte of 90 means the request is granted.
      const char granted[8] = {0, 90, 0, 0, 0, 0, 0, 0};
      ::send(client, granted, sizeof granted, MSG_NOSIGNAL);
    }
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(targetPort_));
    inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      ::close(server);
      continue;
    }
    int one = 1;
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Held until both pumps are started, so a setDown(true) either finds these sockets in the list
    // or is seen by the check below.
    std::lock_guard lock(m_);
    if (down_) {  // dropped while it connected
      ::close(client);
      ::close(server);
      continue;
    }
    sockets_.push_back(client);
    sockets_.push_back(server);
    // Only the direction from client to server is throttled and counted.
    threads_.emplace_back([this, client, server] { pump(client, server, true); });
    threads_.emplace_back([this, client, server] { pump(server, client, false); });
  }
}

// Going down shuts the sockets but leaves them open, since the pumps still use them; the
// destructor closes them.
void ThrottleRelay::setDown(bool down) {
  std::lock_guard lock(m_);
  down_ = down;
  if (down)
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

void ThrottleRelay::pump(int from, int to, bool throttled) {
  char buf[65536];
  double tokens = 0, last = nowSeconds();
  const double burst = 2048;
  while (!stop_) {
    if (silent_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::size_t want = sizeof buf;
    std::int64_t rate = throttled ? rate_.load() : 0;
    if (rate > 0) {
      double now = nowSeconds();
      // The rate is in bits per second: 800000 adds 100000 bytes a second, or 500 in a 5 ms sleep.
      // Unused allowance is capped at 2048 bytes, so a pause cannot turn into a large burst.
      tokens = std::min(burst, tokens + double(rate) / 8 * (now - last));
      last = now;
      // Waits for at least 256 bytes of allowance to avoid a stream of tiny reads.
      if (tokens < 256) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      want = std::size_t(tokens);
    } else {
      // Keeps the clock current while there is no limit, so a rate set later starts with one burst
      // and no credit for the time before.
      last = nowSeconds();
      tokens = burst;
    }
    pollfd p{from, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(from, buf, want, 0);
    // End of input or an error here leads to the half-close below, which passes the end on while
    // the other direction can still finish.
    if (n <= 0) break;
    if (rate > 0) tokens -= double(n);
    if (throttled) forwarded_ += n;
    // send() may take only part of the data, so the rest is offered again until all n bytes are
    // through.
    for (ssize_t sent = 0; sent < n;) {
      ssize_t k = ::send(to, buf + sent, std::size_t(n - sent), MSG_NOSIGNAL);
      if (k <= 0) return;
      sent += k;
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace px::test
