/*
 * Checks the mail address URL that is built from receivers, subject and body and then opened.
 */
#include <gtest/gtest.h>

#include "framework/debug/KRIOSTools.h"
#include "os/system/Application.h"

TEST(KRIOSTools, MailURLJoinsReceiversAndEscapesWhatAURLCannotHold) {
  // The application object is shared, so URLs opened earlier would spoil the count.
  os::Application::shared().resetForTesting();
  KRIOSTools::launchMailAppWithReceiver_subject_contentBody({"a@x.cn", "b@x.cn"}, "?subject=反馈", "&body=100% ok");
  ASSERT_EQ(os::Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(os::Application::shared().openedURLs()[0],
            "mailto:a@x.cn,b@x.cn?subject=%E5%8F%8D%E9%A6%88&body=100%25%20ok");
  EXPECT_EQ(KRIOSTools::mailURL({}, "", ""), "mailto:");
  os::Application::shared().resetForTesting();
}
