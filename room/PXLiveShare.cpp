/*
 * Offers a room's link to the share manager and handles the Sina and copy-link targets here when
 * the manager declines.
 */
#include "room/PXLiveShare.h"

#include <optional>

#include "app/utils/PXExtensions.h"
#include "os/system/Pasteboard.h"

void PXShareLiveRoomTo(std::int32_t code, const ShareContentRef& content, const std::string& anchorPicture) {
  auto manager = PXShareManager::defaultCloudManger();
  std::string title = content ? content->titleText() : std::string();
  std::string text = content ? content->contentText() : std::string();
  std::string url = content ? content->urlText() : std::string();
  // When this returns true, nothing below runs a second share; other codes that return false get
  // no fallback.
  if (!manager->shareLinkTo(code, title, text, anchorPicture, url)) {
    if (code == PXShareManager::kSina) {
      manager->sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(title, std::nullopt, url, std::nullopt,
                                                                            text);
    } else if (code == PXShareManager::kCopyLink) {
      os::Pasteboard::generalPasteboard().setString("邀请你来玩Kelva直播" + url);
      UIViewControllerToast::showMessage("复制成功");
    }
  }
  // Code 17, for example, leaves shareTo as it was, yet the content still becomes current.
  if (content && code >= 1 && code <= 16) content->shareTo = code;
  manager->setCurrentShareContent(content);
}
