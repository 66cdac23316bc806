// Object storage: the API hands out upload tokens, and the storage endpoint forwards
// the "x:" parameters of a finished upload to the storage callback, whose answer is
// the upload's reply.
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"

namespace devserver::world {

void installUpload(DevServer& server) {
  server.setHandler("qiniu.getToken", [&server](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string type = p.get("type").description();
    std::string uid = p.get("uid").description();
    std::string token = server.issueUploadToken();
    std::string fileName = token.substr(token.find('-') + 1) + ".jpg";
    return Reply::json(ok({{"uptoken", token},
                           {"fileName", fileName},
                           {"key", "upload/" + (type.empty() ? std::string("0") : type) + "/" + uid + "/"},
                           {"bucketName", "pexora-dev"}}));
  });
  // Type 30 (a picture to show at once) gets the stored object's address back.
  server.setHandler(kUploadCallbackCommand, [&server](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    os::Dictionary fields;
    if (p.get("x:type").description() == "30") {
      std::string url = server.baseURL() + "/" + p.get("key").description();
      // A head picture of a signed-in user becomes that user's head.
      if (auto accounts = accountsOf(server))
        accounts->headUploaded(p.get("x:uid").description(), p.get("x:loginKey").description(), url);
      fields.set("url", url);
    }
    return Reply::json(ok(fields));
  });
}

}  // namespace devserver::world
