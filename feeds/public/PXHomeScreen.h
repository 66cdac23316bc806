#pragma once
// PXHomeScreen — the home tab's screen as the tab bar sees it: a tap on the home tab
// while it shows refreshes the feed in view.

class PXHomeScreen {
 public:
  virtual ~PXHomeScreen() = default;
  virtual void shouldRefresh() = 0;
};
