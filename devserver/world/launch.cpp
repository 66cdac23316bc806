// What the app asks while it launches: the review switch, the version check, and the
// check of a stored session.
#include "devserver/DevServer.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

void installLaunch(DevServer& server) {
  server.setHandler("mobile.isIosAudit", [](const CallRecord&) { return Reply::json(ok({{"isIOSHide", false}})); });
  server.setHandler("mobile.checkVersion", [](const CallRecord&) {
    return Reply::json(ok({{"hasBootimg", false},
                           {"needUpdate", false},
                           {"isBeta", false},
                           {"textConfig", os::Dictionary{{"room_welcome", "欢迎来到直播间，请文明发言"}}}}));
  });
  server.setHandler("mobile.ignoreVersion", [](const CallRecord&) { return Reply::json(ok()); });
  // A stored session stays valid only for the demo user's key. The identity comes from
  // the parameters, or from the common fields when the parameters lack it.
  server.setHandler("user.loginCheck", [](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    std::string uid = p.get("uid").isNil() ? call.common.get("uid").description() : p.get("uid").description();
    std::string key = p.get("loginKey").isNil() ? call.common.get("loginKey").description() : p.get("loginKey").description();
    SampleUser demo = demoUser();
    if (uid != demo.uid || key != demo.loginKey) return Reply::json(refused("登录已失效，请重新登录"));
    return Reply::json(ok({{"user", demo.user()},
                           {"account", demo.account()},
                           {"userValue", demo.userValue()},
                           {"number", demo.phone},
                           {"giftTop", os::Array{}},
                           {"showPet", os::Dictionary{{"result", 0}, {"petNick", ""}}}}));
  });
}

}  // namespace devserver::world
