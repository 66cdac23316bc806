#include "app/base/PXPagedList.h"

#include "app/net/Api.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "os/ui/ScrollView.h"

void PXPagedList::endHeader(os::ui::ScrollView& list) {
  loading_ = false;
  if (auto header = list.refreshHeader()) header->endRefreshing();
}

void PXPagedList::resetFooter(os::ui::ScrollView& list) {
  if (auto footer = list.loadMoreFooter()) footer->resetNoMoreData();
}

void PXPagedList::endFooter(os::ui::ScrollView& list) {
  loading_ = false;
  if (auto footer = list.loadMoreFooter()) footer->endRefreshing();
}

void PXPagedList::endAtLast(os::ui::ScrollView& list) {
  loading_ = false;
  if (auto footer = list.loadMoreFooter()) footer->endRefreshingWithNoMoreData();
}

std::optional<os::Array> PXPagedList::nextRows(os::ui::ScrollView& list, const api::Reply& reply, const char* key) {
  endFooter(list);
  if (reply.failed()) {
    if (reply.error) UIViewControllerToast::showMessage(reply.error->domain);
    return std::nullopt;
  }
  os::Array rows = reply.dict[key].array();
  if (rows.empty()) {
    endAtLast(list);
    return std::nullopt;
  }
  return rows;
}
