#pragma once
// ImageInfo — one picture of the banner carousel: an address to load, or the name of
// a picture among the application's resources.

#include <memory>
#include <string>

#include "os/core/Object.h"

class ImageInfo : public os::Object {
  OS_CLASS(ImageInfo, os::Object)
 public:
  static std::shared_ptr<ImageInfo> imageInfoWithUrl_isWebImage_placeholder(const std::string& url, bool isWebImage,
                                                                          const std::string& placeholder);
  std::string imageUrl;
  bool isWebImage = false;
  std::string placeholder;  // kept; the carousel shows its own placeholder
};
