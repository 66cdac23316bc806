// Unsent purchase receipts: written by the wallet, resent at launch, deleted once
// the server has answered their resend (a refused one would otherwise go again at
// every launch), kept when no answer came (no reply, a gateway's error page).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/shell/ShellFixture.h"
#include "me/PXMyJewelController.h"
#include "os/core/PropertyList.h"

using px::test::ShellTest;

namespace {

// The cases judge the app by two things: which files remain in receiptFolderPath() and which
// "mobileApplepayback" calls the devserver recorded. Those that save receipts sign in first,
// because a saved file carries the session's uid and loginKey.
class ReceiptResendTest : public ShellTest {};

}  // namespace

TEST_F(ReceiptResendTest, SavedReceiptHoldsTheUserAndIsReadableByTheOwnerOnly) {
  // The login has to be stored before readFromSandBox() loads it into the user info manager; the
  // uid and loginKey expected in the file below are these demo values.
  storeDemoLogin();
  BaseUserSession::newSession();
  PXUserInfoManager::instance()->readFromSandBox();
  auto jewel = std::make_shared<PXMyJewelController>();
  std::string path = jewel->saveReceipt("receipt-text");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).parent_path().string(), PXAppDelegate::receiptFolderPath());
  EXPECT_EQ(std::filesystem::path(path).extension(), ".plist");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: 0600 is read and
  // write for the owner, nothing for group or others. The file holds a login key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto saved = os::plist::readFile(path).value.dict();
  EXPECT_EQ(saved.get("transactionReceipt").str(), "receipt-text");
  EXPECT_EQ(saved.get("uid").str(), devserver::world::kDemoUid);
  EXPECT_EQ(saved.get("loginKey").str(), devserver::world::kDemoLoginKey);
  // Two receipts never share a file.
  EXPECT_NE(jewel->saveReceipt("receipt-text"), path);
}

TEST_F(ReceiptResendTest, AnsweredReceiptsAreDeletedAndUnansweredOnesStayForTheNextLaunch) {
  storeDemoLogin();
  BaseUserSession::newSession();
  PXUserInfoManager::instance()->readFromSandBox();
  auto jewel = std::make_shared<PXMyJewelController>();
  std::string confirmed = jewel->saveReceipt("R-confirmed");
  std::string refused = jewel->saveReceipt("R-refused");
  std::string serverPage = jewel->saveReceipt("R-server-page");
  std::string failed = jewel->saveReceipt("R-server-error");
  // A file in the same folder that is no .plist: the resend must neither post it nor delete it.
  std::string other = PXAppDelegate::receiptFolderPath() + "/notes.txt";
  std::ofstream(other) << "not a receipt";
  relaunch();

  // Installed before launch(), which sets off the resend. The wrapped handler is dropped, so all
  // four replies are chosen here by receipt text; "R-confirmed" falls through to the last one.
  server().wrapHandler("mobileApplepayback", [](devserver::CommandHandler) -> devserver::CommandHandler {
    return [](const devserver::CallRecord& call) {
      std::string receipt = call.params.dict().get("transactionReceipt").str();
      if (receipt == "R-refused") return devserver::Reply::json(os::Dictionary{{"state", false}, {"msg", "该订单已处理"}});
      if (receipt == "R-server-page") return devserver::Reply::html(502, "<html><h1>502 Bad Gateway</h1></html>");
      if (receipt == "R-server-error") return devserver::Reply::empty(500);
      return devserver::Reply::json(os::Dictionary{{"state", true}});
    };
  });
  launch();
  // This counts calls that reached the server; settle() then lets the app act on the replies
  // before the files are checked.
  ASSERT_TRUE(server().waitForCalls(4, 30, "mobileApplepayback"));
  settle();

  // The server's answer settles a receipt, whatever its "state".
  EXPECT_FALSE(std::filesystem::exists(confirmed));
  EXPECT_FALSE(std::filesystem::exists(refused));
  // No answer (a gateway's page, an empty body): kept for the next launch.
  EXPECT_TRUE(std::filesystem::exists(serverPage));
  EXPECT_TRUE(std::filesystem::exists(failed));
  EXPECT_TRUE(std::filesystem::exists(other));
  auto calls = server().calls("mobileApplepayback");
  // Exactly four: notes.txt was not posted, and the 502 and 500 replies brought no second try
  // within this launch.
  ASSERT_EQ(calls.size(), 4u);
  for (auto& call : calls) {
    EXPECT_EQ(call.path, "/mobileApplepayback.do");
    auto p = call.params.dict();
    EXPECT_EQ(p.get("uid").str(), devserver::world::kDemoUid);
    EXPECT_EQ(p.get("loginKey").str(), devserver::world::kDemoLoginKey);
    EXPECT_EQ(p.get("channel").str(), "App Store4");
    EXPECT_FALSE(p.get("imei").str().empty());
  }
}

TEST_F(ReceiptResendTest, MissingFolderIsCreatedAndNothingIsSent) {
  // Without this precondition, finding the folder after launch() would not show that the launch
  // created it.
  ASSERT_FALSE(std::filesystem::exists(PXAppDelegate::receiptFolderPath()));
  launch();
  EXPECT_TRUE(std::filesystem::is_directory(PXAppDelegate::receiptFolderPath()));
  settle();
  EXPECT_TRUE(server().calls("mobileApplepayback").empty());
}
