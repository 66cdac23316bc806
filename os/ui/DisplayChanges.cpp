/*
 * Keeps one process-wide count of display changes and finds running animations by walking views,
 * their layers, masks and sublayers, stopping at the first match.
 */
#include "os/ui/DisplayChanges.h"

#include <atomic>

#include "os/ui/View.h"

namespace os::ui {

namespace {
std::atomic<std::uint64_t> gGeneration{1};

bool layerAnimates(const Layer& layer, double now, bool endless) {
  // A hidden layer also hides its mask and sublayers, so the whole branch is skipped.
  if (layer.isHidden()) return false;
  if (layer.hasAnimationInProgress(now, endless)) return true;
  if (auto mask = layer.mask(); mask && layerAnimates(*mask, now, endless)) return true;
  for (auto& sub : layer.sublayers())
    if (layerAnimates(*sub, now, endless)) return true;
  return false;
}

bool treeAnimates(const View& view, double now, bool endless) {
  if (layerAnimates(view.layer(), now, endless)) return true;
  // The layer check answers false for hidden and for still layers alike; only hidden ones end the
  // walk here.
  if (view.layer().isHidden()) return false;
  for (auto& sub : view.subviews())
    if (treeAnimates(*sub, now, endless)) return true;
  return false;
}
}  // namespace

std::uint64_t displayGeneration() { return gGeneration.load(std::memory_order_relaxed); }

// Relaxed order loses no increments but does not order other memory.
void noteDisplayChange() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

bool hasVisibleAnimation(const View& view, double now) { return treeAnimates(view, now, true); }

bool hasAnimationRunningToAnEnd(const View& view, double now) { return treeAnimates(view, now, false); }

}  // namespace os::ui
