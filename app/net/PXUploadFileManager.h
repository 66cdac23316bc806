#pragma once
// PXUploadFileManager — one picture upload to the object storage: an upload token
// from "qiniu.getToken" (asked synchronously on the upload's own serial queue), then
// a form upload of the bytes under the object key <key><fileName> with the custom
// "x:" parameters, which the storage service forwards to the API server; that
// answer (a JSON object with "state", and "url" for head pictures) is the reply.
//
// Create one per upload and keep no reference: the queued work holds the manager
// until it has finished. Every callback runs on the main thread, and after the first
// completion or failure all three are gone, so at most one of them ends the upload.
//
// Upload types: "30" head picture, "100" feedback, "102" chat picture (the user-info
// dictionary's "mobileId" and "tid" go as "x:mid" and "x:toUid").

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "os/core/Object.h"
#include "os/runloop/Queue.h"

class PXUploadFileManager : public os::Object {
  OS_CLASS(PXUploadFileManager, os::Object)
 public:
  using CompletionBlock = std::function<void(const os::Dictionary& reply)>;
  using FailedBlock = std::function<void(const os::ErrorRef& error)>;  // error may be null
  using ProgressBlock = std::function<void(double progress)>;

  void setCompletionBlock(CompletionBlock b);
  void setFailedBlock(FailedBlock b);
  void setProgressBlock(ProgressBlock b);

  // Stores the callbacks and starts the upload on a new serial queue of its own;
  // returns at once.
  void UploadFileType_andData_andUserInfo_progress_completion_failed(const std::string& type, const os::Bytes& data,
                                                                    const os::Value& userInfo, ProgressBlock progress,
                                                                    CompletionBlock completion, FailedBlock failed);

  // The custom parameters of an upload (six entries, two more for type "102").
  static os::Dictionary customParameters(const std::string& type, const std::string& uid, const std::string& loginKey,
                                         const std::string& fileName, const std::string& token, const std::string& key,
                                         const os::Value& userInfo);

 private:
  void run(const std::string& type, const os::Bytes& data, const os::Value& userInfo);
  void finishOnMain(bool success, const os::Dictionary& reply, const os::ErrorRef& error);

  std::mutex mutex_;  // the callbacks are set on the caller's thread, read on main
  CompletionBlock completionBlock_;
  FailedBlock failedBlock_;
  ProgressBlock progressBlock_;
  std::shared_ptr<os::SerialQueue> queue_;
};
