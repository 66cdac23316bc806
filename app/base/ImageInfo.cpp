/*
 * Registers the carousel's picture entry and fills one from its three values, without checking the
 * address or loading anything.
 */
#include "app/base/ImageInfo.h"

OS_REGISTER(ImageInfo) {}

std::shared_ptr<ImageInfo> ImageInfo::imageInfoWithUrl_isWebImage_placeholder(const std::string& url, bool isWebImage,
                                                                             const std::string& placeholder) {
  auto info = std::make_shared<ImageInfo>();
  info->imageUrl = url;
  info->isWebImage = isWebImage;
  info->placeholder = placeholder;
  return info;
}
