#pragma once
// PXEdModel — one fact of a home page's profile table: a title and its detail.

#include <string>

#include "os/core/Object.h"

class PXEdModel : public os::Object {
  OS_CLASS(PXEdModel, os::Object)
 public:
  PXEdModel() = default;
  PXEdModel(std::string t, std::string d) : title(std::move(t)), detaiTitle(std::move(d)) {}
  std::string title;
  std::string detaiTitle;
};
