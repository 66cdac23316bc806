#pragma once
// The small sample world the stand-in answers from when a test has scripted nothing:
// one demo user who can pass the login check, upload tokens, receipts. Later features
// add their commands here.

namespace devserver::world {

inline constexpr const char* kDemoUid = "10001";
inline constexpr const char* kDemoLoginKey = "demo-login-key-10001";
inline constexpr const char* kDemoNickName = "演示用户";
inline constexpr const char* kDemoPhone = "13800000000";
// The command the storage endpoint forwards the "x:" parameters to once a file has
// arrived; its answer is the upload's reply.
inline constexpr const char* kUploadCallbackCommand = "upload.callback";

}  // namespace devserver::world
