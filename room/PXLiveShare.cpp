#include "room/PXLiveShare.h"

#include <optional>

#include "app/utils/PXExtensions.h"
#include "os/system/Pasteboard.h"

void PXShareLiveRoomTo(std::int32_t code, const ShareContentRef& content, const std::string& anchorPicture) {
  auto manager = PXShareManager::defaultCloudManger();
  std::string title = content ? content->titleText() : std::string();
  std::string text = content ? content->contentText() : std::string();
  std::string url = content ? content->urlText() : std::string();
  switch (code) {
    case PXShareManager::kWeiXinSession:
      manager->weiXinShareToPeopleWithTitle_text_WebImgUrl_ForLinkStr(title, text, anchorPicture, url);
      break;
    case PXShareManager::kWeiXinTimeline:
      manager->weiXinShareToGroupText_WebImgUrl_ForLinkStr(text, anchorPicture, url);
      break;
    case PXShareManager::kSina:
      manager->sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(title, std::nullopt, url, std::nullopt,
                                                                            text);
      break;
    case PXShareManager::kQQ:
    case PXShareManager::kQZone:
      // The manager keeps the choice: set it every time, or a QQ share after a
      // QZone one would go to QZone.
      manager->setIsQQZone(code == PXShareManager::kQZone);
      manager->tencentShareTitle_shareText_webImageUrl_linkUrl(title, text, anchorPicture, url);
      break;
    case PXShareManager::kCopyLink:
      os::Pasteboard::generalPasteboard().setString("邀请你来玩Kelva直播" + url);
      UIViewControllerToast::showMessage("复制成功");
      break;
    default:
      break;
  }
  if (content && code >= 1 && code <= 16) content->shareTo = code;
  manager->setCurrentShareContent(content);
}
