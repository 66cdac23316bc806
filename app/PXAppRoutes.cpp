/*
 * Reaches the routes by a checked cast of the application's delegate, and joins the receipts path
 * without creating the folder.
 */
#include "app/PXAppRoutes.h"

#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"
#include "os/system/Sandbox.h"

std::shared_ptr<PXAppRoutes> PXAppRoutes::shared() {
  OS_ASSERT_MAIN_THREAD();
  return std::dynamic_pointer_cast<PXAppRoutes>(os::Application::shared().delegate());
}

std::string PXAppRoutes::receiptFolderPath() { return os::Sandbox::documentsDirectory() + "/" + kReceiptFolder; }
