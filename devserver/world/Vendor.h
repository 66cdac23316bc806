#pragma once
// The vendor sign-in of the sample world: the devserver plays the WeChat service for
// the world's sample WeChat accounts, so a vendor sign-in and the binding of a WeChat
// account run end to end against it.
//
//   GET /connect/oauth2/authorize?appid=A&state=S[&openid=O]
//        the user's consent in the vendor's application: answers, as plain text, the
//        address the vendor's application opens the app with
//        ("A://oauth?code=C&state=S&errCode=0"), for the sample account O (default
//        kSampleWeChatOpenId); an unknown account answers errCode -4 (refused)
//   GET /sns/oauth2/access_token?appid=A&secret=K&code=C&grant_type=authorization_code
//        the code exchange: {"access_token", "expires_in", "refresh_token", "openid",
//        "scope", "unionid"} for a code issued to A and not used yet; otherwise
//        {"errcode": 40029, "errmsg": "invalid code"}
//   "score.boundWechat"
//        binds the WeChat account ("openId", "unionId") to the signed-in caller: its
//        next WeChat sign-in finds that user; "result" "绑定成功". Refused when the
//        account is bound to someone else.

namespace devserver {
class DevServer;
}

namespace devserver::world {

// The sample WeChat account signed in by default: bound to the user 10002.
inline constexpr const char* kSampleWeChatOpenId = "wx-openid-10002";
// A sample WeChat account that belongs to nobody yet (a first sign-in asks for a name,
// and a binding takes it).
inline constexpr const char* kSampleFreeWeChatOpenId = "wx-openid-free";

void installVendor(DevServer& server);

}  // namespace devserver::world
