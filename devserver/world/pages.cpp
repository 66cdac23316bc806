// The sample world's web pages: small HTML documents with their styles inline, as the
// app's web view draws them. Their links use the page bridge: "/app/<code>@#<id>"
// opens a screen of the app (1 a live, 2-6 the me area's screens, 7 a home page).
#include <string>

#include "devserver/DevServer.h"
#include "devserver/world/Room.h"
#include "devserver/world/SampleWorld.h"

namespace devserver::world {

namespace {

constexpr const char* kPageStyle =
    "<style>"
    "body{margin:0;font-family:sans-serif;color:#333;background:#f6f6f6}"
    ".top{background:#ff4f70;color:#fff;padding:24px 16px}"
    ".top h1{margin:0;font-size:24px}"
    ".top p{margin:8px 0 0 0;font-size:14px}"
    ".card{background:#fff;margin:12px;padding:12px 16px;border-radius:8px;border:1px solid #eee}"
    ".card h2{font-size:17px;margin:0 0 8px 0;color:#ff4f70}"
    ".card p{font-size:14px;margin:6px 0;line-height:20px}"
    "a.button{display:block;background:#ff4f70;color:#fff;text-decoration:none;text-align:center;"
    "padding:10px;margin:12px;border-radius:20px;font-size:16px}"
    "ol{margin:6px 0;padding-left:20px;font-size:14px}"
    "</style>";

// The newcomer the newcomers' banner presents (小青).
constexpr const char* kNewcomerUid = "10002";

std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>" + kPageStyle +
         "</head><body>" + body + "</body></html>";
}

}  // namespace

void installPages(DevServer& server) {
  const std::string html = "text/html; charset=utf-8";
  // The newcomer's page takes its viewer to the room she is on the air in as the page
  // is opened (her usual live, or one she started from the app); while she is on the
  // air nowhere, to her home page only.
  const DevServer* raw = &server;
  server.setPathHandler("/feeds/page0", [raw, html](const HttpRequest& req) {
    if (req.method != "GET" || req.path != "/feeds/page0") return Reply::empty(404);
    auto room = runningRoomOf(*raw, kNewcomerUid);
    std::string enter =
        room ? "<a class=\"button\" href=\"/app/1@#" + std::to_string(room->live.id) + "\">进入直播间</a>" : "";
    return Reply::text(page("新人主播",
                            "<div class=\"top\"><h1>新人主播</h1><p>本周新开播的主播，快去捧场</p></div>"
                            "<div class=\"card\"><h2>小青</h2><p>上海 · 唱歌跳舞，每晚八点不见不散。</p></div>" +
                                enter + "<a class=\"button\" href=\"/app/7@#" + kNewcomerUid + "\">看看她的主页</a>"),
                       200, html);
  });
  server.addStaticFile(
      "/feeds/page2",
      page("邀请有礼",
           "<div class=\"top\"><h1>邀请有礼</h1><p>邀请好友注册，双方都得钻石</p></div>"
           "<div class=\"card\"><h2>活动规则</h2><ol><li>把你的邀请码发给好友</li>"
           "<li>好友注册时填写邀请码</li><li>奖励在24小时内发放</li></ol></div>"
           "<a class=\"button\" href=\"/app/5@#\">我的奖励</a>"),
      html);
  server.addStaticFile(
      "/mobile/invate/invate_index.jsp",
      page("邀请好友",
           "<div class=\"top\"><h1>邀请好友</h1><p>好友填写你的邀请码，你即可获得钻石奖励</p></div>"
           "<a class=\"button\" href=\"/app/2@#\">去充值</a>"),
      html);
  server.addStaticFile(
      "/liveShare/liveBroadcast.html",
      page("直播分享",
           "<div class=\"top\"><h1>正在直播</h1><p>打开应用，和主播一起互动</p></div>"
           "<a class=\"button\" href=\"/app/1@#1001\">进入直播间</a>"),
      html);
}

}  // namespace devserver::world
