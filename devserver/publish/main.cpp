// pexora-im-publish: sends one server message through the messaging relay of a
// running devserver, for trying the app by hand.
//   pexora-im-publish --broker-port P [--secret-file FILE] (--user UID | --room ID) 'ENVELOPE JSON'
// The message goes to "srv/send/u/<uid>" or "srv/send/r/<room>", which only server
// connections may write; the relay publishes it (holding it for a user who never
// connected).
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ctime>
#include <string>

#include "broker/ChatSign.h"
#include "os/im/Topics.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string target, text, secret = imsign::kDefaultSecret;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--broker-port") port = std::atoi(next().c_str());
    else if (a == "--secret") secret = next();
    else if (a == "--secret-file") {
      std::ifstream in(next());
      if (!in || !std::getline(in, secret) || secret.empty()) return 2;
    }
    else if (a == "--user") target = "srv/send/u/" + next();
    else if (a == "--room") target = "srv/send/r/" + next();
    else text = a;
  }
  std::string id = target.substr(target.rfind('/') + 1);
  if (port <= 0 || target.empty() || text.empty() || !os::im::topics::isSegment(id)) {
    std::fprintf(stderr, "usage: %s --broker-port P (--user UID | --room ID) 'ENVELOPE'\n", argv[0]);
    return 2;
  }
  mosquitto_lib_init();
  mosquitto* mosq = mosquitto_new(nullptr, true, nullptr);
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  std::int64_t ts = std::time(nullptr);
  std::string sig = imsign::sign(secret, imsign::kServerIdentity, "", "", {}, ts, "publish");
  mosquitto_username_pw_set(mosq, imsign::kServerIdentity, imsign::connectPassword(ts, "publish", sig).c_str());
  if (mosquitto_connect(mosq, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "no broker on port %d\n", port);
    return 1;
  }
  int rc = mosquitto_publish(mosq, nullptr, target.c_str(), static_cast<int>(text.size()), text.data(), 1, false);
  for (int i = 0; i < 50 && rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq); ++i) mosquitto_loop(mosq, 100, 1);
  mosquitto_loop(mosq, 100, 1);
  mosquitto_disconnect(mosq);
  mosquitto_loop(mosq, 100, 1);
  mosquitto_destroy(mosq);
  mosquitto_lib_cleanup();
  return rc == MOSQ_ERR_SUCCESS ? 0 : 1;
}
