/*
 * Runs one nginx process per object, in a temporary folder that holds its configuration, logs and
 * recordings. start() chooses a port, and launch() writes the configuration, forks and polls until
 * the listeners accept; restart() goes through launch() again with the port it had. pid_ ties the
 * calls together: at 0 or below there is no child to signal or wait for.
 */
#include "tests/support/media/StreamServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace px::test {

namespace fs = std::filesystem;

namespace {

const char* nginxBinary() {
  if (const char* env = std::getenv("PEXORA_NGINX")) return env;
  return "/usr/sbin/nginx";
}
constexpr const char* kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A port the kernel reports free on loopback now (nginx binds it a moment later).
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // sin_port stays 0, which lets bind() take any free port; getsockname() then tells which one it
  // was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  // Still 0 when a call failed, which start() counts as a failed attempt.
  return port;
}

bool accepts(int port, bool ipv6 = false) {
  // A completed TCP handshake is proof enough that nginx listens; the connection is closed again
  // without a byte sent.
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(std::uint16_t(port));
    a.sin6_addr = in6addr_loopback;
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ::close(fd);
  return ok;
}

// A file that cannot be opened reads as "", so the logs can be asked for before nginx has written
// any.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

StreamServer::StreamServer(StreamServerOptions options) : options_(std::move(options)) {
  // mkdtemp() writes the folder's real name over the X's, so it needs a string it may change.
  std::string tmpl = (fs::temp_directory_path() / "pexora-rtmp-XXXXXX").string();
  if (char* p = ::mkdtemp(tmpl.data())) prefix_ = p;
  std::error_code ec;
  fs::create_directories(fs::path(prefix_) / "logs", ec);
  fs::create_directories(recordDir(), ec);
  if (options_.autoStart) start();
}

StreamServer::~StreamServer() {
  stop();
  std::error_code ec;
  if (!prefix_.empty()) fs::remove_all(prefix_, ec);
}

std::string StreamServer::recordDir() const { return prefix_ + "/record"; }
std::string StreamServer::recordingPath(const std::string& stream) const { return recordDir() + "/" + stream + ".flv"; }
std::string StreamServer::configPath() const { return prefix_ + "/nginx.conf"; }
std::string StreamServer::errorLog() const { return readFile(prefix_ + "/logs/error.log"); }
std::string StreamServer::accessLog() const { return readFile(prefix_ + "/logs/rtmp.log"); }

std::string StreamServer::rtmpURL(const std::string& stream) const {
  return "rtmp://" + host_ + ":" + std::to_string(port_) + "/" + options_.application + "/" + stream;
}

std::string StreamServer::rtmpURL6(const std::string& stream) const {
  return "rtmp://[::1]:" + std::to_string(port_) + "/" + options_.application + "/" + stream;
}

void StreamServer::writeConfig() const {
  std::ofstream c(configPath());
  c << "load_module " << kRtmpModule << ";\n"
    << "daemon off;\n"
    << "master_process off;\n"
    << "worker_processes 1;\n"
    << "error_log " << prefix_ << "/logs/error.log " << options_.errorLogLevel << ";\n"
    << "pid " << prefix_ << "/logs/nginx.pid;\n"
    << "events { worker_connections 256; }\n"
    << "rtmp {\n"
    << "  access_log " << prefix_ << "/logs/rtmp.log;\n"
    << "  server {\n"
    << "    listen " << host_ << ":" << port_ << ";\n";
  if (options_.ipv6) c << "    listen [::1]:" << port_ << " ipv6only=on;\n";
  c << "    chunk_size 4096;\n"
    << options_.serverConfig << "\n"
    << "    application " << options_.application << " {\n"
    << "      live on;\n";
  if (options_.record) {
    c << "      record all;\n"
      << "      record_path " << recordDir() << ";\n"
      << "      record_unique off;\n";
  }
  c << options_.applicationConfig << "\n"
    << "    }\n"
    << "  }\n"
    << "}\n";
}

bool StreamServer::running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  // waitpid() answers 0 only while the child has not ended. The first call after its end reaps it
  // and later ones get -1, and both read as not running.
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

bool StreamServer::launch(double timeout) {
  writeConfig();
  // The paths are built before fork(), because allocating memory is not async-signal-safe and the
  // child must not do it.
  std::string conf = configPath();
  std::string errorLogPath = prefix_ + "/logs/error.log";
  std::string stdoutPath = prefix_ + "/logs/stdout.log";
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child: nothing but async-signal-safe calls until exec. nginx dies with
    // the test process, so a crashed test leaves no server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test process died between fork() and prctl(), no death signal will come any more; a
    // changed parent shows it, and the child leaves.
    if (::getppid() != parent) ::_exit(127);
    int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    const char* bin = nginxBinary();
    ::execl(bin, bin, "-p", prefix_.c_str(), "-e", errorLogPath.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  double deadline = steadyNow() + timeout;
  while (steadyNow() < deadline) {
    // An nginx that cannot bind its port or read its configuration exits, which ends the wait
    // before the deadline. running() has reaped it by then, so pid_ is only cleared.
    if (!running()) {
      pid_ = -1;
      return false;
    }
    // nginx opens its listeners one after another: a busy machine can hold it between them.
    if (accepts(port_) && (!options_.ipv6 || accepts(port_, true))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Too slow, but still alive: it is ended here so that the next attempt does not leave it behind.
  stop();
  return false;
}

bool StreamServer::start(double timeout) {
  if (running()) return true;
  // Someone else may take the port between the probe's close and nginx's bind, so each attempt
  // asks for a new one. The timeout holds per attempt: five that run out at 10 seconds take about
  // 50.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    if (port_ > 0 && launch(timeout)) return true;
  }
  return false;
}

bool StreamServer::restart(double timeout) {
  stop();
  // The same port again: players and publishers reconnect to the address they had.
  double deadline = steadyNow() + timeout;
  while (steadyNow() < deadline) {
    // The port may still be held for a moment, so a failed launch is tried again, each time with
    // only what is left of the timeout.
    if (launch(deadline - steadyNow())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void StreamServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  double deadline = steadyNow() + 5;
  int status = 0;
  // nginx gets five seconds to act on SIGTERM, then SIGKILL. The wait after that may block, since
  // the signal cannot be ignored, and it leaves no zombie.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (steadyNow() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

}  // namespace px::test
