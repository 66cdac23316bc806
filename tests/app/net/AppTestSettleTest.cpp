// AppTest::settle, which snapshot tests draw after: a request that background work
// starts after the last reply has been handled is waited for too (a picture looked
// up in its cache first and fetched after: drawn before it came, a feed showed its
// placeholder on a busy machine).

#include <atomic>

#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"
#include "tests/support/app/AppFixture.h"

namespace px::test {
namespace {

class AppTestSettleTest : public AppTest {
 protected:
  // Queues a lookup that fetches an address and, `hops` times over, queues the next
  // one from the fetch's reply; the last reply counts in `done`.
  void lookUpThenFetch(int hops) {
    std::string url = server().baseURL() + "/no-such-picture.png";
    os::dispatchAsync(os::globalQueue(), [this, url, hops] {
      auto task = os::net::Session::shared().dataTask(os::net::URLRequest{url}, [this, hops](auto&&...) {
        if (hops > 1) lookUpThenFetch(hops - 1);
        else ++done;
      });
      task->resume();
    });
  }
  std::atomic<int> done{0};
};

TEST_F(AppTestSettleTest, WaitsForRequestsThatQueuedWorkStartsOneAfterAnother) {
  for (int hops : {1, 3}) {
    done = 0;
    lookUpThenFetch(hops);
    lookUpThenFetch(hops);
    settle();
    EXPECT_EQ(done, 2) << hops << " hops";
  }
}

}  // namespace
}  // namespace px::test
