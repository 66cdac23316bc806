#pragma once
// A real mosquitto broker for one test, with the project's auth plugin, on a free
// loopback port:
//
//   px::test::LiveBroker broker;                 // started, or the test fails
//   options.port = broker.port();
//   broker.kill(); broker.restart();             // a crash and a restart, same port and data
//   broker.pause(); broker.resume();             // connected but silent, then itself again
//
// The configuration, the persistence folder and the broker's log live in a temporary
// folder that goes away with the holder. As root (CI) the broker keeps running as root
// (`user root`), since the user it would drop to cannot write that folder.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "devserver/ImRelay.h"
#include "tests/support/os/DevServerFixture.h"

namespace px::test {

struct BrokerOptions {
  std::string secret;        // "" : the development default shared with the devserver
  long maxSkew = 600;        // seconds a signature may be off the broker's clock
  std::size_t maxPacketSize = 1048576;
  std::size_t maxQueuedMessages = 100000;
  int maxInflightMessages = 20;  // mosquitto's own default; 0 is no limit (benchmarks)
  // Each user's room lines and private sends per second and at once (the plugin's
  // room_rate, room_burst, private_rate, private_burst); 0: the plugin's default.
  double roomRate = 0, roomBurst = 0, privateRate = 0, privateBurst = 0;
};

class LiveBroker {
 public:
  explicit LiveBroker(BrokerOptions options = {});
  ~LiveBroker();
  LiveBroker(const LiveBroker&) = delete;
  LiveBroker& operator=(const LiveBroker&) = delete;

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1"; }
  bool running() const { return pid_ > 0; }
  const std::string& secret() const { return secret_; }
  // The broker's log so far (for failure messages).
  std::string log() const;
  // Where the plugin keeps the sign-ins (plugin_opt_signin_file).
  std::string signInFile() const;

  // SIGTERM and wait (the broker saves its state), SIGKILL and wait (it does not: its
  // sessions and retained messages are gone).
  void stop();
  void kill();
  // Starts the broker again with the same port, configuration and data.
  bool restart();
  // SIGSTOP and SIGCONT: a stalled broker keeps its connections and answers nothing;
  // resumed, it takes what was sent meanwhile as it would have then.
  void pause();
  void resume();

 private:
  bool start();
  void signalAndWait(int sig);

  BrokerOptions options_;
  std::string secret_;
  TempDir dir_;
  std::string config_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool paused_ = false;
};

// The path of the built auth plugin.
std::string brokerPluginPath();

// A devserver with its messaging relay on a real broker of its own, the way the
// world runs them; the test links the relay to what it checks and starts it:
//
//   px::test::RelayedDevServer w;
//   auto& [broker, server, relay] = w;
//   world::linkGiftsRelay(*server, relay);
//   ASSERT_TRUE(relay.start()) << broker.log();
struct RelayedDevServer {
  LiveBroker broker;
  LiveDevServer server;
  devserver::ImRelay relay;

  // `confirmSeconds`: how long a paid line waits for the broker's acknowledgement (a
  // test that stalls the broker sets the wait it relies on).
  explicit RelayedDevServer(double confirmSeconds = devserver::ImRelayOptions{}.confirmSeconds)
      : relay(relayOptions(broker.port(), confirmSeconds)) {}

  static devserver::ImRelayOptions relayOptions(int port, double confirmSeconds = devserver::ImRelayOptions{}.confirmSeconds) {
    devserver::ImRelayOptions o;
    o.port = port;
    o.confirmSeconds = confirmSeconds;
    return o;
  }
};

}  // namespace px::test
