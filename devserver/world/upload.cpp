// Object storage: the API hands out upload tokens, and the storage endpoint forwards
// the "x:" parameters of a finished upload to the storage callback, whose answer is
// the upload's reply.
#include <cstdio>
#include <random>

#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/accounts.h"

namespace devserver::world {

void installUpload(DevServer& server) {
  // A token only for the signed-in user, for one object under that user's own prefix.
  server.setHandler("qiniu.getToken", [&server](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string uid = signedInCaller(server, call);
    if (uid.empty() || (p.contains("uid") && p.get("uid").plainText() != uid))
      return Reply::json(refused("登录已失效，请重新登录"));
    // The kinds the app uploads, each a picture: 30 a head, 100 a feedback's picture,
    // 102 a chat picture. A head and a chat picture may use the storage's room kept
    // for their kind.
    std::string type = p.get("type").plainText();
    if (type != "30" && type != "100" && type != "102") return Reply::json(refused("不支持的类型"));
    std::string prefix = "upload/" + type + "/" + uid + "/";
    UploadRoom room = type == "30" ? UploadRoom::Head : type == "102" ? UploadRoom::ChatPicture : UploadRoom::None;
    std::string token = server.issueUploadToken(uid, prefix, room, /*picture=*/true);
    // A name of its own: the object's address is public, the token is not.
    std::random_device random;
    char name[40];
    std::snprintf(name, sizeof name, "%08x%08x%08x.jpg", random(), random(), random());
    std::string fileName = name;
    return Reply::json(ok({{"uptoken", token}, {"fileName", fileName}, {"key", prefix}, {"bucketName", "pexora-dev"}}));
  });
  // Type 30 (a picture to show at once) gets the stored object's address back. Only
  // the storage calls this (the server refuses the command from anyone else), for an
  // object it has just stored with a user's token.
  server.setHandler(kUploadCallbackCommand, [&server](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    os::Dictionary fields;
    if (p.get("x:type").description() == "30") {
      std::string url = server.baseURL() + "/" + p.get("key").description();
      // A head picture of a signed-in user becomes that user's head, when the user
      // stored it with a token of their own.
      std::string uid = p.get("x:uid").description();
      if (auto accounts = accountsOf(server); accounts && !uid.empty() && p.get("uploader").plainText() == uid)
        accounts->headUploaded(uid, p.get("x:loginKey").description(), url);
      fields.set("url", url);
    }
    return Reply::json(ok(fields));
  });
}

}  // namespace devserver::world
