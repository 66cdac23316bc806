#pragma once
// The me area's screens on a window, against the devserver's sample world, with the
// accounts tests' helpers (sign-in, show, tap, type, toasts, alerts) and a few of
// their own: the rows of a table, the screen on top, a picture compared with its
// reference under snapshots/me/.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "accounts/public/AccountsRoutes.h"
#include "elves/public/ElvesRoutes.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/gfx/Image.h"
#include "os/ui/Render.h"
#include "os/ui/TableView.h"
#include "os/ui/TableViewCell.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/app/ReferencePicture.h"

namespace px::test {

class MeScreensTest : public AccountsTest {
 protected:
  MeScreensTest() {
    // The screens the settings open of the accounts and elves areas.
    registerAccountsRoutes();
    registerElvesRoutes();
    routes().recordHomePages(accounts::routes::otherHomePage);
    BaseUserSession::provide<PXXMPPManager>();
    BaseUserSession::newSession();
    if (auto session = currentUserSession()) session->newUserSession();
  }

  // The titles of a table's rows in one section, as their cells show them.
  static std::vector<std::string> rowTitles(const std::shared_ptr<os::ui::TableView>& table, std::size_t section) {
    std::vector<std::string> out;
    table->layoutIfNeeded();
    for (std::size_t r = 0; r < table->numberOfRowsInSection(section); ++r) {
      auto cell = table->dataSource()->tableView_cellForRowAtIndexPath(*table, os::ui::IndexPath::forRow(r, section));
      out.push_back(cell && cell->textLabel() ? cell->textLabel()->text() : std::string());
    }
    return out;
  }
  // A person taps the row.
  void selectRow(const std::shared_ptr<os::ui::TableView>& table, std::size_t row, std::size_t section = 0) {
    table->delegate()->tableView_didSelectRowAtIndexPath(*table, os::ui::IndexPath::forRow(row, section));
    loop().advance(1);
  }
  template <class T>
  std::shared_ptr<T> topAs(const std::shared_ptr<os::ui::NavigationController>& nav) {
    loop().advance(1);
    return std::dynamic_pointer_cast<T>(nav->topViewController());
  }

  // Draws the window (to the build's me/<name>.png) and compares it with the reviewed
  // picture of the same name.
  std::string drawScreen(const std::string& name) {
    loop().advance(1);
    std::string path = drawnPicturePath("me/" + name);
    EXPECT_TRUE(os::ui::writeViewPNG(*window(), path)) << path;
    EXPECT_MATCHES_REFERENCE(path, "me/" + name);
    return path;
  }
};

}  // namespace px::test
