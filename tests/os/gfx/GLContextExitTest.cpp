// A process ends cleanly while a thread that drew with GL still runs, as the context
// threads of the push engine do in every process that went live. The renderer's
// per-thread state sits in dynamic thread-local blocks the C library mallocs; a block
// that starts 16 bytes past a page boundary is the one the sanitizer runtime misreads
// at the leak check. About one thread in 256 gets one: the child here starts threads
// that touch the renderer's thread-local state until one has such a block, and ends
// while it runs.

#include <gtest/gtest.h>

#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "os/gfx/GLContext.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/PeerProcess.h"

#if defined(__SANITIZE_ADDRESS__)
#define PX_LEAK_CHECKED 1
// Whether `p` is the start of a block of the sanitizer's allocator (malloc's).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

extern "C" void* __tls_get_addr(void*);

namespace gl_context_exit_test {

// The thread-local blocks of the loaded libraries, by module number.
std::set<std::size_t> tlsModules() {
  std::set<std::size_t> out;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_tls_modid) static_cast<std::set<std::size_t>*>(data)->insert(info->dlpi_tls_modid);
        return 0;
      },
      &out);
  return out;
}

#if defined(PX_LEAK_CHECKED)
// The child: says on its output what it did, then ends through exit() (the leak check).
class GLExitChild : public ::testing::Test {
 public:
  void TestBody() override {
    const auto before = tlsModules();
    auto context = os::gfx::GLContext::create();
    if (!context) {
      std::printf("no GL here\n");
      return;
    }
    std::set<std::size_t> renderer;  // what EGL loaded for the context
    for (auto m : tlsModules())
      if (!before.count(m)) renderer.insert(m);
    if (renderer.empty()) {
      std::printf("no dynamic thread-local state\n");
      return;
    }
    for (int i = 0; i < 100000; ++i) {
      std::promise<bool> placed;
      auto answer = placed.get_future();
      std::thread thread([&placed, renderer] {
        // What the renderer's first use of its thread-local state on a thread does.
        bool onTheEdge = false;
        for (auto module : renderer) {
          struct {
            unsigned long module, offset;
          } index{module, 0};
          void* block = __tls_get_addr(&index);
          if (__sanitizer_get_ownership(block) && reinterpret_cast<std::uintptr_t>(block) % 4096 == 16)
            onTheEdge = true;
        }
        placed.set_value(onTheEdge);
        if (onTheEdge)
          for (;;) ::pause();
      });
      if (answer.get()) {
        thread.detach();
        std::printf("thread %d runs on at exit\n", i);
        std::fflush(stdout);
        return;
      }
      thread.join();
    }
    std::printf("no block on the edge\n");
  }
};

// Registered only in the child, so a normal run lists no such test.
const bool kChildRegistered = std::getenv("PX_GL_EXIT_CHILD") &&
                              (::testing::RegisterTest("GLExitChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                                                       []() -> ::testing::Test* { return new GLExitChild; }),
                               true);
#endif

TEST(GLContextExitTest, AProcessEndsCleanlyWhileAThreadThatDrewRuns) {
#if !defined(PX_LEAK_CHECKED)
  GTEST_SKIP() << "the leak check runs in the sanitizer build";
#else
  px::test::TempDir dir;
  const std::string output = dir.path() + "/out.txt";
  pid_t pid = px::test::startPeerProcess("GLExitChild.Run", {"PX_GL_EXIT_CHILD=1"}, output);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string said = px::test::readPeerOutput(output);
  if (said.find("no GL here") != std::string::npos || said.find("no dynamic thread-local") != std::string::npos)
    GTEST_SKIP() << said;
  ASSERT_NE(said.find("runs on at exit"), std::string::npos) << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child ended with status " << status << " (its standard error is above)\n" << said;
#endif
}

}  // namespace gl_context_exit_test
