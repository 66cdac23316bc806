#pragma once
// PXJSONModel — models filled from the JSON objects of API replies, and written back
// as JSON, by property name.
//
//   auto room = PXJSONModel::modelWithJSON<PXLiveRoomModel>(reply);   // a new model
//   PXJSONModel::fill(*room, reply);                                  // only keys present
//   os::Dictionary json = PXJSONModel::JSONObject(*room);
//
// Reading: a JSON member sets the writable registered property of exactly its name
// (case included; a class may rename one, see setJSONKey_forProperty). Numbers given
// as text and texts given as numbers are converted; a JSON object fills a new model of
// the property's declared class; lists are kept as received; members without a
// property, and members of a kind the property cannot take, are ignored; JSON null
// empties a field (no text, 0, false, no model). Keys the object lacks leave their
// fields as they were.
//
// Writing: every property with a reader and a writer becomes a member under its name
// (or its rename); numbers as numbers, flags as true or false; absent texts and
// absent models are left out; nested models are written as objects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"

struct PXJSONModel {
  // The class's property `property` is read from and written to the JSON key
  // `jsonKey` (and the property's own name no longer counts).
  static void setJSONKey_forProperty(const os::ClassInfo& cls, const std::string& jsonKey,
                                     const std::string& property);

  // Sets the fields whose keys the JSON object holds. Anything but an object is
  // ignored.
  static void fill(os::Object& model, const os::Value& json);

  template <class T>
  static std::shared_ptr<T> modelWithJSON(const os::Value& json) {
    auto m = std::make_shared<T>();
    fill(*m, json);
    return m;
  }

  static os::Dictionary JSONObject(const os::Object& model);

  // The readings `fill` gives one member, for a model that reads its members in one
  // pass of its own. A member of a kind the field cannot take leaves it as it was.
  static void readText(const os::Value& member, os::Value& field);
  static void readFlag(const os::Value& member, bool& field);
  template <class T>
  static void readInteger(const os::Value& member, T& field) {
    if (auto v = integerOf(member)) field = static_cast<T>(*v);
  }

 private:
  static std::optional<std::int64_t> integerOf(const os::Value& member);
};
