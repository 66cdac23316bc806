#include "models/PXJSONModel.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

enum class FieldKind { Text, Integer, Flag, Real, List, Dictionary, Model, Other };

struct Field {
  FieldKind kind = FieldKind::Other;
  std::string className;  // of a model field
};

// The type part of the runtime attributes: T@"NSString",C,N,V_x -> @"NSString".
Field fieldOf(const os::PropertyInfo& p) {
  Field f;
  const std::string& a = p.attributes;
  if (a.size() < 2 || a[0] != 'T') return f;
  std::string enc = a.substr(1, a.find(',') == std::string::npos ? std::string::npos : a.find(',') - 1);
  if (enc.empty()) return f;
  switch (enc[0]) {
    case 'c': case 's': case 'i': case 'l': case 'q': case 'C': case 'S': case 'I': case 'L': case 'Q':
      f.kind = FieldKind::Integer;
      return f;
    case 'B':
      f.kind = FieldKind::Flag;
      return f;
    case 'f': case 'd':
      f.kind = FieldKind::Real;
      return f;
    case '@': {
      std::string cls = enc.size() > 3 ? enc.substr(2, enc.size() - 3) : std::string();
      if (cls == "NSString" || cls == "NSMutableString") f.kind = FieldKind::Text;
      else if (cls == "NSArray" || cls == "NSMutableArray") f.kind = FieldKind::List;
      else if (cls == "NSDictionary" || cls == "NSMutableDictionary") f.kind = FieldKind::Dictionary;
      else if (!cls.empty() && os::ClassInfo::named(cls)) {
        f.kind = FieldKind::Model;
        f.className = cls;
      }
      return f;
    }
    default:
      return f;
  }
}

std::string numberText(const os::Value& v) {
  switch (v.kind()) {
    case os::Value::Kind::Bool:
      return v.toBool() ? "1" : "0";
    case os::Value::Kind::Int:
      return std::to_string(v.toInt());
    case os::Value::Kind::UInt:
      return std::to_string(v.toUInt());
    default: {
      double d = v.toDouble();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return std::to_string(std::int64_t(d));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", d);
      return buf;
    }
  }
}

// The texts a flag reads as true besides numbers.
bool textFlag(const std::string& s) {
  if (s == "true" || s == "TRUE" || s == "True" || s == "yes" || s == "YES" || s == "Yes") return true;
  if (auto n = os::Value(s).numericValue()) return *n != 0;
  return false;
}

struct Renames {
  std::mutex mutex;
  // class name -> (property -> JSON key)
  std::map<std::string, std::map<std::string, std::string>> byClass;
};
Renames& renames() {
  static Renames* r = new Renames();  // lives as long as the process, like the classes
  return *r;
}

std::string jsonKeyOf(const os::ClassInfo& cls, const std::string& property) {
  auto& r = renames();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto c = r.byClass.find(cls.name());
  if (c == r.byClass.end()) return property;
  auto p = c->second.find(property);
  return p == c->second.end() ? property : p->second;
}

// The classes whose properties count, from the model's own class up to (not
// including) the root object.
std::vector<const os::ClassInfo*> chainOf(const os::Object& model) {
  std::vector<const os::ClassInfo*> chain;
  const os::ClassInfo* root = &os::Object::staticClassInfo();
  for (const os::ClassInfo* c = &model.classInfo(); c && c != root; c = c->superclass()) chain.push_back(c);
  return chain;
}

void assign(os::Object& model, const os::PropertyInfo& p, const Field& f, const os::Value& v) {
  bool null = v.isNull() || v.isKRNull();
  switch (f.kind) {
    case FieldKind::Text:
      if (null) p.setNil(model);
      else if (v.isString()) p.set(model, v);
      else if (v.isNumber()) p.set(model, os::Value(numberText(v)));
      return;
    case FieldKind::Integer:
    case FieldKind::Real:
      if (null) p.set(model, os::Value(0));
      else if (v.isNumber()) p.set(model, v.kind() == os::Value::Kind::Bool ? os::Value(v.toBool() ? 1 : 0) : v);
      else if (v.isString() && f.kind == FieldKind::Integer) p.set(model, os::Value(v.integerReading().value_or(0)));
      else if (v.isString()) p.set(model, os::Value(v.numericValue().value_or(0)));
      return;
    case FieldKind::Flag:
      if (null) p.set(model, os::Value(false));
      else if (v.isNumber()) p.set(model, os::Value(v.toDouble() != 0));
      else if (v.isString()) p.set(model, os::Value(textFlag(v.str())));
      return;
    case FieldKind::List:
      if (null) p.setNil(model);
      else if (v.isArray()) p.set(model, v);
      return;
    case FieldKind::Dictionary:
      if (null) p.setNil(model);
      else if (v.isDictionary()) p.set(model, v);
      return;
    case FieldKind::Model:
      if (null) {
        p.setNil(model);
      } else if (v.isDictionary()) {
        const os::ClassInfo* cls = os::ClassInfo::named(f.className);
        os::ObjectRef nested = cls ? cls->create() : nullptr;
        if (!nested) return;
        PXJSONModel::fill(*nested, v);
        p.set(model, os::Value(nested));
      }
      return;
    case FieldKind::Other:
      return;
  }
}

// What reading JSON into a class needs of it, worked out once per class: its writable
// properties in the order they are filled, each with its kind and its JSON key.
struct Plan {
  struct Entry {
    const os::ClassInfo* cls;
    std::size_t property;  // index in cls->properties()
    Field field;
    os::Value key;
  };
  std::vector<Entry> entries;
  // The chain's classes and how many properties each had, to see a later registration.
  std::vector<std::pair<const os::ClassInfo*, std::size_t>> chain;

  bool current() const {
    for (const auto& [cls, count] : chain)
      if (cls->properties().size() != count) return false;
    return true;
  }
};

struct Plans {
  std::mutex mutex;
  std::map<const os::ClassInfo*, std::shared_ptr<const Plan>> byClass;
};
Plans& plans() {
  static Plans* p = new Plans();  // lives as long as the process, like the classes
  return *p;
}

std::shared_ptr<const Plan> makePlan(const os::Object& model) {
  auto plan = std::make_shared<Plan>();
  for (const os::ClassInfo* cls : chainOf(model)) {
    const auto& properties = cls->properties();
    plan->chain.emplace_back(cls, properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const os::PropertyInfo& p = properties[i];
      if (p.readOnly || !p.set) continue;
      plan->entries.push_back({cls, i, fieldOf(p), os::Value(jsonKeyOf(*cls, p.name))});
    }
  }
  return plan;
}

std::shared_ptr<const Plan> planFor(const os::Object& model) {
  auto& all = plans();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto& plan = all.byClass[&model.classInfo()];
  if (!plan || !plan->current()) plan = makePlan(model);
  return plan;
}

}  // namespace

void PXJSONModel::setJSONKey_forProperty(const os::ClassInfo& cls, const std::string& jsonKey,
                                         const std::string& property) {
  auto& r = renames();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byClass[cls.name()][property] = jsonKey;
  }
  // Not under the renames' lock: a plan is made under the plans' lock and reads the renames.
  auto& all = plans();
  std::lock_guard<std::mutex> plansLock(all.mutex);
  all.byClass.clear();  // keys are worked out again
}

void PXJSONModel::fill(os::Object& model, const os::Value& json) {
  if (!json.isDictionary()) return;
  const os::Dictionary& d = json.dict();
  auto plan = planFor(model);
  for (const Plan::Entry& e : plan->entries) {
    os::Value v = d.get(e.key);  // a dictionary holds no nil: nil is a missing key
    if (v.isNil()) continue;
    assign(model, e.cls->properties()[e.property], e.field, v);
  }
}

os::Dictionary PXJSONModel::JSONObject(const os::Object& model) {
  os::Dictionary out;
  auto chain = chainOf(model);
  // Ancestors' members first, in declaration order.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const os::ClassInfo* cls = *it;
    for (const os::PropertyInfo& p : cls->properties()) {
      if (p.readOnly || !p.set || !p.get) continue;
      Field f = fieldOf(p);
      os::Value v = p.get(model);
      std::string key = jsonKeyOf(*cls, p.name);
      switch (f.kind) {
        case FieldKind::Text:
          if (v.isString()) out.set(key, v);
          break;
        case FieldKind::Integer:
        case FieldKind::Real:
          out.set(key, v);
          break;
        case FieldKind::Flag:
          out.set(key, os::Value(v.toBool()));
          break;
        case FieldKind::List:
        case FieldKind::Dictionary:
          if (!v.isNil()) out.set(key, v);
          break;
        case FieldKind::Model:
          if (v.isObject() && v.object()) out.set(key, JSONObject(*v.object()));
          break;
        case FieldKind::Other:
          break;
      }
    }
  }
  return out;
}

void PXJSONModel::readText(const os::Value& v, os::Value& field) {
  if (v.isNull() || v.isKRNull()) field = os::Value();
  else if (v.isString()) field = v;
  else if (v.isNumber()) field = os::Value(numberText(v));
}

void PXJSONModel::readFlag(const os::Value& v, bool& field) {
  if (v.isNull() || v.isKRNull()) field = false;
  else if (v.isNumber()) field = v.toDouble() != 0;
  else if (v.isString()) field = textFlag(v.str());
}

// As `assign` sets an integer field: null is 0, a flag 0 or 1, a number its integer
// reading (none: unchanged), a text its integer reading or 0.
std::optional<std::int64_t> PXJSONModel::integerOf(const os::Value& v) {
  if (v.isNull() || v.isKRNull()) return 0;
  if (v.kind() == os::Value::Kind::Bool) return v.toBool() ? 1 : 0;
  if (v.isNumber()) return v.integerReading();
  if (v.isString()) return v.integerReading().value_or(0);
  return std::nullopt;
}
