#pragma once
// KRNetwork and CURLParam — one URL transfer through libcurl's easy interface, run
// synchronously on the calling thread (or on the global queue), described by a
// CURLParam. KRNetworkInfo is a host name and a port.
//
// libcurl's global state is initialised once for the process (never torn down
// while it runs): a shared count of transfers in progress, raised and lowered from
// concurrent queues, would race around curl_global_init/cleanup.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/model/KRModel.h"

class CURLParam;

class KRNetwork : public os::Object {
  OS_CLASS(KRNetwork, os::Object)
 public:
  static bool __forwarding_check();
  // Performs the transfer; libcurl's result code (0 is success).
  static std::int32_t curlGetDataWithCURLParam(CURLParam& param);
};

class CURLParam : public KRModel {
  OS_CLASS(CURLParam, KRModel)
 public:
  using WriteBlock = std::function<std::size_t(const os::Bytes& chunk, const os::Value& param)>;
  using ReadBlock = std::function<std::size_t(std::size_t capacity, char* buffer, const os::Value& param)>;
  using FinishedBlock = std::function<void(std::int32_t code, CURLParam& param)>;
  using OptionHook = std::function<void(void* curl)>;

  void* curl = nullptr;          // easy handle to use; null: the transfer makes its own
  std::uint64_t mode = 0;        // 1 GET, 2 HEAD, 3 OPTIONS, 4 PROPFIND
  std::uint16_t port = 0;        // stored only
  os::Value url;
  os::Value userAgent;           // nil: libcurl's version text
  os::Value userName, password;
  os::Value proxyHost, proxyUser, proxyPassword;
  std::uint16_t proxyPort = 0;
  std::int32_t proxyType = 0;
  os::Value cookies;
  os::Value referer;
  bool notVerifySSL = false;
  bool followLocation = false;
  os::Value writeCbParam;
  WriteBlock writeCallbackBlock;
  os::Value readCbParam;
  ReadBlock readCallbackBlock;

  // The option hook: called with the easy handle after every option is set.
  void setCurlParam(OptionHook hook);
  const OptionHook& curlParamHook() const { return hook_; }

  std::int32_t requestWithFinishedBlock(const FinishedBlock& block = nullptr);
  // Runs the transfer on the global queue; the callback runs there too.
  void requestAsyncWithFinishedBlock(FinishedBlock block = nullptr);
  // A download into memory: the body, or nothing when the result code is not 0.
  std::optional<os::Bytes> request_userAgent(const os::Value& address, const os::Value& agent);

 private:
  OptionHook hook_;
};

class KRNetworkInfo : public KRModel {
  OS_CLASS(KRNetworkInfo, KRModel)
 public:
  os::Value host;
  std::uint16_t port = 0;
};
