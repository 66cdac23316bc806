// The profile editor and its entry screens on the devserver's world: every edit goes
// out as "user.update" and comes back through "user.info"; the panels send only what
// the person changed; the birthday's star sign agrees between the row and the server.

#include <gtest/gtest.h>

#include "accounts/profile/EditPersonalInfoAgeView.h"
#include "accounts/profile/EditPersonalInfoCollectionView.h"
#include "accounts/profile/PXEditNickController.h"
#include "accounts/profile/PXEditPersonalInfoController.h"
#include "accounts/profile/PXEditPersonalnfoCell.h"
#include "accounts/profile/PXEditSignController.h"
#include "app/net/Api.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXMessage.h"
#include "os/runloop/Clock.h"
#include "os/ui/Keyboard.h"
#include "tests/accounts/AccountsFixture.h"

using devserver::Reply;

namespace profile_editor_test {

// Fixture for the editor tests. Each test calls openEditor first, because row, closePanel and
// pickDate all work on the editor it stores in editor_. The usual course is then to open a panel
// or entry screen, change something, close or save it, wait for "user.update", and read the sent
// parameters through updates().
class ProfileEditorTest : public px::test::AccountsTest {
 protected:
  // Signing in here puts the user in place before a test body runs. The expected updates below
  // spell the same uid out as "10001".
  ProfileEditorTest() { signInAs(devserver::world::kDemoUid); }

  // The editor as the me tab opens it, with the profile of a "user.info" reply.
  std::shared_ptr<PXEditPersonalInfoController> openEditor(const std::string& sex = "男") {
    // A second call replaces editor_ and nav_, so the helpers then act on the new editor even if a
    // test still holds the old one.
    editor_ = std::make_shared<PXEditPersonalInfoController>();
    editor_->userName = devserver::world::kDemoNickName;
    // The sex comes from the caller and is not read from the reply, so a test can choose which set
    // of mate tags the editor works with.
    editor_->userSex = sex;
    editor_->userSign = "欢迎来到Pexora";
    // The profile is fetched anew on each call, so an account changed with world().addUser must be
    // changed before openEditor to show up in the rows.
    editor_->infoModel = KRModel::modelWithDictionary<PXEditInfo>(info().get("userInfo"));
    // Each call of the block is kept as "name|sex|sign", which lets tests check both the values
    // and how often the opener was told. The image is not recorded.
    editor_->updateUserInfoBlock = [this](const std::string& name, const std::string& s, const std::string& sign,
                                          const os::gfx::ImageRef& image) { handedBack.push_back(name + "|" + s + "|" + sign); };
    nav_ = show(editor_);
    return editor_;
  }
  // Turns the asynchronous "user.info" request into a plain call: the callback fills the local
  // reply and sets done, and the wait below holds the function until then. If the wait runs out,
  // the test is marked failed but goes on with an empty dictionary.
  os::Dictionary info() {
    os::Dictionary reply;
    bool done = false;
    // The demo user asks about himself, so uid and tid are the same.
    api::post("user.info", os::Dictionary{{"uid", devserver::world::kDemoUid}, {"tid", devserver::world::kDemoUid}},
              [&](const api::Reply& r) {
                reply = r.dict;
                done = true;
              });
    EXPECT_TRUE(eventually([&] { return done; }));
    return reply;
  }
  // Takes the section first and the row second, the reverse of IndexPath::forRow. Section 0 holds
  // the nickname in row 1 and the signature in row 3; section 1 holds birthday, emotion state,
  // mate tags, hometown and career in rows 0 to 4.
  std::string row(std::size_t section, std::size_t r) {
    auto cell = std::dynamic_pointer_cast<PXEditPersonalnfoCell>(
        editor_->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(r, section)));
    // A missing cell or one of another class gives "?", so the comparison fails with a readable
    // text instead of a crash on a null pointer.
    return cell ? cell->contentLabel->text() : std::string("?");
  }
  // Copies the parameters of the "user.update" calls received so far. The list is built anew on
  // each call, so a copy taken earlier does not grow with later edits.
  std::vector<os::Dictionary> updates() {
    std::vector<os::Dictionary> out;
    for (auto& c : server().calls("user.update")) out.push_back(c.params.dict());
    return out;
  }
  // Closes the open panel as a tap on the cover does.
  void closePanel() {
    // Closing is the step that sends a panel's field. Picks and taps before it change only the
    // editor's own rows and model, so tests wait for the command after this call.
    editor_->dissmissV();
    loop().advance(0.5);
    settle();
  }
  // Needs ageviewShow to have been called, since it reaches the picker through the editor's
  // ageView. The loop is run so that the row and the star label have followed before the test
  // reads them.
  void pickDate(int y, int m, int d) {
    editor_->ageView->dataPick->pickDate(os::ui::DatePicker::dateOf({y, m, d}));
    loop().runUntilIdle();
  }

  std::shared_ptr<PXEditPersonalInfoController> editor_;
  // Tests read its top controller to find the entry screen a row has pushed, and to see when that
  // screen has gone again.
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::vector<std::string> handedBack;
};


// Makes seven edits in a fixed order, three through entry screens and four through panels. The
// order matters because the sent updates are checked by index at the end, and the server's own
// answer is compared last.
TEST_F(ProfileEditorTest, EditsRoundTripThroughTheServer) {
  auto editor = openEditor();
  EXPECT_EQ(editor->title(), "编辑资料");
  EXPECT_EQ(row(0, 1), devserver::world::kDemoNickName);
  // The row joins the date and the star sign. The same birthday goes over the wire as "1995-5-21"
  // with star sign number 5.
  EXPECT_EQ(row(1, 0), "1995年5月21日,双子座");
  // This text stands in a row whose field has no value; the tests below use it to see that a field
  // was cleared.
  EXPECT_EQ(row(1, 1), "请填写");
  EXPECT_EQ(row(1, 3), "浙江 杭州");

  // Nickname and career through their entry screen.
  editor->tableView_didSelectRowAtIndexPath(*editor->tableView(), os::ui::IndexPath::forRow(1, 0));
  loop().advance(1);
  auto nick = std::dynamic_pointer_cast<PXEditNickController>(nav_->topViewController());
  ASSERT_TRUE(nick);
  EXPECT_EQ(nick->title(), "编辑昵称");
  // The counter shows the length against the limit of 16 and already counts the name the screen
  // was opened with, here four characters.
  EXPECT_EQ(nick->countLabel->text(), "4/16");
  clearAndType(nick->textField, "改过的名字");
  tap(nick->saveBtn);
  waitForCommand("user.update");
  // A save leads back to the editor only when the server accepts it, so this wait also covers the
  // handling of the reply. The row and the stored user are read after it.
  ASSERT_TRUE(eventually([&] { return nav_->topViewController() == editor; }));
  EXPECT_EQ(row(0, 1), "改过的名字");
  EXPECT_EQ(PXUserInfoManager::instance()->userInfo->name.str(), "改过的名字");
  editor->tableView_didSelectRowAtIndexPath(*editor->tableView(), os::ui::IndexPath::forRow(4, 1));
  loop().advance(1);
  auto career = std::dynamic_pointer_cast<PXEditNickController>(nav_->topViewController());
  // Career uses the same controller class as the nickname; the title is what tells the two apart
  // here.
  EXPECT_EQ(career->title(), "编辑职业");
  type(career->textField, "歌手");
  tap(career->saveBtn);
  // The count is the total of "user.update" calls since the test began, not the number of further
  // ones. The nickname was the first, so the career makes two.
  waitForCommand("user.update", 2);
  ASSERT_TRUE(eventually([&] { return nav_->topViewController() == editor; }));
  EXPECT_EQ(row(1, 4), "歌手");
  EXPECT_EQ(PXUserInfoManager::instance()->userInfo->name.str(), "改过的名字");  // the career is not kept there

  // Signature.
  editor->tableView_didSelectRowAtIndexPath(*editor->tableView(), os::ui::IndexPath::forRow(3, 0));
  loop().advance(1);
  auto sign = std::dynamic_pointer_cast<PXEditSignController>(nav_->topViewController());
  ASSERT_TRUE(sign);
  sign->textView->becomeFirstResponder();
  // The mark lands behind the existing signature, so the text sent is "欢迎来到Pexora!" and not the
  // mark alone.
  sign->textView->insertText("!");
  loop().runUntilIdle();
  tap(sign->saveBtn);
  waitForCommand("user.update", 3);
  ASSERT_TRUE(eventually([&] { return nav_->topViewController() == editor; }));

  // Emotion state, three mate tags, a hometown and a birthday through the panels.
  editor->colletviewShow(true);
  loop().advance(0.5);
  editor->colletV->tapItem(2);
  closePanel();
  editor->colletviewShow(false);
  loop().advance(0.5);
  // With the editor opened as "男", these items are "美女", "身材好" and "上进". They go out in one update
  // as a single text joined by commas.
  for (std::size_t item : {2, 3, 10}) editor->colletV->tapItem(item);
  closePanel();
  editor->pickViewShow();
  loop().advance(0.5);
  // Only the province is picked. The city column supplies "上海" by itself, which is why the update
  // carries "上海 上海", province first and city second.
  editor->cityPicker->pickRow_inComponent(2, 0);  // 上海
  closePanel();
  editor->ageviewShow();
  loop().advance(0.5);
  pickDate(1990, 1, 5);
  // The row follows the picker while the panel is still open; the update goes out only with the
  // closing below.
  EXPECT_EQ(row(1, 0), "1990年1月5日,摩羯座");
  closePanel();
  waitForCommand("user.update", 7);

  auto u = updates();
  // Fatal on purpose, because the checks below index u[0] to u[6] and must not run on a shorter
  // list.
  ASSERT_EQ(u.size(), 7u);
  // Comparing the whole dictionary also proves that no other profile field travels along. The type
  // number names the edited field: 1 is the name, 2 the gender, 3 the signature, 5 the birthday, 6
  // the emotion state, 7 the mate tags, 8 the hometown and 9 the career.
  EXPECT_TRUE(os::Value(u[0]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 1}, {"name", "改过的名字"}}));
  EXPECT_TRUE(os::Value(u[1]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 9}, {"job", "歌手"}}));
  EXPECT_TRUE(os::Value(u[2]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 3}, {"about", "欢迎来到Pexora!"}}));
  EXPECT_TRUE(os::Value(u[3]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 6}, {"emotionState", "渴望恋爱"}}));
  EXPECT_TRUE(os::Value(u[4]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 7}, {"mateSelection", "美女,身材好,上进"}}));
  EXPECT_TRUE(os::Value(u[5]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 8}, {"hometown", "上海 上海"}}));
  EXPECT_EQ(u[6].get("type").toInt(), 5);
  EXPECT_EQ(u[6].get("birday").str(), "1990-1-5");
  // 5 January lies before 20 January, where number 1 begins, so it still belongs to 12.
  EXPECT_EQ(u[6].get("starSign").toInt(), 12);
  // 5 January 1990 to the test clock's 14 November 2023: 33 whole 365-day years.
  EXPECT_EQ(u[6].get("age").toInt(), 33);

  // What the server now tells about the user.
  auto reply = info();
  // Name and signature come back in the "user" part of the reply and the other edited fields in
  // "userInfo", so both parts are read.
  auto user = reply.get("user").dict();
  auto extra = reply.get("userInfo").dict();
  EXPECT_EQ(user.get("name").str(), "改过的名字");
  EXPECT_EQ(user.get("about").str(), "欢迎来到Pexora!");
  EXPECT_EQ(extra.get("job").str(), "歌手");
  EXPECT_EQ(extra.get("emotionState").str(), "渴望恋爱");
  EXPECT_EQ(extra.get("mateSelection").str(), "美女,身材好,上进");
  EXPECT_EQ(extra.get("hometown").str(), "上海 上海");
  EXPECT_EQ(extra.get("birday").str(), "1990-1-5");
  EXPECT_EQ(extra.get("starSign").toInt(), 12);
}

// There is no cancel: a panel closed untouched still sends its field.
TEST_F(ProfileEditorTest, PanelsClosedUntouchedStillSendTheirFields) {
  auto editor = openEditor();
  editor->pickViewShow();
  loop().advance(0.5);
  // The picker opens on the stored hometown, which is what goes back.
  EXPECT_EQ(editor->cityPicker->selectedRowInComponent(0),
            static_cast<long>(std::find(editor->provinecesArr.begin(), editor->provinecesArr.end(), "浙江") -
                              editor->provinecesArr.begin()));
  // No row of the picker was touched, so the update expected below can only come from the closing
  // itself.
  closePanel();
  EXPECT_EQ(row(1, 3), "浙江 杭州");
  editor->ageviewShow();
  loop().advance(0.5);
  // The star label is filled from the stored birthday when the panel opens, without a date being
  // picked.
  EXPECT_EQ(editor->ageView->starLabel->text(), "双子座");
  closePanel();
  editor->colletviewShow(true);
  loop().advance(0.5);
  editor->colletV->tapItem(1);
  // The second tap undoes the first. The field is still sent, as an empty text, so the server is
  // told of a cleared state rather than of nothing.
  editor->colletV->tapItem(1);  // chosen and cleared again
  closePanel();
  waitForCommand("user.update", 3);
  auto u = updates();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_TRUE(os::Value(u[0]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 8}, {"hometown", "浙江 杭州"}}));
  EXPECT_EQ(u[1].get("type").toInt(), 5);
  EXPECT_EQ(u[1].get("birday").str(), "1995-5-21");
  EXPECT_EQ(u[1].get("starSign").toInt(), 5);
  EXPECT_TRUE(os::Value(u[2]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 6}, {"emotionState", ""}}));
  EXPECT_TRUE(editor->coverView->isHidden());
  EXPECT_FALSE(editor->panelIsOpen(editor->cityPicker));
  // Hidden ("保密") and closed untouched: sent again as hidden.
  auto account = *world().user(devserver::world::kDemoUid);
  // Only the star sign is changed in this copy of the account. A star sign of -1 alone makes the
  // row read "保密", and the closed panel then sends an empty birthday and -1 for both numbers.
  account.starSign = -1;
  world().addUser(account);
  auto hidden = openEditor();
  EXPECT_EQ(row(1, 0), "保密");
  hidden->ageviewShow();
  loop().advance(0.5);
  closePanel();
  // Three updates came from the first editor, so the one from this second editor is the fourth, at
  // index 3.
  waitForCommand("user.update", 4);
  EXPECT_TRUE(os::Value(updates()[3]).isEqual(
      os::Dictionary{{"uid", "10001"}, {"type", 5}, {"birday", ""}, {"starSign", -1}, {"age", -1}}));
}

// Choosing a gender sends two updates, first the gender and then an empty tag list, since the tags
// offered depend on the gender.
TEST_F(ProfileEditorTest, GenderChangeClearsTheMateTagsAndTheTagsFollowTheGender) {
  auto account = *world().user(devserver::world::kDemoUid);
  account.mateSelection = "美女,萝莉";
  world().addUser(account);
  auto editor = openEditor("女");
  EXPECT_EQ(PXEditPersonalInfoController::mateTags("女")[2], "帅哥");
  // An empty sex offers the same tag here as "女" does; "男" is the one that differs.
  EXPECT_EQ(PXEditPersonalInfoController::mateTags("")[2], "帅哥");
  EXPECT_EQ(PXEditPersonalInfoController::mateTags("男")[2], "美女");
  EXPECT_EQ(row(1, 2), "美女,萝莉");
  editor->setGender();
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->title(), "性别");
  // Button 1 of the sheet is "女", which travels as gender 2.
  sheet()->tapButtonAtIndex(1);
  // The editor and the signed-in user are checked before the test waits for any command: they take
  // the choice without waiting for the update to be confirmed.
  EXPECT_EQ(editor->userSex, "女");
  EXPECT_EQ(PXUserInfoManager::instance()->userInfo->gender, 2);
  waitForCommand("user.update", 2);
  // The row is polled because the clearing of the tags may show up a little after the second
  // request has reached the server.
  ASSERT_TRUE(eventually([&] { return row(1, 2) == "请填写"; }));
  auto u = updates();
  EXPECT_TRUE(os::Value(u[0]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 2}, {"gender", 2}}));
  EXPECT_TRUE(os::Value(u[1]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 7}, {"mateSelection", ""}}));
  EXPECT_EQ(world().user(devserver::world::kDemoUid)->gender, 2);
}

// Covers the two selection rules of the shared panel: mate tags stop at three and can be taken
// away singly, while an emotion state is cleared by tapping the chosen one again.
TEST_F(ProfileEditorTest, TagPanelKeepsThreeTagsAndClearsAChosenEmotion) {
  auto account = *world().user(devserver::world::kDemoUid);
  // Stored before the editor opens, so that item 3 of the emotion panel is already chosen when it
  // appears.
  account.emotionState = "恋爱中";
  world().addUser(account);
  auto editor = openEditor();
  editor->colletviewShow(false);
  loop().advance(0.5);
  EXPECT_EQ(editor->colletV->panelHeight(), 190);
  for (std::size_t item : {0, 1, 2}) editor->colletV->tapItem(item);
  // Items 0, 1 and 2 fill the three places, so item 5 is ignored and does not push out an earlier
  // tag. Removing item 1 then leaves "异性,美女".
  editor->colletV->tapItem(5);  // a fourth: nothing changes
  EXPECT_EQ(editor->infoModel->mateSelection.str(), "异性,同性,美女");
  // Four taps have changed the model at most, with nothing sent: the tags go out once, on closing.
  EXPECT_TRUE(updates().empty());
  editor->colletV->tapItem(1);  // taken away again
  EXPECT_EQ(editor->infoModel->mateSelection.str(), "异性,美女");
  closePanel();
  editor->colletviewShow(true);
  loop().advance(0.5);
  // The panel has a height for each use, 128 for the emotion states and 190 for the mate tags, so
  // it has to be set again when the panel changes over.
  EXPECT_EQ(editor->colletV->panelHeight(), 128);
  editor->colletV->tapItem(3);  // the chosen "恋爱中" again: cleared
  // The row is already empty while the panel is open; the update with the empty text follows on
  // closing.
  EXPECT_EQ(row(1, 1), "请填写");
  closePanel();
  waitForCommand("user.update", 2);
  auto u = updates();
  EXPECT_EQ(u[0].get("mateSelection").str(), "异性,美女");
  EXPECT_TRUE(os::Value(u[1]).isEqual(os::Dictionary{{"uid", "10001"}, {"type", 6}, {"emotionState", ""}}));
}

TEST_F(ProfileEditorTest, BirthdayHidingAndTheTwentySecondOfNovember) {
  auto editor = openEditor();
  editor->ageviewShow();
  loop().advance(0.5);
  // The star sign's name and number agree on 22 November.
  pickDate(1998, 11, 22);
  EXPECT_EQ(row(1, 0), "1998年11月22日,射手座");
  EXPECT_EQ(editor->ageView->starLabel->text(), "射手座");
  // Name and number must name the same sign, because the row shows the name while the server is
  // sent the number. On 22 November that is "射手座" and 11; a day earlier it would be "天蝎座" and 10.
  EXPECT_EQ(editor->starSign, 11);
  // Hidden: "保密" and -1s; shown again: the picker's date.
  editor->ageView->ageSwitch->setOn(true);
  editor->ageView->switchChanged();
  EXPECT_EQ(row(1, 0), "保密");
  closePanel();
  waitForCommand("user.update");
  // The date picked above is not sent along with the hidden state: the birthday goes out empty.
  EXPECT_TRUE(os::Value(updates()[0]).isEqual(
      os::Dictionary{{"uid", "10001"}, {"type", 5}, {"birday", ""}, {"starSign", -1}, {"age", -1}}));
  editor->ageviewShow();
  loop().advance(0.5);
  editor->ageView->ageSwitch->setOn(false);
  editor->ageView->switchChanged();
  // The picker kept 22 November 1998 through the closing and reopening, so that date returns and
  // not the 1995 one the account began with.
  EXPECT_EQ(row(1, 0), "1998年11月22日,射手座");
  closePanel();
  waitForCommand("user.update", 2);
  EXPECT_EQ(updates()[1].get("birday").str(), "1998-11-22");
}

TEST_F(ProfileEditorTest, StarSignsAgesAndBirthdayTexts) {
  // The cases stand mostly on both sides of a boundary, such as 19 and 20 January, where the
  // number goes from 12 to 1. Each one checks the number and the name together so that the two
  // cannot drift apart.
  struct Case {
    int month, day;
    int number;
    const char* name;
  } cases[] = {{1, 19, 12, "摩羯座"}, {1, 20, 1, "水瓶座"},  {2, 18, 1, "水瓶座"},  {2, 19, 2, "双鱼座"},
               {3, 21, 3, "白羊座"},  {6, 21, 5, "双子座"},  {6, 22, 6, "巨蟹座"},  {10, 24, 10, "天蝎座"},
               {11, 21, 10, "天蝎座"}, {11, 22, 11, "射手座"}, {12, 21, 11, "射手座"}, {12, 22, 12, "摩羯座"}};
  for (auto& c : cases) {
    // Adds the month and day to a failure message, as the checks in the loop look alike.
    SCOPED_TRACE(std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(EditPersonalInfoAgeView::getConstellation(c.month, c.day), c.number);
    EXPECT_EQ(EditPersonalInfoAgeView::starNameOfMonth_day(c.month, c.day), c.name);
  }
  // The two functions treat impossible dates differently: the number function still answers for 30
  // February, while the name function gives an empty text for 31 April and for month 13.
  EXPECT_EQ(EditPersonalInfoAgeView::getConstellation(2, 30), 1);
  EXPECT_EQ(EditPersonalInfoAgeView::starNameOfMonth_day(4, 31), "");
  EXPECT_EQ(EditPersonalInfoAgeView::starNameOfMonth_day(13, 1), "");
  // Whole 365-day years: the age steps up a few days before the calendar birthday.
  double day = 86400;
  // Both times are in seconds. The limit is 20 * 365 * 86,400 = 630,720,000: one second less gives
  // 19, and exactly that gives 20.
  EXPECT_EQ(EditPersonalInfoAgeView::ageOfDate(os::Date{0}, 20 * 365 * day - 1), 19);
  EXPECT_EQ(EditPersonalInfoAgeView::ageOfDate(os::Date{0}, 20 * 365 * day), 20);
  // Only the leading zeros of month and day go; the zero at the end of 1990 stays.
  EXPECT_EQ(PXEditPersonalInfoController::deleteZeroWithStr("1990-01-05"), "1990-1-5");
  EXPECT_EQ(PXEditPersonalInfoController::chieseBirthday("1990-1-5"), "1990年1月5日");
  // The text is split at its dashes, so a date written without them gives an empty text instead of
  // a guess.
  EXPECT_EQ(PXEditPersonalInfoController::chieseBirthday("19900105"), "");
  EXPECT_EQ(PXEditInfo::birWithBirday_withStarSign("1990-01-05", 12), "1990年1月5日,摩羯座");
  // No value comes back when the day is missing or the star sign is 0, which is outside the
  // numbers 1 to 12 in the table above.
  EXPECT_FALSE(PXEditInfo::birWithBirday_withStarSign("1990-01", 12));
  EXPECT_FALSE(PXEditInfo::birWithBirday_withStarSign("1990-01-05", 0));
}

TEST_F(ProfileEditorTest, StoredBirthdayThatDoesNotReadOpensOnTheDefaultDate) {
  auto account = *world().user(devserver::world::kDemoUid);
  // The other fields keep their values, so the row's "请填写" below comes from the unreadable date
  // alone.
  account.birday = "not a date";
  world().addUser(account);
  auto editor = openEditor();
  EXPECT_EQ(row(1, 0), "请填写");
  editor->ageviewShow();
  loop().advance(0.5);
  auto shown = os::ui::DatePicker::dayOf(editor->ageView->dataPick->date());
  // The default lies 20 * 365 = 7,300 days back. From 14 November 2023 that is 19 November 2003,
  // five days later than the calendar would give, because of the five leap days between.
  auto expected = os::ui::DatePicker::dayOf(os::Date{os::Clock::now() - 20 * 365 * 86400.0});
  // Year, month and day are compared one by one, so the time of day on the moving test clock plays
  // no part.
  EXPECT_EQ(shown.year, expected.year);
  EXPECT_EQ(shown.month, expected.month);
  EXPECT_EQ(shown.day, expected.day);
  // Closed untouched, a birthday never given is not sent: its unknown star sign does
  // not become a hidden one.
  closePanel();
  // Gives a wrongly sent update time to reach the server before the count is taken.
  loop().advance(1);
  EXPECT_EQ(callCount("user.update"), 0u);
}

TEST_F(ProfileEditorTest, HeadPictureUploadAndTheOpenersBlock) {
  auto editor = openEditor();
  // A message the user sent earlier, stored with the old head picture.
  PXMessage sentBefore;
  sentBefore.uid = devserver::world::kDemoUid;
  // The other party of the conversation, and the key by which the message is looked up again after
  // the upload.
  sentBefore.tid = "1002";
  sentBefore.head = "old-head";
  sentBefore.type = 1;
  sentBefore.body = "你好";
  sentBefore.time = "2023-11-14 10:00:00";
  sentBefore.mobileId = "MID-HEAD";
  DatabaseManager::instance()->insertMessage(sentBefore);
  editor->setHeadImage();
  // Button 0 opens the picture library; button 1, used further down, asks for the camera.
  sheet()->tapButtonAtIndex(0);
  loop().advance(1);
  auto picker = std::dynamic_pointer_cast<os::ui::ImagePickerController>(editor->presentedViewController());
  ASSERT_TRUE(picker);
  // Covered by the picker: the opener hears the values of that moment.
  EXPECT_EQ(handedBack, std::vector<std::string>{std::string(devserver::world::kDemoNickName) + "|男|欢迎来到Pexora"});
  picker->choosePicture(photo(1200, 900));
  loop().advance(1);
  // This toast ends the whole upload, so the checks after it read a finished state: file sent,
  // user updated and stored.
  ASSERT_TRUE(eventually([&] { return toastShown("上传头像成功"); }, 10));
  auto uploads = server().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  os::Bytes sent(uploads[0].data.begin(), uploads[0].data.end());
  EXPECT_EQ(os::gfx::Image::formatOf(sent), os::gfx::ImageFormat::JPEG);
  auto jpeg = os::gfx::Image::fromData(sent);
  ASSERT_TRUE(jpeg);
  // The picture was 1200 wide, so it was scaled down before the upload and not just encoded again.
  EXPECT_EQ(jpeg->pixelWidth(), 640);
  std::string head = PXUserInfoManager::instance()->userInfo->head.str();
  EXPECT_EQ(world().user(devserver::world::kDemoUid)->head, head);
  // The upload is the large picture too, as the server keeps it (the anchor's own end
  // page stands on it), and the user is stored with both for the next launch.
  EXPECT_EQ(PXUserInfoManager::instance()->userInfo->headHD.str(), world().user(devserver::world::kDemoUid)->headHD);
  EXPECT_EQ(PXUserInfoManager::instance()->userInfo->headHD.str(), head);
  {
    // A fresh manager reads what was written to storage. Checking the shared instance would only
    // show what it holds in memory.
    auto stored = std::make_shared<PXUserInfoManager>();
    stored->readFromSandBox();
    EXPECT_EQ(stored->userInfo->head.str(), head);
    EXPECT_EQ(stored->userInfo->headHD.str(), head);
  }
  // The message store shows the new head on the user's stored messages.
  auto stored = DatabaseManager::instance()->queryMesssageByUid_Limit_offset("1002", 20, 0);
  ASSERT_EQ(stored.size(), 1u);
  // The message was inserted with "old-head", so the upload must have rewritten a row that already
  // existed.
  EXPECT_EQ(stored[0]->head.str(), head);
  ASSERT_TRUE(editor->userImage);
  EXPECT_EQ(editor->userImage->width(), 640);

  // A refused upload changes nothing.
  clearToasts();
  // The scripted answer replaces the server's own for the upload's callback. Calling updateHead
  // directly skips the sheet and the picker, which have been covered above.
  server().queueReply(devserver::world::kUploadCallbackCommand, Reply::json(os::Dictionary{{"state", false}}));
  editor->updateHead(photo(10, 10)->jpegData(0.6), photo(10, 10));
  EXPECT_TRUE(eventually([&] { return toastShown("上传失败，请重试"); }, 10));
  // The head of the first, accepted upload is still in place.
  EXPECT_EQ(PXUserInfoManager::instance()->userInfo->head.str(), head);

  // No camera: the alert.
  os::ui::ImagePickerController::setCameraAvailable(false);
  editor->setHeadImage();
  sheet()->tapButtonAtIndex(1);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(), "当前相机不可用");
  alert()->tapButtonAtIndex(0);

  // Pushing an entry screen and leaving the editor: the block each time.
  editor->tableView_didSelectRowAtIndexPath(*editor->tableView(), os::ui::IndexPath::forRow(3, 0));
  loop().advance(1);
  // Coming back to the editor does not call the block; only being covered or left does.
  nav_->popViewControllerAnimated(false);
  loop().advance(1);
  show(std::make_shared<PXEditPersonalInfoController>());
  loop().advance(1);
  // The three are the image picker, the pushed signature screen, and the new screen shown in the
  // editor's place. The sheets and the camera alert add none.
  EXPECT_EQ(handedBack.size(), 3u);
}

// The two entry screens judge a change differently: the signature screen sends once the text has
// been edited at all, while the nickname screen sends only if the final text differs.
TEST_F(ProfileEditorTest, EntryScreensSaveOnlyWhatChanged) {
  // Signature: saving at once sends nothing and tells nobody.
  auto sign = std::make_shared<PXEditSignController>();
  sign->sign = "原来的";
  int signSaves = 0;
  sign->updateSignBlock = [&](const std::string&) { ++signSaves; };
  // A bare editor serves as the root only, so that the entry screens have something to be pushed
  // on and to return to.
  auto nav = show(std::make_shared<PXEditPersonalInfoController>());
  push(nav, sign);
  EXPECT_EQ(sign->title(), "编辑签名");
  EXPECT_EQ(sign->countLabel->text(), "3/16");
  tap(sign->saveBtn);
  // Time passes before the count is read, so that a request sent by mistake would be seen.
  loop().advance(1);
  EXPECT_EQ(callCount("user.update"), 0u);
  EXPECT_EQ(signSaves, 0);
  // Edited and back to the same text: sent.
  auto again = std::make_shared<PXEditSignController>();
  again->sign = "原来的";
  again->updateSignBlock = [&](const std::string& t) {
    ++signSaves;
    EXPECT_EQ(t, "原来的");
  };
  push(nav, again);
  again->textView->becomeFirstResponder();
  again->textView->insertText("x");
  // The text is "原来的" again, yet it was edited on the way, and the save below is expected to send
  // it.
  again->textView->deleteBackward();
  loop().runUntilIdle();
  tap(again->saveBtn);
  waitForCommand("user.update");
  EXPECT_TRUE(eventually([&] { return signSaves == 1; }));
  // An emoji as the sixteenth character stays whole: 17 units.
  auto emoji = std::make_shared<PXEditSignController>();
  push(nav, emoji);
  emoji->textView->becomeFirstResponder();
  // Fifteen characters of one unit each and an emoji of two UTF-16 units make 17. Cutting at 16
  // units would split the emoji's surrogate pair.
  emoji->textView->insertText("一二三四五六七八九十一二三四五😀");
  loop().runUntilIdle();
  EXPECT_EQ(emoji->countLabel->text(), "17/16");

  // Nickname: typed and deleted back to the same text: nothing is sent.
  auto nick = std::make_shared<PXEditNickController>();
  nick->nick = "小明";
  nick->titleStr = PXEditNickController::kNickTitle;
  push(nav, nick);
  type(nick->textField, "a");
  nick->textField->deleteBackward();
  loop().runUntilIdle();
  tap(nick->saveBtn);
  loop().advance(1);
  // The one call is the signature's from above; the nickname has added nothing.
  EXPECT_EQ(callCount("user.update"), 1u);
  // A seventeenth character is cut at once; a pinyin composition is not cut until it ends.
  auto longer = std::make_shared<PXEditNickController>();
  longer->nick = "";
  longer->titleStr = PXEditNickController::kNickTitle;
  push(nav, longer);
  EXPECT_EQ(longer->countLabel->text(), "0/16");
  type(longer->textField, "一二三四五六七八九十一二三四五六七");
  // Seventeen characters were typed and the last, "七", is gone.
  EXPECT_EQ(longer->textField->text(), "一二三四五六七八九十一二三四五六");
  EXPECT_EQ(longer->countLabel->text(), "16/16");
  longer->textField->deleteBackward();
  os::ui::Keyboard::shared().setPrimaryLanguage("zh-Hans");
  longer->textField->setMarkedText_selectedRange("ni'hao", {6, 0});  // pinyin still being composed
  loop().runUntilIdle();
  // Fifteen characters are left after the deletion, and the six of the composition make 21. Text
  // being composed is left whole, while the counter stays at its limit.
  EXPECT_EQ(longer->textField->text(), "一二三四五六七八九十一二三四五ni'hao");
  EXPECT_EQ(longer->countLabel->text(), "16/16");
  longer->textField->setMarkedText_selectedRange("你好", {2, 0});
  longer->textField->unmarkText();  // the composition ends: cut to 16
  loop().runUntilIdle();
  // The chosen "你好" takes the place of the pinyin and makes 17, so ending the composition drops
  // "好" and keeps "你".
  EXPECT_EQ(longer->textField->text(), "一二三四五六七八九十一二三四五你");
  EXPECT_EQ(longer->countLabel->text(), "16/16");
  // The keyboard is shared between tests, so its language must not stay on Chinese for the next
  // one.
  os::ui::Keyboard::shared().resetForTesting();
  // A refused save keeps the screen and the text.
  server().queueReply("user.update", Reply::json(os::Dictionary{{"state", false}, {"msg", "昵称包含敏感词"}}));
  tap(longer->saveBtn);
  // A refused save counts as a call too: one from the signature and this one.
  waitForCommand("user.update", 2);
  EXPECT_TRUE(toastSoon("昵称包含敏感词"));
  EXPECT_EQ(nav->topViewController(), longer);
}

}  // namespace profile_editor_test
