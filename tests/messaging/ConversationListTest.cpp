// The conversation list on the real message database (and the devserver for the
// legacy split and the ban check).
#include "tests/messaging/ChatFixture.h"

#include "app/net/Api.h"
#include "app/utils/PXAppUtils.h"
#include "framework/screen/SysPrefences.h"
#include "os/core/Text.h"
#include "os/ui/Render.h"

namespace conversation_list_test {

using namespace px::test;

class ConversationListTest : public ChatTest {
 protected:
  // A stored conversation with one message from the partner.
  void addConversation(const std::string& uid, const std::string& name, bool followed, std::int64_t unread,
                       const std::string& body = "hello") {
    auto row = std::make_shared<PXMessageListModel>();
    row->uid = uid;
    row->name = name;
    row->body = body;
    row->time = PXAppUtils::nowDateString();
    row->unreadCount = unread;
    row->level = 20;
    row->gender = 1;
    DatabaseManager::instance()->insertMessageList_isFriend(*row, followed);
    auto m = std::make_shared<PXMessage>();
    m->uid = uid;
    m->tid = "1001";
    m->type = 1;
    m->body = body;
    m->time = row->time;
    m->mobileId = "M" + uid;
    DatabaseManager::instance()->insertMessage(*m);
  }
  // The world's follow of a partner (as the accounts screens would make it).
  void follow(const std::string& uid) {
    auto accounts = devserver::world::accountsOf(*server);
    ASSERT_TRUE(accounts);
    if (!accounts->user(uid)) accounts->addUser(devserver::world::SampleAccount(uid).named("用户" + uid));
    auto r = api::postSync("mobile.relationsHandle", os::Dictionary{{"uid", "1001"}, {"tid", uid}, {"type", 1}});
    ASSERT_TRUE(r.ok());
  }
  std::vector<std::string> uids(const std::vector<std::shared_ptr<PXMessageListModel>>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r->uid.description());
    return out;
  }
  std::shared_ptr<PXMessageListCell> cellAt(std::size_t row) {
    return std::dynamic_pointer_cast<PXMessageListCell>(messages->tableView_cellForRowAtIndexPath(
        *messages->tableView(), os::ui::IndexPath::forRow(row, 0)));
  }
};

TEST_F(ConversationListTest, TabsFromTheStoreWithTheSystemAccountFirstAndRedDots) {
  addConversation("2001", "甲", true, 0);
  addConversation(DatabaseManager::kSystemUid, "系统通知", true, 2);
  addConversation("3001", "乙", false, 1);
  addConversation("3002", "丙", false, 0);
  server->setReply("mobile.getRelations",
                   devserver::Reply::json(os::Dictionary{{"state", true}, {"uids", os::Array{2001}}}));
  openList();
  EXPECT_EQ(messages->title(), "消息");
  // "忽略未读" in the framework's system font of 16, scaled as every such title is.
  auto ignore = messages->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(ignore);
  EXPECT_EQ(ignore->title(), "忽略未读");
  auto attributes = ignore->titleTextAttributesForState(os::ui::ControlStateNormal);
  ASSERT_TRUE(attributes && attributes->font);
  EXPECT_EQ(attributes->font->pointSize(), KRUIFont::kr_systemFontOfSize(16).pointSize());
  EXPECT_NE(attributes->font->pointSize(), 16) << "the stand-in's system is version 10: titles are scaled";
  ASSERT_EQ(uids(messages->friendMessageArray()), (std::vector<std::string>{"10000", "2001"}));
  EXPECT_EQ(messages->noAttentionMessageArray().size(), 2u);
  ASSERT_TRUE(messages->sectionView);
  EXPECT_FALSE(messages->sectionView->FriendBedgeImageView->isHidden());
  EXPECT_FALSE(messages->sectionView->noAttentionBedgeImageView->isHidden());
  EXPECT_EQ(messages->tableView_numberOfRowsInSection(*messages->tableView(), 0), 2u);
  EXPECT_EQ(messages->tableView_heightForRowAtIndexPath(*messages->tableView(), os::ui::IndexPath::forRow(0, 0)), 68);

  // The system row: plain name, no level icon.
  auto system = cellAt(0);
  EXPECT_EQ(system->textLabel()->text(), "系统通知");
  EXPECT_FALSE(system->levelIcon->image());

  // "未关注": switching re-reads the tab.
  messages->sectionView->setSelectedSection(1);
  EXPECT_EQ(messages->listType, 1);
  EXPECT_EQ(messages->tableView_numberOfRowsInSection(*messages->tableView(), 0), 2u);

  // Ignore unread: every count 0 in the store, the dots go; then again: nothing unread.
  NotificationLog log;
  messages->ingoreUnreadMessage();
  loop.runUntilIdle();
  EXPECT_EQ(DatabaseManager::instance()->queryUnreadMessageCount(), 0);
  EXPECT_TRUE(messages->sectionView->FriendBedgeImageView->isHidden());
  EXPECT_TRUE(messages->sectionView->noAttentionBedgeImageView->isHidden());
  EXPECT_FALSE(toasted("没有未读消息"));
  messages->ingoreUnreadMessage();
  EXPECT_TRUE(toasted("没有未读消息"));
  EXPECT_EQ(log.objects(PXXMPPManager::kNotificationMessageUnreadCountChange).size(), 2u);

  // The screen as drawn (kept as a test artifact), checked by a few pixels: the grey
  // page under an empty-free list, and white rows.
  messages->sectionView->setSelectedSection(0);
  window->layoutIfNeeded();
  loop.advance(1);
  ASSERT_TRUE(os::ui::writeViewPNG(*window, ::testing::TempDir() + "px_conversation_list.png", 1));
  auto shot = os::ui::renderView(*window, 1);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelAt(300, 64 + 68 + 30), os::gfx::Color::white()) << "the second row's background";
}

TEST_F(ConversationListTest, BadgesAndNameCuts) {
  struct Badge {
    std::int64_t unread;
    bool hidden;
    std::string text;
    double width;
  };
  for (const Badge& b : std::vector<Badge>{{0, true, "", 0}, {9, false, "9", 14}, {10, false, "10", 20},
                                           {98, false, "98", 20}, {99, false, "99+", 24}, {1000, false, "99+", 24}}) {
    auto cell = std::make_shared<PXMessageListCell>();
    cell->initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle::Subtitle, PXMessageListCell::kReuseIdentifier);
    auto row = std::make_shared<PXMessageListModel>();
    row->uid = "2001";
    row->name = "甲";
    row->unreadCount = b.unread;
    cell->setModel(row);
    EXPECT_EQ(cell->bedgeView->isHidden(), b.hidden) << b.unread;
    if (b.hidden) continue;
    EXPECT_EQ(cell->bedgeView->titleForState(os::ui::ControlStateNormal).value_or(""), b.text) << b.unread;
    EXPECT_EQ(cell->bedgeView->bounds().width(), b.width) << b.unread;
  }
  struct Cut {
    std::string name, shown;
  };
  for (const Cut& c : std::vector<Cut>{{"一二三四五六七八九十", "一二三四五六七八九十"},
                                       {"一二三四五六七八九十一", "一二三四五六七八九十..."},
                                       {"", " "},
                                       // The tenth unit opens a pair: the cut moves before it.
                                       {"abcdefghi😀xyz", "abcdefghi..."},
                                       {"abcdefgh😀xyz", "abcdefgh😀..."}}) {
    std::string shown = c.name.empty() ? std::string(" ") : PXMessageListCell::shortName(c.name);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_TRUE(os::text::isValidUtf8(shown));
  }
}

TEST_F(ConversationListTest, TapOpensTheChatDeleteRemovesAndRelationMovesRows) {
  addConversation("2001", "甲", true, 3);
  addConversation("3001", "乙", false, 0);
  follow("2001");
  openList();
  auto db = DatabaseManager::instance();

  // Tap: read in the store, the chat pushed for the partner after the ban check asked.
  messages->tableView_didSelectRowAtIndexPath(*messages->tableView(), os::ui::IndexPath::forRow(0, 0));
  EXPECT_EQ(db->queryUnreadMessageCount(), 0);
  auto chat = std::dynamic_pointer_cast<PXChatController>(nav->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->toUserInfo()->uid.str(), "2001");
  EXPECT_FALSE(chat->isSystemMessage);
  EXPECT_TRUE(server->waitForCalls(1, 30, "user.info"));
  nav->popViewControllerAnimated(false);
  loop.runUntilIdle();

  // A relation notification moves the partner's row to the other tab (in the store too).
  os::NotificationCenter::defaultCenter().postNotificationName(
      PXMessageController::kNotificationRelationChange,
      os::Dictionary{{PXMessageController::kRelationChangeKey, 1}, {PXMessageController::kRelationChangeWithUidKey, "3001"}});
  EXPECT_TRUE(messages->isFriend);
  auto followed = uids(messages->friendMessageArray());
  std::sort(followed.begin(), followed.end());
  EXPECT_EQ(followed, (std::vector<std::string>{"2001", "3001"}));
  EXPECT_TRUE(messages->noAttentionMessageArray().empty());
  EXPECT_EQ(uids(db->queryMesssageList(true)).size(), 2u);

  // Delete: a swipe to the left over the row offers "删除"; its tap takes the row and
  // the partner's messages out of the store. The replies the chat and the list asked
  // for have landed first: one landing later redraws the list under the finger.
  settle();
  NotificationLog log;
  std::size_t index = uids(messages->friendMessageArray())[0] == "2001" ? 0 : 1;
  auto table = messages->tableView();
  auto row = table->cellForRowAtIndexPath(os::ui::IndexPath::forRow(index, 0));
  ASSERT_TRUE(row);
  os::Rect r = row->convertRect_toView(row->bounds(), nullptr);
  double y = r.minY() + r.height() / 2;
  window->drag({r.maxX() - 75, y}, {r.maxX() - 255, y});
  ASSERT_TRUE(loop.runUntil(
      [&] { return table->indexPathShowingDeleteConfirmation() == os::ui::IndexPath::forRow(index, 0); }, 30))
      << "no delete button on row " << index << "; over the window: " << ::testing::PrintToString(toasts())
      << ::testing::PrintToString(alertTexts());
  auto confirm = row->deleteConfirmationView();
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->actionButton()->currentTitle(), "删除");
  os::Rect b = confirm->convertRect_toView(confirm->bounds(), nullptr);
  window->tap({b.minX() + b.width() / 2, b.minY() + b.height() / 2});
  loop.runUntilIdle();
  EXPECT_EQ(log.objects(PXXMPPManager::kNotificationMessageUnreadCountChange).size(), 1u);
  EXPECT_TRUE(db->queryMesssageByUid_Limit_offset("2001", 20, 0).empty());
  EXPECT_EQ(uids(db->queryMesssageList(true)), (std::vector<std::string>{"3001"}));
}

TEST_F(ConversationListTest, OwnSendsGoBelowTheSystemRowAndTheSystemChatHasNoBanCheck) {
  addConversation(DatabaseManager::kSystemUid, "系统通知", true, 0);
  openList();
  messages->isFriend = true;
  auto sent = std::make_shared<PXMessage>();
  sent->uid = "1001";
  sent->type = 1;
  auto row = std::make_shared<PXMessageListModel>();
  row->uid = "2001";
  row->name = "甲";
  row->body = "hi";
  messages->selfSendMessage_messageList_isFriend(sent, row, false);
  EXPECT_EQ(uids(messages->friendMessageArray()), (std::vector<std::string>{"10000", "2001"}));
  EXPECT_EQ(uids(DatabaseManager::instance()->queryMesssageList(true)), (std::vector<std::string>{"10000", "2001"}));

  messages->tableView_didSelectRowAtIndexPath(*messages->tableView(), os::ui::IndexPath::forRow(0, 0));
  auto chat = std::dynamic_pointer_cast<PXChatController>(nav->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_TRUE(chat->isSystemMessage);
  loop.runUntilIdle();
  EXPECT_TRUE(chat->sendBar->isHidden()) << "the system account gets no input bar";
  EXPECT_TRUE(server->calls("user.info").empty());
}

// The split at creation: rows of the followed table whose partner the server no
// longer lists as followed move to "未关注".
TEST_F(ConversationListTest, LegacySplitAsksTheServer) {
  addConversation("2001", "甲", true, 0);
  addConversation("2002", "乙", true, 0);
  xmpp = connect();
  follow("2001");  // and not 2002
  // The split runs for versions above 1.2.1 only: the shipped version is one.
  ASSERT_GT(PXAppUtils::appVersion(), 121);
  messages = PXMessageController::create();
  ASSERT_TRUE(loop.runUntil([&] { return messages->friendMessageArray().size() == 1; }, 10));
  auto call = server->lastCall("mobile.getRelations");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->params.dict().get("type").toInt(), 4);
  EXPECT_EQ(uids(messages->friendMessageArray()), (std::vector<std::string>{"2001"}));
  EXPECT_EQ(uids(messages->noAttentionMessageArray()), (std::vector<std::string>{"2002"}));
}

}  // namespace conversation_list_test
