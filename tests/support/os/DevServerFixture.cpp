#include "tests/support/os/DevServerFixture.h"

#include <cstdlib>
#include <filesystem>

#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"

namespace px::test {

LiveDevServer::LiveDevServer(devserver::Options options)
    : server_(std::make_unique<devserver::DevServer>(std::move(options))) {
  if (!server_->start()) ADD_FAILURE() << "the devserver could not start on loopback";
}

LiveDevServer::~LiveDevServer() { server_->stop(); }

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pexora-test-XXXXXX").string();
  if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
  else ADD_FAILURE() << "mkdtemp failed";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ScopedSandbox::ScopedSandbox() : previous_(os::Sandbox::dataRoot()) {
  os::Sandbox::setDataRoot(dir_.path());
  os::UserDefaults::resetStandardUserDefaults();
}

ScopedSandbox::~ScopedSandbox() {
  os::Sandbox::setDataRoot(previous_);
  os::UserDefaults::resetStandardUserDefaults();
}

void ScopedSandbox::relaunch() { os::UserDefaults::resetStandardUserDefaults(); }

}  // namespace px::test
