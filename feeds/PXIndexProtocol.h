#pragma once
// PXIndexProtocol — how the home container drives each of its feed lists.

class PXIndexProtocol {
 public:
  virtual ~PXIndexProtocol() = default;
  // Begins the pull-to-refresh of the list's header (the list then refreshes).
  virtual void indexShouldRefresh() = 0;
  // Whether the list answers the status-bar tap by scrolling to its top.
  virtual void setTableViewToTop(bool top) = 0;
  // The list has become the visible section.
  virtual void ViewDidShow() = 0;
};
