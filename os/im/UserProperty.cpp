/*
 * Walks the property list through libmosquitto, one pair per pass, until a key matches.
 */
#include "os/im/UserProperty.h"

#include <mqtt_protocol.h>

#include <cstdlib>

namespace os::im {

std::string userProperty(const mosquitto_property* props, const std::string& name) {
  std::string found;
  const mosquitto_property* prop = props;
  bool skipFirst = false;
  while (true) {
    char* key = nullptr;
    char* value = nullptr;
    prop = mosquitto_property_read_string_pair(prop, MQTT_PROP_USER_PROPERTY, &key, &value, skipFirst);
    // The next read must start after the pair just returned.
    skipFirst = true;
    if (!prop) break;
    bool match = key && name == key;
    if (match && value) found = value;
    // The reader hands out heap copies, freed here before the loop may break.
    std::free(key);
    std::free(value);
    if (match) break;
  }
  return found;
}

}  // namespace os::im
