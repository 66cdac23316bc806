#pragma once
// A second instance of the app for tests with two (or more) app processes: this test
// binary run again with only one test selected, a test that the peer registers when
// the environment says it is the peer (see tests/shell/GiftRoadTest.cpp).
//
//   pid_t pid = startPeerProcess("GiftPeer.Run", {"PX_GIFT_PEER=1", "PX_PEER_API=..."},
//                                home + "/out.txt");
//   ... ::waitpid(pid, &status, WNOHANG) ... readPeerOutput(home + "/out.txt")

#include <sys/types.h>

#include <string>
#include <vector>

namespace px::test {

// Starts the peer with `settings` ("NAME=value") added to this process's environment;
// its standard output goes to the file `output`. The peer's pid, or -1.
pid_t startPeerProcess(const std::string& testFilter, const std::vector<std::string>& settings,
                       const std::string& output);

// What the peer has written to its output so far.
std::string readPeerOutput(const std::string& output);

}  // namespace px::test
