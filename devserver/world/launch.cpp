// What the app asks while it launches: the review switch and the version check, with
// the boot picture and the update prompt when the world is started with them.
#include "devserver/DevServer.h"
#include "devserver/world/SamplePictures.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

namespace {

constexpr const char* kBootPicturePath = "/launch/boot.png";
constexpr const char* kBootPagePath = "/launch/welcome.html";
constexpr const char* kDownloadPagePath = "/launch/download.html";

std::string bootPicture() {
  // A vertical fade from deep blue to violet, the size of a phone's screen in points.
  const int w = 375, h = 667;
  return samplePng(w, h, [h](int, int y) {
    int t = y * 255 / h;
    return std::array<int, 3>{40 + t / 3, 50, 140 + t / 3};
  });
}

}  // namespace

void installLaunch(DevServer& server, const WorldSettings& settings) {
  server.setHandler("mobile.isIosAudit", [](const CallRecord&) { return Reply::json(ok({{"isIOSHide", false}})); });
  if (settings.bootPicture) {
    server.addStaticFile(kBootPicturePath, bootPicture(), "image/png");
    server.addStaticFile(kBootPagePath,
                         "<html><head><meta charset=\"utf-8\"><title>新人福利</title></head>"
                         "<body><h1>新人福利</h1><p>示例世界的开屏活动页。</p></body></html>",
                         "text/html; charset=utf-8");
  }
  if (settings.updatePrompt)
    server.addStaticFile(kDownloadPagePath,
                         "<html><head><meta charset=\"utf-8\"><title>下载新版本</title></head>"
                         "<body><h1>下载新版本</h1><p>示例世界的新版本下载页。</p></body></html>",
                         "text/html; charset=utf-8");
  const DevServer* raw = &server;
  server.setHandler("mobile.checkVersion", [raw, settings](const CallRecord&) {
    os::Dictionary reply = ok({{"hasBootimg", settings.bootPicture},
                               {"needUpdate", settings.updatePrompt},
                               {"isBeta", false},
                               {"textConfig", os::Dictionary{{"room_welcome", "欢迎来到直播间，请文明发言"}}}});
    std::string base = raw->baseURL();
    if (settings.bootPicture)
      reply.set("bootimgInfo", os::Dictionary{{"bootimgUrl", base + kBootPicturePath},
                                              {"stayTime", 3},
                                              {"type", 2},
                                              {"locationUrl", base + kBootPagePath},
                                              {"locationName", "新人福利"}});
    if (settings.updatePrompt)
      reply.set("versionInfo", os::Dictionary{{"updateName", "发现新版本"},
                                              {"updateInfo", "新版本修复了已知问题，体验更流畅。"},
                                              {"downloadUrl", base + kDownloadPagePath}});
    return Reply::json(reply);
  });
  server.setHandler("mobile.ignoreVersion", [](const CallRecord&) { return Reply::json(ok()); });
  // The check of a stored session is the accounts' (devserver/world/accounts.cpp):
  // it knows every user's current key.
}

}  // namespace devserver::world
