#pragma once
// The vendor sign-in of the sample world: the devserver plays the WeChat, QQ and Weibo
// sign-in services for the world's sample vendor accounts, so a vendor sign-in and the
// binding of a WeChat account run end to end against it. The app's stand-ins of the
// vendors' applications ask the consent addresses (os/services/OtherApp.h).
//
// Each consent is the account holder's: the vendor's application asks its password,
// sent as the form body "password=P" of a POST to the consent address. A consent
// without it is refused as the holder's refusal (the vendor's refusal address below);
// a wrong one is answered, as the vendor's page says it, with 403 and the plain text
// "密码错误，请重新输入", so the page stays for another try. Wrong passwords are bounded
// per account and client address (kWrongConsentPasswordsPerAddress below): past the
// bound, 429 "密码错误次数过多，请稍后再试" for that address, the right password
// included, while an address that has typed none still consents with the right one,
// and the holder's own (one she has consented from) keeps its bound.
//
//   POST /connect/oauth2/authorize?appid=A&state=S[&openid=O]
//        the user's consent in the vendor's application: answers, as plain text, the
//        address the vendor's application opens the app with
//        ("A://oauth?code=C&state=S&errCode=0"), for the sample account O (default
//        kSampleWeChatOpenId); an unknown account or no password answers
//        errCode -4 (refused)
//   GET /sns/oauth2/access_token?appid=A&secret=K&code=C&grant_type=authorization_code
//        the code exchange: {"access_token", "expires_in", "refresh_token", "openid",
//        "scope", "unionid"} for a code issued to A, not used yet and not older than
//        five minutes, with A's secret K (WorldSettings::weChatApps); otherwise
//        {"errcode": 40029, "errmsg": "invalid code"}. The unionid is fixed for the
//        account but cannot be made from its openid.
//   POST /oauth2.0/authorize?client_id=A[&scope=S][&openid=O]
//        QQ's consent: "tencentA://auth?ret=0&openid=O&access_token=T&expires_in=N"
//        for the sample QQ account O (default kSampleQQOpenId); another account or no
//        password answers "ret=fail"
//   POST /oauth2/authorize?client_id=K&request_id=N[&uid=U]
//        Weibo's consent to the request N: "wbK://response?type=auth&requestId=N&
//        statusCode=0&uid=U&access_token=T&expires_in=S" for the sample Weibo account
//        U (default kSampleWeiboUid); another account or no password answers
//        statusCode -3
//
// Every code and access token is random. A vendor sign-in ("user.login" with
// "srcType") takes only an access token given here for that same account, before it
// expires ("expires_in"), and uses it up when it signs in (a first sign-in refused
// for its missing name keeps it for the second).
//
//   "score.boundWechat"
//        binds the WeChat account ("openId", with the "unionId" the code exchange
//        gave for it) to the signed-in caller: its next WeChat sign-in finds that
//        user; "result" "绑定成功". The binding uses up an access token of that
//        account (a consent not yet used); without one, or with another unionid,
//        "微信授权失败". Refused when the account is bound to someone else. The
//        binding stands beside the account's own vendor account until a password
//        reset releases it (Accounts::bindVendor).

namespace devserver {
class DevServer;
}

namespace devserver::world {

// The WeChat account of the person at the app, signed in by default: bound to the
// demo user 10001, so a WeChat sign-in finds the demo user and a binding by the demo
// user finds it already there.
inline constexpr const char* kSampleWeChatOpenId = "wx-openid-10001";
// Another sample user's WeChat account: bound to 小青 10002.
inline constexpr const char* kOtherWeChatOpenId = "wx-openid-10002";
// A sample WeChat account that belongs to nobody yet (a first sign-in asks for a name,
// and a binding takes it).
inline constexpr const char* kSampleFreeWeChatOpenId = "wx-openid-free";

// The sample QQ account, bound to 阿杰 10003, and the sample Weibo account, bound to
// 木子 10004.
inline constexpr const char* kSampleQQOpenId = "qq-openid-10003";
inline constexpr const char* kSampleWeiboUid = "5810004";

// The sample vendor accounts' passwords, as their holders type them on the consent
// pages.
inline constexpr const char* kSampleWeChatPassword = "wx10001";      // kSampleWeChatOpenId
inline constexpr const char* kOtherWeChatPassword = "wx10002";       // kOtherWeChatOpenId
inline constexpr const char* kSampleFreeWeChatPassword = "wxfree1";  // kSampleFreeWeChatOpenId
inline constexpr const char* kSampleQQPassword = "qq10003";          // kSampleQQOpenId
inline constexpr const char* kSampleWeiboPassword = "wb10004";       // kSampleWeiboUid

// Wrong passwords one client address may type on an account's consent page in a
// window; once everyone's for the account reach kWrongConsentPasswordsOverall, an
// address that has typed kWrongConsentPasswordsOnceBusy is refused too. An address
// the holder has consented from keeps the bound of one address whatever strangers
// have typed, and her mistypes there make nobody's bound tighter. As a vendor guards
// an account from guessing, without shutting its holder out for a stranger's guesses.
inline constexpr int kWrongConsentPasswordsPerAddress = 5;
inline constexpr int kWrongConsentPasswordsOverall = 10;
inline constexpr int kWrongConsentPasswordsOnceBusy = 2;
inline constexpr double kConsentPasswordWindowSeconds = 3600;

// The password of the vendors' sample account `account` (an openid or a uid), as its
// holder types it on the consent page; "" for another account.
std::string sampleAccountPassword(const std::string& account);

// `newcomer`: the person at the app consents with kSampleFreeWeChatOpenId instead.
void installVendor(DevServer& server, bool newcomer = false);

}  // namespace devserver::world
