#pragma once
// What a screen showing a view tree needs to redraw only when the picture may have
// changed: a count that moves on every change that can alter what is drawn (a
// layer's values, contents or animations, the view tree, a view asking to be drawn
// or laid out again), and whether a tree presents an animation in progress.
// Main thread, like the views themselves.

#include <cstdint>

namespace os::ui {

class View;

// Moves on every change that may show (never goes back).
std::uint64_t displayGeneration();
void noteDisplayChange();

// True when a visible layer of the view's tree (views, extra sublayers and masks)
// presents an animation that is running at `now`: its picture changes with time.
bool hasVisibleAnimation(const View& view, double now);
// True when a visible layer of the tree has an animation that runs, or waits to run,
// to an end after `now` (a transition, a sheet sliding in); endless ones (a spinner,
// a looping picture) do not count: the tree is settled when this is false.
bool hasAnimationRunningToAnEnd(const View& view, double now);

}  // namespace os::ui
