/*
 * Runs links through the PXAppUtils bridge against a screen that records its calls, and checks
 * which scripts are injected into a web view. A link passes only if the list of recorded calls
 * matches exactly, so an unexpected call fails as surely as a lost one.
 */
#include <gtest/gtest.h>

#include "app/utils/PXAppUtils.h"
#include "os/core/Object.h"
#include "os/services/WebView.h"

namespace {

// A screen with the bridge's operation and others a page must not reach.
class BridgeScreen : public os::Object {
  OS_CLASS(BridgeScreen, os::Object)
 public:
  std::vector<std::string> calls;
};

}  // namespace

OS_REGISTER(BridgeScreen) {
  c.method("saveImage", 1, [](BridgeScreen& s, const os::Args& a) {
    // Nil is written as "nil" so that a call without an argument can be told from one with an
    // empty string.
    s.calls.push_back("saveImage(" + (a.at(0).isNil() ? std::string("nil") : a.at(0).str()) + ")");
    return os::Value();
  });
  c.method("webViewDidClose", 0, [](BridgeScreen& s, const os::Args&) {
    s.calls.push_back("webViewDidClose");
    return os::Value();
  });
  c.method("evil", 1, [](BridgeScreen& s, const os::Args&) {
    s.calls.push_back("evil");
    return os::Value();
  });
  // Begins with the offered name and takes two arguments, so saveImage_to_*a$b would find a
  // fitting method if registration alone decided what a page may run.
  c.method("saveImage_to", 2, [](BridgeScreen& s, const os::Args&) {
    s.calls.push_back("saveImage_to");
    return os::Value();
  });
}

TEST(BridgeTest, OnlyTheOfferedOperationRunsAndItsArgumentsStayAsWritten) {
  const struct {
    const char* link;
    std::vector<std::string> calls;
  } cases[] = {
      {"jscallbackoc://saveImage_*http://img.example/qr%20code.png", {"saveImage(http://img.example/qr%20code.png)"}},
      // Two "*": the operation runs without arguments.
      {"jscallbackoc://saveImage_*a*b", {"saveImage(nil)"}},
      {"jscallbackoc://saveImage_", {"saveImage(nil)"}},
      // Extra arguments are not passed.
      {"jscallbackoc://saveImage_*a$b", {"saveImage(a)"}},
      // Names the screen has but does not offer pages, and names it lacks.
      {"jscallbackoc://evil_*x", {}},
      {"jscallbackoc://webViewDidClose", {}},
      {"jscallbackoc://saveImage_to_*a$b", {}},
      {"jscallbackoc://dealloc", {}},
      {"jscallbackoc://", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // A new screen for each link keeps the calls of earlier cases out of the comparison.
    auto screen = std::make_shared<BridgeScreen>();
    PXAppUtils::performJSMethodWithURL_protocolName_performViewController(c.link, "jscallbackoc://", screen);
    EXPECT_EQ(screen->calls, c.calls);
  }
}

TEST(BridgeTest, InjectedScriptsComeInOrder) {
  auto web = std::make_shared<os::services::WebView>();
  PXAppUtils::injectJS(*web);
  const auto& s = web->evaluatedScripts();
  // Fatal on failure, since s[0] to s[3] are read below.
  ASSERT_EQ(s.size(), 4u);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(s[0].rfind("function getImages(){", 0), 0u);
  EXPECT_NE(s[0].find("objs[2].onclick"), std::string::npos);
  EXPECT_NE(s[0].find("jscallbackoc://saveImage_*http://"), std::string::npos);
  EXPECT_NE(s[0].find("/mobile/contact/erweima.png"), std::string::npos);
  // This call relies on the function defined by s[0], hence the check on order.
  EXPECT_EQ(s[1], "getImages()");
  EXPECT_EQ(s[2], "document.documentElement.style.webkitUserSelect='none';");
  EXPECT_EQ(s[3], "document.documentElement.style.webkitTouchCallout='none';");
}
