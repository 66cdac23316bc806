#include "tests/support/os/BrokerFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "broker/ChatSign.h"
#include "tests/support/os/WaitUntil.h"

#ifndef PX_MOSQUITTO_PLUGIN
#define PX_MOSQUITTO_PLUGIN ""
#endif

namespace px::test {

namespace {

int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string brokerPluginPath() { return PX_MOSQUITTO_PLUGIN; }

namespace {
std::string rateOptions(const BrokerOptions& o) {
  std::stringstream ss;
  auto opt = [&](const char* name, double v) {
    if (v > 0) ss << "plugin_opt_" << name << " " << v << "\n";
  };
  opt("room_rate", o.roomRate);
  opt("room_burst", o.roomBurst);
  opt("private_rate", o.privateRate);
  opt("private_burst", o.privateBurst);
  return ss.str();
}
}  // namespace

LiveBroker::LiveBroker(BrokerOptions options)
    : options_(std::move(options)), secret_(options_.secret.empty() ? imsign::kDefaultSecret : options_.secret) {
  std::filesystem::create_directories(dir_.path() + "/data");
  config_ = dir_.path() + "/mosquitto.conf";
  // The port is free when picked, not when mosquitto binds it: another process may
  // take it in between (tests run side by side), and then another port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    std::ofstream conf(config_);
    conf << "per_listener_settings false\n"
         << "listener " << port_ << " 127.0.0.1\n"
         << "allow_anonymous false\n"
         << "plugin " << brokerPluginPath() << "\n"
         << "plugin_opt_secret " << secret_ << "\n"
         << "plugin_opt_max_skew " << options_.maxSkew << "\n"
         << "plugin_opt_silence_file " << dir_.path() << "/data/silences\n"
         << "plugin_opt_signin_file " << signInFile() << "\n"
         << rateOptions(options_)
         << "persistence true\n"
         << "persistence_location " << dir_.path() << "/data/\n"
         << "max_packet_size " << options_.maxPacketSize << "\n"
         << "max_queued_messages " << options_.maxQueuedMessages << "\n"
         << "max_inflight_messages " << options_.maxInflightMessages << "\n"
         << "log_dest file " << dir_.path() << "/mosquitto.log\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    if (::geteuid() == 0) conf << "user root\n";
    conf.close();
    if (start()) return;
  }
  ADD_FAILURE() << "mosquitto did not start on port " << port_ << "\n" << log();
}

LiveBroker::~LiveBroker() { stop(); }

std::string LiveBroker::signInFile() const { return dir_.path() + "/data/signins"; }

bool LiveBroker::start() {
  // Everything the child needs is made before fork: a test process has other threads,
  // and an allocation between fork and exec can wait for ever on a lock one of them held.
  std::string err = dir_.path() + "/stderr.log";
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    int efd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (efd >= 0) ::dup2(efd, 2);
    ::execlp("mosquitto", "mosquitto", "-c", config_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return false;
  pid_ = pid;
  // Waits for the broker's process to listen (not for a timer of the app); a busy
  // machine may take seconds to start it.
  enum { Starting, Listening, Ended } state = Starting;
  waitUntil([&] {
    int status = 0;
    if (accepts(port_)) state = Listening;
    else if (::waitpid(pid_, &status, WNOHANG) == pid_) state = Ended;
    return state != Starting;
  });
  if (state == Ended) pid_ = -1;
  return state == Listening;
}

void LiveBroker::signalAndWait(int sig) {
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  // A stopped broker acts on the signal only once it runs again.
  if (paused_) ::kill(pid_, SIGCONT);
  paused_ = false;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void LiveBroker::pause() {
  if (pid_ <= 0 || paused_) return;
  ::kill(pid_, SIGSTOP);
  // Stopped once waitpid sees it so: nothing it reads from now on is answered.
  int status = 0;
  ::waitpid(pid_, &status, WUNTRACED);
  paused_ = true;
}

void LiveBroker::resume() {
  if (pid_ <= 0 || !paused_) return;
  ::kill(pid_, SIGCONT);
  paused_ = false;
}

void LiveBroker::stop() { signalAndWait(SIGTERM); }
void LiveBroker::kill() { signalAndWait(SIGKILL); }

bool LiveBroker::restart() {
  if (pid_ > 0) stop();
  return start();
}

std::string LiveBroker::log() const {
  std::stringstream ss;
  for (const char* name : {"/mosquitto.log", "/stderr.log"}) {
    std::ifstream in(dir_.path() + name);
    if (in) ss << in.rdbuf();
  }
  return ss.str();
}

}  // namespace px::test
