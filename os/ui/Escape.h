#pragma once
// os::ui::pressEscape — the desktop's Escape key: the back of what is in front.
//
// In this order, the first that answers acts:
//   1. what lies on the window above the screens, from the front: an alert or action
//      sheet is cancelled (its cancel button, or a plain button that says cancel; one
//      with neither takes the key and stays);
//      a view that knows its own way out (View::handleEscape) takes it; a cover over
//      the whole window is tapped where nothing lies on it, as a finger outside a
//      pop-up would tap it (a cover that a tap does not close stays, and so does
//      what it holds back); a toast or anything else that takes no touches is passed;
//   2. the keyboard of the focused text input goes down (the typed text stays), as a
//      tap beside the input puts it away;
//   3. what a navigation controller holding the front screen keeps above its bar (a
//      pop-up laid over the whole stack), as in 1;
//   4. the front screen (frontScreen) and the screens holding it (ViewController::handleEscape: a
//      picker cancels, an action-style alert runs its cancel action);
//   5. the front screen's way back in its navigation stack: the left item of its bar
//      (the back button a person taps), or, with the bar hidden, the pop an edge swipe
//      would make where the screen lets the swipe begin. The root of a stack that was
//      not presented has no way back.
// Returns whether something took the key.

#include "os/ui/ViewController.h"

namespace os::ui {

// The screen at the front of the window, the one Escape and Return act on: the screen
// whose view lies frontmost on the window (a presented screen over the root's,
// whoever presented it), past what it presents, its navigation stack's top and its
// tab bar's selected tab.
ViewControllerRef frontScreen(const WindowRef& window);

bool pressEscape(const WindowRef& window);

// os::ui::pressReturn — the desktop's Return key on an alert: the frontmost alert (on
// the window or presented) takes its default button (AlertView::defaultButtonIndex,
// AlertController::handleReturn) and takes the key. False when no alert is in front:
// the key then goes to the focused text input.
bool pressReturn(const WindowRef& window);

}  // namespace os::ui
