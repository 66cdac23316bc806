#include "os/ui/DisplayChanges.h"

#include <atomic>

#include "os/ui/View.h"

namespace os::ui {

namespace {
std::atomic<std::uint64_t> gGeneration{1};

bool layerAnimates(const Layer& layer, double now) {
  if (layer.isHidden()) return false;
  if (layer.hasAnimationInProgress(now)) return true;
  if (auto mask = layer.mask(); mask && layerAnimates(*mask, now)) return true;
  for (auto& sub : layer.sublayers())
    if (layerAnimates(*sub, now)) return true;
  return false;
}
}  // namespace

std::uint64_t displayGeneration() { return gGeneration.load(std::memory_order_relaxed); }

void noteDisplayChange() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

bool hasVisibleAnimation(const View& view, double now) {
  if (layerAnimates(view.layer(), now)) return true;
  if (view.layer().isHidden()) return false;
  for (auto& sub : view.subviews())
    if (hasVisibleAnimation(*sub, now)) return true;
  return false;
}

}  // namespace os::ui
