// A small demonstration of the base framework, run by scripts/run until the app's
// shell exists: a model filled from JSON, exported, archived and restored.

#include <cstdio>
#include <filesystem>

#include "framework/model/KRModel.h"
#include "os/core/Json.h"

namespace {
// Takes a model through a full round trip: parsed JSON fills it, its description is printed, and
// it is archived to a file in the temporary directory, read back and written out as JSON. The
// registration below ties property names to the fields. The exit code is 0 only if an object of
// this type comes back.
class DemoAnchor : public KRModel {
  OS_CLASS(DemoAnchor, KRModel)
 public:
  os::Value name;
  os::Value city;
  std::int64_t level = 0;
};
}  // namespace

OS_REGISTER(DemoAnchor) {
  c.property("name", &DemoAnchor::name, "NSString");
  c.property("city", &DemoAnchor::city, "NSString");
  c.property("level", &DemoAnchor::level);
}

int main() {
  // Keys differ in case from the registered names, level is a quoted number, and one key has no
  // property.
  const char* text = R"({"Name":"小青","CITY":"杭州","level":"31","unknown":true})";
  auto parsed = os::json::parse(text);
  if (!parsed.ok()) {
    std::fprintf(stderr, "bad JSON: %s\n", parsed.error.c_str());
    return 1;
  }
  auto anchor = KRModel::modelWithDictionary<DemoAnchor>(parsed.value);
  std::printf("filled from %s\n%s\n", text, anchor->description().c_str());
  auto path = (std::filesystem::temp_directory_path() / "pexora-demo.plist").string();
  KRKeyedArchiver::archiveRootObject_toFile(anchor, path);
  // The cast gives null for another type, hence the checks on back below.
  auto back = std::dynamic_pointer_cast<DemoAnchor>(KRKeyedArchiver::unarchiveObjectWithFile(path));
  std::printf("restored from %s: %s, level %lld\n", path.c_str(), back ? back->name.str().c_str() : "(failed)",
              back ? static_cast<long long>(back->level) : 0LL);
  std::printf("as JSON: %s\n", os::json::write(back ? back->dictionary() : os::Value(), true).text.c_str());
  return back ? 0 : 1;
}
