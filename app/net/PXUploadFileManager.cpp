/*
 * Runs an upload as two blocking requests in a row on a serial queue: one for the token, one that
 * posts the form. The token reply supplies the object key and part of the custom parameters, so
 * the second request cannot start without it. Each way out of the work goes through finishOnMain,
 * which takes the callbacks out under the mutex and calls one of them on the main thread. Progress
 * takes its own hop to the main thread and reads its callback afresh for each report.
 */
#include "app/net/PXUploadFileManager.h"

#include <zlib.h>

#include "app/net/Api.h"
#include "app/net/APIServer.h"
#include "app/net/PXJSONUtils.h"
#include "app/net/QiNiuTokenModel.h"
#include "app/session/PXUserInfoManager.h"
#include "framework/net/CoreNetwork.h"
#include "framework/thread/KRRunner.h"
#include "os/runloop/ThreadCheck.h"

OS_REGISTER(PXUploadFileManager) {}

namespace {

// The object-storage upload client: a form upload of the bytes with the token, the
// object key, the custom parameters and a CRC-32 of the bytes for the service to
// check. Progress is reported as the body goes out (0 to 1, on the transfer thread).
os::Value storageUpload(const os::Bytes& data, const std::string& key, const std::string& token, const os::Dictionary& params,
                        const std::function<void(double)>& progress) {
  KRMultipartFormData form;
  auto field = [&](const std::string& name, const std::string& value) {
    form.appendPartWithFormData_name(os::Bytes(value.begin(), value.end()), name);
  };
  field("token", token);
  field("key", key);
  for (auto& [k, v] : params) field(k.description(), v.description());
  // The checksum covers the same bytes that are sent as the file part, starting from zlib's
  // initial value 0.
  field("crc32", std::to_string(crc32(0L, data.data(), static_cast<uInt>(data.size()))));
  form.appendPartWithFileData_name_fileName_mimeType(data, "file", key, "application/octet-stream");

  os::net::URLRequest req(PXUploadURL());
  req.method = "POST";
  req.setValue_forHTTPHeaderField(form.contentType(), "Content-Type");
  req.setHTTPBody(form.body());
  req.uploadProgress = [progress](std::int64_t sent, std::int64_t total) {
    // A total of zero or less gives no report, which also avoids dividing by zero; 50 of 200 bytes
    // reports 0.25.
    if (progress && total > 0) progress(static_cast<double>(sent) / static_cast<double>(total));
  };
  os::net::TaskResult r = os::net::Session::shared().sendSynchronous(std::move(req));
  // A transport error and an empty body both become nil. The HTTP status is not looked at, so the
  // outcome rests on the body's "state".
  if (r.error || r.data.empty()) return {};
  return PXJSONUtils::JsonDataToObject(r.data);  // the API server's answer, or nil
}

}  // namespace

void PXUploadFileManager::setCompletionBlock(CompletionBlock b) {
  std::lock_guard<std::mutex> lock(mutex_);
  completionBlock_ = std::move(b);
}
void PXUploadFileManager::setFailedBlock(FailedBlock b) {
  std::lock_guard<std::mutex> lock(mutex_);
  failedBlock_ = std::move(b);
}
void PXUploadFileManager::setProgressBlock(ProgressBlock b) {
  std::lock_guard<std::mutex> lock(mutex_);
  progressBlock_ = std::move(b);
}

os::Dictionary PXUploadFileManager::customParameters(const std::string& type, const std::string& uid, const std::string& loginKey,
                                                     const std::string& fileName, const std::string& token, const std::string& key,
                                                     const os::Value& userInfo) {
  os::Dictionary p;
  p.set("x:uid", uid);
  p.set("x:loginKey", loginKey);
  p.set("x:fileName", fileName);
  p.set("x:type", type);
  p.set("x:token", token);
  p.set("x:key", key);
  // Only this type reads userInfo; for the others its content has no effect on the parameters.
  if (type == "102") {
    os::Dictionary info = userInfo.dict();
    p.set("x:mid", info.get("mobileId"));
    p.set("x:toUid", info.get("tid"));
  }
  return p;
}

void PXUploadFileManager::UploadFileType_andData_andUserInfo_progress_completion_failed(const std::string& type, const os::Bytes& data,
                                                                                       const os::Value& userInfo, ProgressBlock progress,
                                                                                       CompletionBlock completion, FailedBlock failed) {
  // The callbacks are stored before the work is queued, so even an upload that fails at once finds
  // them.
  setProgressBlock(std::move(progress));
  setCompletionBlock(std::move(completion));
  setFailedBlock(std::move(failed));
  queue_ = os::SerialQueue::create("");
  auto self = this->self<PXUploadFileManager>();
  // The bytes and the user info are captured by value, because the caller's references may be gone
  // when the queue runs. The captured self keeps the manager alive meanwhile.
  queue_->async([self, type, data, userInfo] { self->run(type, data, userInfo); });
}

void PXUploadFileManager::run(const std::string& type, const os::Bytes& data, const os::Value& userInfo) {
  os::assertOnQueue(*queue_);  // the token is asked synchronously: never on the main thread
  auto user = PXUserInfoManager::instance();
  // Without a user manager the request still goes out, with an empty uid and login key.
  std::string uid = user ? user->uid() : std::string();
  std::string loginKey = user ? user->loginKey : std::string();
  api::Reply reply = api::postSync("qiniu.getToken", os::Dictionary{{"uid", uid}, {"type", type}}, 20);
  // Only a missing route comes with an error; any other failure has none to show.
  if (reply.error) return finishOnMain(false, {}, reply.error);
  if (!reply.state) return finishOnMain(false, {}, nullptr);

  auto token = QiNiuTokenModel::tokenModelWithDict(reply.dict);
  os::Dictionary params = customParameters(type, uid, loginKey, token->fileName, token->uptoken, token->key, userInfo);
  auto self = this->self<PXUploadFileManager>();
  // The object key is plain concatenation: key "a/" and file name "b.png" give "a/b.png". The same
  // two parts also travel separately as "x:key" and "x:fileName".
  os::Value answer = storageUpload(data, token->key + token->fileName, token->uptoken, params, [self](double p) {
    KRRunBlockOnMainThread([self, p] {
      ProgressBlock progress;
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Copied under the lock and called after it is released: the mutex is not recursive, so a
        // callback that set a new block would otherwise lock it twice.
        progress = self->progressBlock_;
      }
      if (progress) progress(p);  // a report after the end finds no callback
    });
  });
  // The upload counts as done only when the answer's "state" is true; otherwise the failure
  // callback gets a null error.
  if (answer.dict().get("state").toBool()) finishOnMain(true, answer.dict(), nullptr);
  else finishOnMain(false, {}, nullptr);
}

void PXUploadFileManager::finishOnMain(bool success, const os::Dictionary& reply, const os::ErrorRef& error) {
  auto self = this->self<PXUploadFileManager>();
  KRRunBlockOnMainThread([self, success, reply, error] {
    CompletionBlock completion;
    FailedBlock failed;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // Taking both callbacks out in one locked step makes a second finish find nothing to call.
      completion = std::move(self->completionBlock_);
      failed = std::move(self->failedBlock_);
      // A moved-from std::function has an unspecified value, so the members are emptied
      // explicitly.
      self->completionBlock_ = nullptr;
      self->failedBlock_ = nullptr;
      self->progressBlock_ = nullptr;
    }
    if (success) {
      if (completion) completion(reply);
    } else if (failed) {
      failed(error);
    }
  });
}
