#include "messaging/list/PXMessageController.h"

#include <algorithm>

#include "app/session/PXAppState.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "framework/screen/SysPrefences.h"
#include "messaging/chat/PXChatController.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/core/Text.h"
#include "os/gfx/AttributedString.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/TableView.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;
using os::Size;

OS_REGISTER(PXMessageSection) {}
OS_REGISTER(PXMessageListCell) {}
OS_REGISTER(PXMessageController) {}

namespace {

bool sheetForm() {
  auto app = PXAppState::shared();
  return app && app->isEnterChatControllerOrMessageControllerFromLiveInteractionController;
}

std::string listText(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNil()) return {};
  return v.description();
}

const char* kListSystemUid = DatabaseManager::kSystemUid;

}  // namespace

// ---------------------------------------------------------------------------------
// PXMessageSection

std::shared_ptr<PXMessageSection> PXMessageSection::initWithTitles(const std::vector<std::string>& titles) {
  auto s = std::make_shared<PXMessageSection>();
  bool sheet = sheetForm();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto b = std::make_shared<Button>(ButtonType::Custom);
    b->titleLabel()->setFont(os::gfx::Font::systemFont(16));
    b->setTitle_forState(titles[i], ControlStateNormal);
    if (sheet) {
      b->setTitleColor_forState(PXAppUtils::colorWithHexString("#999999"), ControlStateNormal);
      b->setTitleColor_forState(Color::rgba(0.4, 0.4, 0.4, 1), ControlStateSelected);
    } else {
      b->setTitleColor_forState(Color::rgb255(162, 234, 184), ControlStateNormal);
      b->setTitleColor_forState(Color::white(), ControlStateSelected);
    }
    b->setTag(static_cast<long>(i));
    b->addAction_forControlEvents(
        os::bindWeak(s, [](PXMessageSection& self, Control& c, Event*) {
          self.buttonClick(static_cast<Button&>(c));
        }),
        ControlEventTouchUpInside);
    s->addSubview(b);
    auto dot = std::make_shared<ImageView>(os::gfx::Image::named(sheet ? "icon_reddot_5" : "icon_reddot_white_5"));
    if (!dot->image()) dot->setBackgroundColor(Color::rgb255(255, 59, 48));
    dot->setFrame(makeRect(0, 0, 5, 5));
    dot->layer().setCornerRadius(2.5);
    dot->setHidden(true);
    b->addSubview(dot);
    if (i == 0)
      s->FriendBedgeImageView = dot;
    else
      s->noAttentionBedgeImageView = dot;
    s->dots_.push_back(dot);
    s->buttonArray.push_back(b);
  }
  s->setSelectedSection(0);
  return s;
}

void PXMessageSection::buttonClick(Button& button) {
  setSelectedSection(static_cast<std::size_t>(button.tag()));
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PXMessageSection::setSelectedSection(std::size_t index) {
  selectedSection = index;
  if (selectedButton) selectedButton->setSelected(false);
  if (index < buttonArray.size()) {
    selectedButton = buttonArray[index];
    selectedButton->setSelected(true);
  }
  if (auto d = delegate.lock()) d->sectionSelect(index);
}

void PXMessageSection::layoutSubviews() {
  Control::layoutSubviews();
  for (std::size_t i = 0; i < buttonArray.size(); ++i) {
    auto& b = buttonArray[i];
    b->setFrame(makeRect(66.0 * static_cast<double>(i), 12, i == 0 ? 34 : 51, 18));
    auto& dot = dots_[i];
    dot->setX(b->right() - (i == 0 ? 3 : 67));
    dot->setY(b->y() - (i == 0 ? 14 : 13));
  }
}

// ---------------------------------------------------------------------------------
// PXMessageListCell

void PXMessageListCell::initWithStyle_reuseIdentifier(TableViewCellStyle, const std::string& reuseIdentifier) {
  PXBaseCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, reuseIdentifier);
  bedgeView = std::make_shared<Button>(ButtonType::Custom);
  bedgeView->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("icon_reminder"), ControlStateNormal);
  bedgeView->setBackgroundColor(Color::rgb255(255, 59, 48));
  bedgeView->layer().setCornerRadius(7);
  bedgeView->setTitleColor_forState(Color::white(), ControlStateNormal);
  bedgeView->titleLabel()->setFont(os::gfx::Font::systemFont(9));
  bedgeView->setUserInteractionEnabled(false);
  contentView()->addSubview(bedgeView);
  timeLabel = std::make_shared<Label>();
  timeLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  timeLabel->setFont(os::gfx::Font::systemFont(12));
  contentView()->addSubview(timeLabel);
  levelIcon = std::make_shared<ImageView>();
  contentView()->addSubview(levelIcon);
  textLabel()->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  textLabel()->setFont(os::gfx::Font::systemFont(16));
  detailTextLabel()->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  detailTextLabel()->setFont(os::gfx::Font::systemFont(14));
}

std::string PXMessageListCell::shortName(const std::string& name) {
  if (os::text::utf16Length(name) <= 10) return name;
  std::size_t cut = 10;
  // The tenth unit opens a pair: end before that character.
  std::u16string units = os::text::toUtf16(name);
  if (units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut;
  return os::text::toUtf8(units.substr(0, cut)) + "...";
}

void PXMessageListCell::setModel(const std::shared_ptr<PXMessageListModel>& m) {
  model = m;
  if (!m) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(imageView(), listText(m->head),
                                                      os::gfx::Image::named("logo_default_1"));
  std::string uid = listText(m->uid);
  if (uid == kListSystemUid) {
    textLabel()->setAttributedText(std::nullopt);
    textLabel()->setText(listText(m->name));
    levelIcon->setImage(nullptr);
  } else {
    std::string name = listText(m->name);
    if (name.empty()) name = " ";
    std::string cut = shortName(name);
    if (cut != name) m->name = cut;
    os::gfx::AttributedString title(cut);
    title.appendString(" ");
    os::gfx::TextAttachment gender{os::gfx::Image::named(m->gender == 1 ? "icon_male" : "icon_female"),
                                   makeRect(0, -2, 14, 14)};
    title.append(os::gfx::AttributedString::withAttachment(gender));
    title.appendString(" ");
    os::gfx::TextAttachment level{PXAppUtils::NewMethodFetchLevelImage(m->level), makeRect(0, -2, 32, 14)};
    title.append(os::gfx::AttributedString::withAttachment(level));
    textLabel()->setAttributedText(title);
    levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(m->level, false));
  }
  detailTextLabel()->setText(listText(m->body));
  timeLabel->setText(PXAppUtils::timeOfMessageListWithDate(listText(m->time)));
  timeLabel->sizeToFit();
  if (m->unreadCount < 1) {
    bedgeView->setHidden(true);
  } else {
    bedgeView->setHidden(false);
    if (m->unreadCount >= 99) {
      bedgeView->setTitle_forState("99+", ControlStateNormal);
      bedgeView->setBounds(makeRect(0, 0, 24, 14));
    } else {
      bedgeView->setTitle_forState(std::to_string(m->unreadCount), ControlStateNormal);
      bedgeView->setBounds(makeRect(0, 0, m->unreadCount <= 9 ? 14 : 20, 14));
    }
  }
  setNeedsLayout();
}

void PXMessageListCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  auto content = contentView();
  auto pic = imageView();
  double side = 50 * Screen::main().bounds().height() / 667.0;
  pic->setFrame(makeRect(12, (content->h() - side) / 2, side, side));
  levelIcon->setFrame(makeRect(pic->right() - 12, pic->bottom() - 12, 12, 12));
  content->bringSubviewToFront(levelIcon);
  auto title = textLabel();
  title->sizeToFit();
  title->setOrigin({pic->right() + 12, pic->y()});
  auto detail = detailTextLabel();
  detail->sizeToFit();
  detail->setOrigin({title->x(), title->bottom() + 8});
  detail->setWidth(std::min(detail->w(), content->w() - title->x() - 12));
  bedgeView->setCenter({pic->right() - 5, pic->y() + 2});
  content->bringSubviewToFront(bedgeView);
  timeLabel->setOrigin({content->w() - 12 - timeLabel->w(), title->y()});
  if (bottomline) bottomline->setFrame(makeRect(title->x(), h() - 0.5, w() - title->x(), 0.5));
}

// ---------------------------------------------------------------------------------
// PXMessageController

PXMessageController::PXMessageController() = default;

std::shared_ptr<PXMessageController> PXMessageController::create() {
  auto list = std::make_shared<PXMessageController>();
  list->separateOldMessageListTable();
  list->reloadArrays();
  std::weak_ptr<PXMessageController> weak = list;
  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver(list, PXXMPPManager::kNotificationMessageUnreadCountChange,
                     os::bindWeak(weak, [](PXMessageController& self, const os::Notification&) {
                       self.isHiddenRedDot();
                     }));
  center.addObserver(list, kNotificationRelationChange,
                     os::bindWeak(weak, [](PXMessageController& self, const os::Notification& n) {
                       self.moveMessageList(n.object());
                     }));
  return list;
}

PXMessageController::~PXMessageController() { os::NotificationCenter::defaultCenter().removeObserver(this); }

void PXMessageController::reloadArrays() {
  auto db = DatabaseManager::instance();
  if (!db) return;
  friendMessageArray_ = db->queryMesssageList(true);
  noAttentionMessageArray_ = db->queryMesssageList(false);
}

void PXMessageController::reloadTableIfLoaded() {
  if (isViewLoaded()) tableView()->reloadData();
}

std::shared_ptr<PXNetworkErrorPromptView> PXMessageController::errorViews() {
  if (!errorViews_) {
    errorViews_ = PXNetworkErrorPromptView::create();
    if (auto img = errorViews_->promptImageView.lock()) img->setImage(os::gfx::Image::named("pic_pexora_letter"));
    if (auto label = errorViews_->promptLabel.lock()) label->setText("去私信你喜欢的人吧");
    errorViews_->setAutoresizingMask(AutoresizingNone);
  }
  return errorViews_;
}

void PXMessageController::separateOldMessageListTable() {
  if (PXAppUtils::appVersion() <= 121) return;
  auto db = DatabaseManager::instance();
  if (!db) return;
  db->addNoAttentionMessageListTable();
  std::vector<std::string> uids;
  os::Array uidArray;
  for (const auto& row : db->queryMesssageList(true)) {
    uids.push_back(listText(row->uid));
    uidArray.push_back(listText(row->uid));
  }
  std::string me = PXUserInfoManager::currentUid();
  os::Dictionary params{{"uid", me}, {"searchUid", me}, {"uids", uidArray}, {"type", 4}};
  std::weak_ptr<PXMessageController> weak =
      std::static_pointer_cast<PXMessageController>(shared_from_this());
  api::post("mobile.getRelations", params, weak,
            [uids](const std::shared_ptr<PXMessageController>& self, const api::Reply& r) mutable {
              if (r.failed()) return UIViewControllerToast::showMessage(r.error ? r.error->domain : "");
              if (!r.state) return;
              os::Value followed = r.dict.get("uids");
              if (followed.isArray() && !followed.array().empty()) {
                for (const os::Value& v : followed.array()) {
                  std::string s = v.isString() ? v.str() : std::to_string(v.toInt());
                  uids.erase(std::remove(uids.begin(), uids.end(), s), uids.end());
                }
                auto db = DatabaseManager::instance();
                if (db)
                  for (const auto& uid : uids) db->separateMessageListTableWithNoAttentionUid(uid);
                self->reloadArrays();
              }
              self->reloadTableIfLoaded();
            });
}

void PXMessageController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseTableViewController::setUI();
  auto table = tableView();
  double screenH = Screen::main().bounds().height();
  table->setHeight(sheetForm() ? screenH / 2 - 44 : screenH - 64);
  setTitle("消息");
  table->setRefreshHeader(nullptr);
  table->setLoadMoreFooter(nullptr);
  errorViews();
  isHiddenRedDot();
}

void PXMessageController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseTableViewController::viewWillAppear(animated);
  reloadArrays();
  bool sheet = sheetForm();
  sectionView = PXMessageSection::initWithTitles({"好友", "未关注"});
  sectionView->setFrame(makeRect(0, 0, 117, 40));
  navigationItem()->setTitleView(sectionView);
  sectionView->delegate = std::static_pointer_cast<PXMessageController>(shared_from_this());
  auto ignore = BarButtonItem::withTitle("忽略未读", BarButtonItemStyle::Plain,
                                         os::bindWeak(this, [](PXMessageController& self, BarButtonItem&) {
                                           self.ingoreUnreadMessage();
                                         }));
  ignore->setTitleTextAttributes_forState(os::gfx::TextAttributes::withFont(KRUIFont::kr_systemFontOfSize(16)),
                                          ControlStateNormal);
  if (sheet) {
    ignore->setTintColor(Color::rgba(0.4, 0.4, 0.4, 1));
    navigationItem()->setLeftBarButtonItem(nullptr);
  }
  navigationItem()->setRightBarButtonItem(ignore);
  isHiddenRedDot();
  sectionView->setSelectedSection(listType == 0 ? 0 : 1);
}

void PXMessageController::sectionSelect(std::size_t index) {
  listType = (sectionView && sectionView->selectedSection != 0) || (!sectionView && index != 0) ? 1 : 0;
  if (auto db = DatabaseManager::instance()) selectedArray() = db->queryMesssageList(listType == 0);
  reloadTableIfLoaded();
}

std::size_t PXMessageController::tableView_numberOfRowsInSection(TableView& table, std::size_t) {
  auto& rows = selectedArray();
  auto empty = errorViews();
  if (rows.empty()) {
    if (sheetForm())
      empty->setFrame(makeRect(0, table.y() - 90, table.w(), table.h() + 90));
    else
      empty->setFrame(makeRect(0, 0, table.w(), table.h()));
    if (!empty->superview()) table.addSubview(empty);
  } else {
    empty->removeFromSuperview();
  }
  return rows.size();
}

double PXMessageController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) { return 68; }

TableViewCellRef PXMessageController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXMessageListCell>(
      table.dequeueReusableCellWithIdentifier(PXMessageListCell::kReuseIdentifier));
  if (!cell) {
    cell = std::make_shared<PXMessageListCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, PXMessageListCell::kReuseIdentifier);
  }
  auto& rows = selectedArray();
  cell->setModel(rows[indexPath.row]);
  if (cell->bottomline) cell->bottomline->setHidden(indexPath.row + 1 == rows.size());
  return cell;
}

void PXMessageController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath_animated(indexPath, true);
  auto chat = std::make_shared<PXChatController>();
  auto& rows = selectedArray();
  if (indexPath.row >= rows.size()) return;
  auto row = rows[indexPath.row];
  if (row->unreadCount > 0) row->unreadCount = 0;
  table.reloadRowsAtIndexPaths_withRowAnimation({indexPath}, TableViewRowAnimation::None);
  auto partner = std::make_shared<SimpleUserInfo>();
  partner->name = row->name;
  partner->uid = row->uid;
  partner->head = row->head;
  partner->level = row->level;
  partner->gender = row->gender;
  chat->setToUserInfo(partner);
  if (auto db = DatabaseManager::instance()) db->ignoreUnreadMessage_isFriend(*row, listType == 0);
  PXAppUtils::updateIconBadgeUnreadCount(0);
  if (listText(row->uid) == kListSystemUid) chat->isSystemMessage = true;
  os::NotificationCenter::defaultCenter().postNotificationName(PXXMPPManager::kNotificationMessageUnreadCountChange);
  isForbidenUser_andController(row, chat);
}

void PXMessageController::isForbidenUser_andController(const std::shared_ptr<PXMessageListModel>& row,
                                                       const std::shared_ptr<PXChatController>& chat) {
  if (listText(row->uid) != kListSystemUid) chat->isForbidenUser();
  if (auto nav = navigationController()) nav->pushViewController_animated(chat, true);
}

void PXMessageController::tableView_commitEditingStyle_forRowAtIndexPath(TableView& table, TableViewCellEditingStyle,
                                                                         const IndexPath& indexPath) {
  auto& rows = selectedArray();
  if (indexPath.row >= rows.size()) return;
  auto row = rows[indexPath.row];
  if (auto db = DatabaseManager::instance()) {
    db->deleteMessageList_isFriend(*row, listType == 0);
    db->deleteMessageWithMessageUid(listText(row->uid));
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
  if (row->unreadCount > 0) PXAppUtils::updateIconBadgeUnreadCount(0);
  table.deleteRowsAtIndexPaths_withRowAnimation({indexPath}, TableViewRowAnimation::Top);
  os::NotificationCenter::defaultCenter().postNotificationName(PXXMPPManager::kNotificationMessageUnreadCountChange);
  table.reloadData();
}

void PXMessageController::ingoreUnreadMessage() {
  std::int64_t total = 0;
  auto db = DatabaseManager::instance();
  for (auto* rows : {&friendMessageArray_, &noAttentionMessageArray_}) {
    bool followed = rows == &friendMessageArray_;
    for (auto& row : *rows) {
      total += row->unreadCount;
      row->unreadCount = 0;
      if (db) db->ignoreUnreadMessage_isFriend(*row, followed);
    }
  }
  if (total == 0) UIViewControllerToast::showMessage("没有未读消息");
  PXAppUtils::updateIconBadgeUnreadCount(0);
  os::NotificationCenter::defaultCenter().postNotificationName(PXXMPPManager::kNotificationMessageUnreadCountChange);
}

void PXMessageController::isHiddenRedDot() {
  reloadArrays();
  reloadTableIfLoaded();
  std::int64_t followed = 0, other = 0;
  for (auto& r : friendMessageArray_) followed += r->unreadCount;
  for (auto& r : noAttentionMessageArray_) other += r->unreadCount;
  if (sectionView) {
    if (sectionView->FriendBedgeImageView) sectionView->FriendBedgeImageView->setHidden(followed < 1);
    if (sectionView->noAttentionBedgeImageView) sectionView->noAttentionBedgeImageView->setHidden(other < 1);
  }
}

void PXMessageController::moveMessageList(const os::Value& object) {
  os::Dictionary payload = object.isDictionary() ? object.dict() : os::Dictionary();
  isFriend = payload.get(kRelationChangeKey).toInt() != 0;
  std::string uid = listText(payload.get(kRelationChangeWithUidKey));
  auto& other = isFriend ? noAttentionMessageArray_ : friendMessageArray_;
  auto it = std::find_if(other.begin(), other.end(), [&](const auto& r) { return listText(r->uid) == uid; });
  if (it != other.end()) {
    if (auto db = DatabaseManager::instance()) {
      if (isFriend)
        db->moveNoAttentionMessageListToFriendMessageListWithUid(**it);
      else
        db->moveFriendMessageListToNoAttentionMessageListWithUid(**it);
    }
  }
  isHiddenRedDot();
}

void PXMessageController::receivedMessage(const std::shared_ptr<PXMessage>& message) {
  if (auto db = DatabaseManager::instance()) db->updateHead_uid(listText(message->head), listText(message->uid));
  reloadArrays();
  reloadTableIfLoaded();
}

void PXMessageController::selfSendMessage_messageList_isFriend(const std::shared_ptr<PXMessage>& message,
                                                               const std::shared_ptr<PXMessageListModel>& given, bool) {
  auto& search = isFriend ? friendMessageArray_ : noAttentionMessageArray_;
  bool toFollowed = isFriend || listText(message->uid) == kListSystemUid;
  auto& place = toFollowed ? friendMessageArray_ : noAttentionMessageArray_;
  auto at = [&]() -> std::size_t {
    if (&place == &friendMessageArray_)
      return !place.empty() && listText(place.front()->uid) == kListSystemUid ? 1 : 0;
    return 0;
  };
  auto db = DatabaseManager::instance();
  std::string uid = listText(given->uid);
  auto it = std::find_if(search.begin(), search.end(), [&](const auto& r) { return listText(r->uid) == uid; });
  if (it != search.end()) {
    auto row = *it;
    row->updateWithMessageListModel(*given);
    if (db) db->updateMessageListWithMessage_isFriend(*row, isFriend);
    auto p = std::find(place.begin(), place.end(), row);
    if (p != place.end()) place.erase(p);
    place.insert(place.begin() + static_cast<std::ptrdiff_t>(std::min(at(), place.size())), row);
  } else {
    auto row = std::make_shared<PXMessageListModel>();
    row->updateWithMessageListModel(*given);
    if (db) db->insertMessageList_isFriend(*row, isFriend);
    place.insert(place.begin() + static_cast<std::ptrdiff_t>(std::min(at(), place.size())), row);
  }
  reloadTableIfLoaded();
}
