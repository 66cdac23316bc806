#pragma once
// A real RTMP server for tests: Debian's nginx with its rtmp module, started on a
// free loopback port with its own prefix in a temporary folder, stopped (and the
// folder removed) when the holder goes away.
//
//   px::test::StreamServer server;                     // started by the constructor
//   ASSERT_TRUE(server.running()) << server.errorLog();
//   publish(server.rtmpURL("room1"));                  // rtmp://127.0.0.1:PORT/live/room1
//   play(server.rtmpURL("room1"));
//   server.recordingPath("room1");                     // what nginx recorded (FLV)
//
// nginx runs in the foreground as one process (`daemon off; master_process off;`):
// no worker drops to another user when tests run as root, so recording works, and
// the rtmp module writes to its own access log inside the prefix rather than to the
// system's log folder (which a non-root nginx cannot open). Only RTMP is served:
// HTTP-FLV and recorded files over HTTP come from the devserver.

#include <sys/types.h>

#include <string>

namespace px::test {

struct StreamServerOptions {
  std::string application = "live";
  // Record every published stream to recordingPath(stream) (FLV, one file per
  // stream name, rewritten by a new publish).
  bool record = true;
  // Listen on [::1] as well, on the same port.
  bool ipv6 = false;
  // The least severe of what nginx writes to errorLog() ("info" names every publish,
  // play and hook address).
  std::string errorLogLevel = "info";
  // More directives inside the application block and inside the rtmp server block.
  std::string applicationConfig;
  std::string serverConfig;
  // Start in the constructor.
  bool autoStart = true;
};

class StreamServer {
 public:
  explicit StreamServer(StreamServerOptions options = {});
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // Writes the configuration, starts nginx and waits until it accepts connections
  // (at most `timeout` seconds). A port taken meanwhile by someone else is retried
  // with another. False when nginx would not start (see errorLog()).
  bool start(double timeout = 10);
  // Stops nginx (and every connection through it) and waits for it to exit.
  void stop();
  // Stops and starts again on the same port (publishers and players are cut off).
  bool restart(double timeout = 10);
  bool running() const;

  const std::string& host() const { return host_; }  // "127.0.0.1"
  int port() const { return port_; }
  const std::string& application() const { return options_.application; }
  // rtmp://127.0.0.1:PORT/<application>/<stream>
  std::string rtmpURL(const std::string& stream) const;
  // rtmp://[::1]:PORT/<application>/<stream> (with ipv6 on)
  std::string rtmpURL6(const std::string& stream) const;

  const std::string& prefix() const { return prefix_; }
  std::string recordDir() const;
  std::string recordingPath(const std::string& stream) const;
  std::string configPath() const;
  // Contents of nginx's error log and the rtmp access log.
  std::string errorLog() const;
  std::string accessLog() const;
  pid_t pid() const { return pid_; }

 private:
  bool launch(double timeout);
  void writeConfig() const;

  StreamServerOptions options_;
  std::string host_ = "127.0.0.1";
  std::string prefix_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace px::test
