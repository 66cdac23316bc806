#pragma once
// PXPagedList — the paging of one list screen: the page it asked for last, whether a
// page is on its way, the rows a page brings (replacing the list on the first page,
// added after it on the others) and the states of the list's pull-to-refresh header
// and load-more footer when a page ends.
//
// A list screen asks first() on a refresh and next() on a load-more for the page
// number its request carries, and ends the request with the ends below, in the order
// its screen makes them (some screens end the footer before they read the reply,
// some after). A missing header or footer is passed over.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "os/core/Value.h"

namespace os::ui {
class ScrollView;
}
namespace api {
struct Reply;
}

class PXPagedList final {
 public:
  // `page` is the page counted as asked for before the first refresh (screens that
  // count from 0 ask a load-more before any refresh for page 1; those that count from
  // the first page, for page 2).
  explicit PXPagedList(std::int64_t page = 0, std::int64_t firstPage = 1) : firstPage_(firstPage), page_(page) {}

  // Starts over at the first page and returns its number.
  std::int64_t first() {
    page_ = firstPage_;
    loading_ = true;
    return page_;
  }
  // Moves on to the page after the last one asked for and returns its number.
  std::int64_t next() {
    ++page_;
    loading_ = true;
    return page_;
  }
  // Takes back a next() whose page did not come: the next load-more asks for it again.
  void back() { --page_; }

  std::int64_t page() const { return page_; }
  bool isFirst(std::int64_t page) const { return page == firstPage_; }
  bool onFirst() const { return isFirst(page_); }
  bool loading() const { return loading_; }

  // The rows of page `page`: they replace `rows` on the first page and are added
  // after them otherwise. `decode` turns one entry into a row.
  template <class Row, class Decode>
  void take(std::vector<Row>& rows, std::int64_t page, const os::Array& entries, Decode decode) const {
    if (isFirst(page)) rows.clear();
    for (const auto& e : entries) rows.push_back(decode(e));
  }

  // ---- the ends of a request ----
  // The pull-to-refresh header is done.
  void endHeader(os::ui::ScrollView& list);
  // The load-more footer may load again (after a refresh).
  void resetFooter(os::ui::ScrollView& list);
  // The load-more footer is done.
  void endFooter(os::ui::ScrollView& list);
  // The list is at its end: the footer stops until the next refresh.
  void endAtLast(os::ui::ScrollView& list);
  // A first page's end: the header is done and the footer may load again.
  void endFirst(os::ui::ScrollView& list) {
    endHeader(list);
    resetFooter(list);
  }
  // A further page's end: the footer is done, and a page without rows ends the list.
  void endNext(os::ui::ScrollView& list, bool rows) {
    endFooter(list);
    if (!rows) endAtLast(list);
  }
  // The reply of a further page, for the lists that read its rows under `key`
  // whatever its "state": the footer is done; a failed request shows its error and
  // gives nothing; a page without rows ends the list and gives nothing.
  std::optional<os::Array> nextRows(os::ui::ScrollView& list, const api::Reply& reply, const char* key);

 private:
  std::int64_t firstPage_;
  std::int64_t page_;
  bool loading_ = false;
};
