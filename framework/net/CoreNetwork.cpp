/*
 * Turns a request record into an HTTP transfer on the shared URL session and brings the outcome
 * back to the record's callback. The address is built first, then the method and body are chosen
 * from the POST parameters, then headers, certificate policy and the manager hook are applied, and
 * only then is the task created, queued and started. The multipart builder gathers parts behind
 * one boundary and adds the closing delimiter when the body is asked for. The two convenience
 * calls fill a record and take the same path, the JSON one parsing the reply before passing it on.
 */
#include "framework/net/CoreNetwork.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "framework/categories/KRArray.h"
#include "framework/categories/KRDictionary.h"
#include "framework/runtime/KRShareClass.h"
#include "framework/storage/KRDBModel.h"
#include "os/core/Json.h"
#include "os/net/URLEncoding.h"

OS_REGISTER(KRMultipartFormData) {}
OS_REGISTER(CoreNetwork) {}
// Only these fields can be filled from a dictionary. The callbacks, the completion queue and the
// operation queue have no property here and must be set directly in code.
OS_REGISTER(KRNetRequest) {
  c.property("userParam", &KRNetRequest::userParam, "", os::kStrong);
  c.property("path", &KRNetRequest::path, "NSString", os::kStrong);
  c.property("getParam", &KRNetRequest::getParam, "NSDictionary", os::kStrong);
  c.property("postParam", &KRNetRequest::postParam, "NSDictionary", os::kStrong);
  c.property("header", &KRNetRequest::header, "NSDictionary", os::kStrong);
  c.property("postType", &KRNetRequest::postType);
  c.property("waitFinished", &KRNetRequest::waitFinished);
}

namespace {

// Atomic because requests may be configured on several threads while the setting changes. Each
// request copies the flag during configuration, so a change reaches later requests only.
std::atomic<bool> gAllowInvalidCertificates{false};

// One generator per thread avoids a lock. The text is the 9-character prefix plus 16 zero-padded
// hex digits, so 25 characters and the terminator fit in the 40-byte buffer.
std::string randomBoundary() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[40];
  std::snprintf(buf, sizeof buf, "Boundary+%016llX", static_cast<unsigned long long>(rng()));
  return buf;
}

// Names and file names go between double quotes in a part's header: no quote or
// line break may end them early.
std::string headerSafe(const std::string& s) {
  // For example, a"b becomes a%22b. A percent sign already in the text is left alone, so the
  // result cannot be decoded back without ambiguity.
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// The text after the last dot decides, in lower case: photo.JPG gives image/jpeg. A path with no
// dot, or with an extension not listed here, gets the generic binary type.
std::string mimeTypeForPath(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, so bytes above 127 must pass through
  // unsigned char.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "txt") return "text/plain";
  if (ext == "json") return "application/json";
  if (ext == "zip") return "application/zip";
  if (ext == "mp4") return "video/mp4";
  return "application/octet-stream";
}

os::Bytes bytesOf(const std::string& s) { return os::Bytes(s.begin(), s.end()); }

bool isType(const os::Value& type, const char* constant) { return type.isString() && type.str() == constant; }

// Adds one POST entry to the form. A KRDataModel is tested first because its type field says how
// its content is to be sent; other values are sent as bytes or text according to their own kind,
// with numbers and the like going out as their description.
void appendFormValue(KRMultipartFormData& form, const std::string& key, const os::Value& v) {
  if (auto m = v.as<KRDataModel>()) {
    if (isType(m->type, KRDataModelTypeFilePath)) {
      form.appendPartWithFileURL_name(m->content.str(), key);  // a file that cannot be read adds nothing
    } else if (isType(m->type, KRDataModelTypeFileData)) {
      // The key doubles as the file name, since raw data brings none of its own.
      form.appendPartWithFileData_name_fileName_mimeType(m->content.data(), key, key, "application/octet-stream");
    } else if (isType(m->type, KRDataModelTypeUseBlock)) {
      // The block receives the form itself and appends whatever parts it wants; nothing is added
      // here on its behalf.
      if (m->content.isBlock()) m->content.call({os::Value(form.self<KRMultipartFormData>()), m->content});
    }
    // A model never falls through to the plain cases below, so one whose type matches none of the
    // three adds no part.
    return;
  }
  if (v.isData()) form.appendPartWithFormData_name(v.data(), key);
  else if (v.isString()) form.appendPartWithFormData_name(bytesOf(v.str()), key);
  else if (v.isArray()) form.appendPartWithFormData_name(KRArray::toData(v.array()), key);
  else if (v.isDictionary()) form.appendPartWithFormData_name(KRDictionary::toData(v.dict()), key);
  else form.appendPartWithFormData_name(bytesOf(v.description()), key);
}

// Builds the error for a status outside 200 to 299. The body travels inside the error because the
// callback gets a nil reply whenever there is an error.
os::ErrorRef statusError(long status, const std::string& url, const os::Bytes& body) {
  os::Dictionary info;
  info.set("NSLocalizedDescription", "Request failed: " + std::to_string(status));
  info.set("NSErrorFailingURLStringKey", url);
  info.set("statusCode", static_cast<long long>(status));
  info.set("responseData", os::Value(body));
  return os::makeError(os::net::kURLErrorDomain, os::net::kURLErrorBadServerResponse, info);
}

}  // namespace

// --- multipart form ---------------------------------------------------------

KRMultipartFormData::KRMultipartFormData(std::string boundary) : boundary_(boundary.empty() ? randomBoundary() : std::move(boundary)) {}

// Each header line passed in must already end in CRLF: the single CRLF added after them then forms
// the blank line that separates headers from data. A part is thus the delimiter line, the headers,
// an empty line, the data and a final CRLF.
void KRMultipartFormData::appendPart(const std::string& headers, const os::Bytes& data) {
  std::string head = "--" + boundary_ + "\r\n" + headers + "\r\n";
  parts_.insert(parts_.end(), head.begin(), head.end());
  parts_.insert(parts_.end(), data.begin(), data.end());
  parts_.push_back('\r');
  parts_.push_back('\n');
}

void KRMultipartFormData::appendPartWithFileData_name_fileName_mimeType(const os::Bytes& data, const std::string& name,
                                                                        const std::string& fileName, const std::string& mimeType) {
  appendPart("Content-Disposition: form-data; name=\"" + headerSafe(name) + "\"; filename=\"" + headerSafe(fileName) +
                 "\"\r\nContent-Type: " + headerSafe(mimeType) + "\r\n",
             data);
}

// The file is read whole into memory. Only the text after the last slash is sent as the file name,
// so /tmp/a.png is announced as a.png.
bool KRMultipartFormData::appendPartWithFileURL_name(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  auto slash = path.rfind('/');
  appendPartWithFileData_name_fileName_mimeType(bytesOf(bytes), name, slash == std::string::npos ? path : path.substr(slash + 1),
                                                mimeTypeForPath(path));
  return true;
}

void KRMultipartFormData::appendPartWithFormData_name(const os::Bytes& data, const std::string& name) {
  appendPart("Content-Disposition: form-data; name=\"" + headerSafe(name) + "\"\r\n", data);
}

// Works on a copy, so the closing delimiter is never stored among the parts. More parts may be
// appended afterwards and the body asked for again.
os::Bytes KRMultipartFormData::body() const {
  os::Bytes out = parts_;
  std::string close = "--" + boundary_ + "--\r\n";
  out.insert(out.end(), close.begin(), close.end());
  return out;
}

// --- CoreNetwork -------------------------------------------------------------

bool CoreNetwork::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }

void CoreNetwork::setAllowInvalidCertificates(bool allow) { gAllowInvalidCertificates = allow; }
bool CoreNetwork::allowInvalidCertificates() { return gAllowInvalidCertificates; }

std::string CoreNetwork::escapeQueryValue(const std::string& value) { return os::net::percentEncode(value); }

// Without a non-empty dictionary the path comes back unchanged. Otherwise pairs follow in the
// dictionary's order: /a?x=1 with b set to "c d" gives /a?x=1&b=c%20d.
std::string CoreNetwork::buildURL(const std::string& path, const os::Value& getParam) {
  if (!getParam.isDictionary() || getParam.dict().empty()) return path;
  std::string url;
  url.reserve(1024);
  url = path;
  bool hasQuery = path.find('?') != std::string::npos;
  for (auto& [k, v] : getParam.dict()) {
    url += hasQuery ? "&" : "?";
    // After the first pair the address surely has a query, so later pairs are joined with an
    // ampersand.
    hasQuery = true;
    url += k.description() + "=" + escapeQueryValue(v.description());
  }
  return url;
}

// Returns null without calling the callback when the record is null or the address is empty. An
// unsupported post type also returns null, but reports an error through the callback first.
os::net::OperationQueueRef CoreNetwork::requestWithNetParam(const std::shared_ptr<KRNetRequest>& req) {
  if (!req) return nullptr;
  std::string url = buildURL(req->path.str(), req->getParam);
  if (url.empty()) return nullptr;

  KRRequestManager manager;
  manager.request.url = url;
  manager.operationQueue = std::make_shared<os::net::OperationQueue>();
  // Nil parameters alone make a GET, whatever postType says. An empty dictionary is not nil and
  // still makes a POST.
  if (req->postParam.isNil()) {
    manager.request.method = "GET";
  } else if (req->postType == 1) {
    auto form = std::make_shared<KRMultipartFormData>();
    for (auto& [k, v] : req->postParam.dict()) appendFormValue(*form, k.description(), v);
    manager.request.method = "POST";
    // Header and body must come from the same form object, because the server splits the body by
    // the boundary named in the header.
    manager.request.setValue_forHTTPHeaderField(form->contentType(), "Content-Type");
    manager.request.setHTTPBody(form->body());
  } else if (req->postType == 2) {
    manager.request.method = "POST";
    manager.request.setValue_forHTTPHeaderField("application/json", "Content-Type");
    manager.request.setHTTPBody(os::json::write(req->postParam).text);
  } else {
    // Refused on the calling thread, before anything is configured.
    if (req->responeBlock) req->responeBlock(os::Value(), os::makeError("post type not support", -1), req->userParam);
    return nullptr;
  }
  // Configuration.
  manager.completionQueue = req->completionQueue ? req->completionQueue : os::globalQueue();
  for (auto& [k, v] : req->header.dict()) manager.request.setValue_forHTTPHeaderField(v.description(), k.description());
  manager.request.allowInvalidCertificates = allowInvalidCertificates();
  // waitFinished: read while the manager is configured, before the request is
  // queued, so the wait finds an empty queue and returns at once (kept as it is:
  // the request still runs asynchronously).
  if (req->waitFinished) manager.operationQueue->waitUntilAllOperationsAreFinished();
  // The hook runs after the configuration above and before the manager is read below, so its
  // changes to the request or to either queue take effect. It must leave a non-null operation
  // queue, which is used without a check.
  if (req->managerBlock) req->managerBlock(manager);
  // The record keeps only a weak reference. The returned pointer and the pending callbacks keep
  // the queue alive.
  req->operationQueue = manager.operationQueue;

  auto queue = manager.operationQueue;
  auto completion = manager.completionQueue;
  // The callback needs the task in order to finish it, yet is created before the task exists. This
  // shared slot closes the gap and must be filled before the task is resumed.
  auto holder = std::make_shared<os::net::DataTaskRef>();
  // The callbacks hold the description until the request ends.
  auto task = os::net::Session::shared().dataTask(
      manager.request, [req, queue, completion, holder, url](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& resp,
                                                             const os::ErrorRef& error) {
        os::ErrorRef err = error;
        // A transport error takes precedence; the status is examined only when there is none. So
        // 204 counts as success and 404 becomes an error.
        if (!err && resp && (resp->statusCode < 200 || resp->statusCode > 299)) err = statusError(resp->statusCode, url, data);
        os::Value reply = err ? os::Value() : os::Value(data);
        os::dispatchAsync(completion, [req, queue, holder, reply, err] {
          if (req->responeBlock) req->responeBlock(reply, err, req->userParam);
          // Finishing comes after the callback, so the task stays in the operation queue until the
          // callback has returned.
          queue->finish(*holder);
        });
      });
  *holder = task;
  // Queued before it is started, so that a quick reply cannot finish a task the queue does not
  // hold yet.
  queue->addTask(task);
  task->resume();
  return queue;
}

// Leaves header, completion queue and manager hook unset, so the callback runs on the global
// queue. Callers needing any of these must fill a record themselves.
os::net::OperationQueueRef CoreNetwork::request_getParam_postParam_postType_userParam_block(
    const os::Value& path, const os::Value& getParam, const os::Value& postParam, std::uint64_t postType,
    const os::Value& userParam, KRNetRequest::ResponseBlock block) {
  auto req = std::make_shared<KRNetRequest>();
  req->path = path;
  req->getParam = getParam;
  req->postParam = postParam;
  req->postType = postType;
  req->userParam = userParam;
  req->responeBlock = std::move(block);
  return requestWithNetParam(req);
}

// Wraps the caller's block in one that parses the reply. Parsing therefore happens on the
// completion queue, not on the calling thread, and the user parameter passed on is nil.
os::net::OperationQueueRef CoreNetwork::requestForJson_getParam_postParam_postType_block(
    const os::Value& path, const os::Value& getParam, const os::Value& postParam, std::uint64_t postType,
    KRNetRequest::ResponseBlock block) {
  return request_getParam_postParam_postType_userParam_block(
      path, getParam, postParam, postType, os::Value(),
      [block = std::move(block)](const os::Value& reply, const os::ErrorRef& error, const os::Value&) {
        if (!block) return;
        // Must precede the parsing: on an error the reply is nil and holds no bytes to read.
        if (error) return block(os::Value(), error, os::Value());
        auto parsed = os::json::parse(std::string(reply.data().begin(), reply.data().end()));
        block(parsed.ok() ? parsed.value : os::Value(), nullptr, os::Value());
      });
}
