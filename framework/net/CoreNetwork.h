#pragma once
// KRNetRequest and CoreNetwork — one HTTP request described by a record and issued
// through the URL session: GET, or POST with a multipart form (postType 1) or JSON
// (postType 2) body. The raw reply or the error goes to the record's callback on its
// completion queue (the global queue when none is given). The class operations hand
// back the operation queue that carries the request, so a caller can wait for it or
// cancel it.
//
// Safety: query values are percent-escaped (everything but unreserved characters),
// and a "?" starts the query only when the path holds none ("&" otherwise). TLS
// peers are verified unless CoreNetwork::setAllowInvalidCertificates(true) says
// otherwise (off by default; the app sets it from its settings).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/model/KRModel.h"
#include "framework/net/KRNetwork.h"
#include "os/net/OperationQueue.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"

// The multipart form builder handed to a KRDataModelTypeUseBlock callback.
class KRMultipartFormData : public os::Object {
  OS_CLASS(KRMultipartFormData, os::Object)
 public:
  explicit KRMultipartFormData(std::string boundary = "");
  void appendPartWithFileData_name_fileName_mimeType(const os::Bytes& data, const std::string& name,
                                                     const std::string& fileName, const std::string& mimeType);
  // A file part read from disk; false (nothing appended) when it cannot be read.
  bool appendPartWithFileURL_name(const std::string& path, const std::string& name);
  void appendPartWithFormData_name(const os::Bytes& data, const std::string& name);
  const std::string& boundary() const { return boundary_; }
  std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }
  os::Bytes body() const;  // the parts and the closing delimiter

 private:
  void appendPart(const std::string& headers, const os::Bytes& data);
  std::string boundary_;
  os::Bytes parts_;
};

// The freshly configured request manager handed to managerBlock just before the
// request is issued: the request itself may be adjusted.
struct KRRequestManager {
  os::net::URLRequest request;
  os::QueueRef completionQueue;
  os::net::OperationQueueRef operationQueue;
};

class KRNetRequest : public KRModel {
  OS_CLASS(KRNetRequest, KRModel)
 public:
  using ResponseBlock = std::function<void(const os::Value& reply, const os::ErrorRef& error, const os::Value& userParam)>;
  using ManagerBlock = std::function<void(KRRequestManager& manager)>;

  os::Value userParam;
  os::Value path;
  os::Value getParam;   // dictionary of texts, or nil
  os::Value postParam;  // dictionary, or nil for a GET
  os::Value header;     // dictionary, or nil
  std::uint64_t postType = 0;
  ResponseBlock responeBlock;
  os::QueueRef completionQueue;
  bool waitFinished = false;
  ManagerBlock managerBlock;
  std::weak_ptr<os::net::OperationQueue> operationQueue;
};

class CoreNetwork : public KRNetwork {
  OS_CLASS(CoreNetwork, KRNetwork)
 public:
  static bool __forwarding_check();

  static os::net::OperationQueueRef requestWithNetParam(const std::shared_ptr<KRNetRequest>& req);
  static os::net::OperationQueueRef request_getParam_postParam_postType_userParam_block(
      const os::Value& path, const os::Value& getParam, const os::Value& postParam, std::uint64_t postType,
      const os::Value& userParam, KRNetRequest::ResponseBlock block);
  // The reply parsed as JSON (nil, with no error, when it is not JSON).
  static os::net::OperationQueueRef requestForJson_getParam_postParam_postType_block(
      const os::Value& path, const os::Value& getParam, const os::Value& postParam, std::uint64_t postType,
      KRNetRequest::ResponseBlock block);

  // The address: path, then the query pairs.
  static std::string buildURL(const std::string& path, const os::Value& getParam);
  // Percent-escapes everything but A-Z a-z 0-9 - . _ ~ (UTF-8).
  static std::string escapeQueryValue(const std::string& value);

  static void setAllowInvalidCertificates(bool allow);
  static bool allowInvalidCertificates();
};
