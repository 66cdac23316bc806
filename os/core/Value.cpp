#include "os/core/Value.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "os/core/Object.h"

namespace os {

namespace {

const std::string kEmptyString;
const Bytes kEmptyBytes;
const Boxed kEmptyBoxed;
const ObjectRef kNoObject;
const BlockRef kNoBlock;

// The two null singletons: KRNull and the platform null need identities of their
// own, distinct from each other and from nil.
struct NullTag {};

// The platform's numeric reading of a text: leading blanks, an optional sign,
// digits with an optional fraction and exponent. Anything after the number is
// ignored, as the platform's scanner does; a text without a leading number has none.
std::optional<double> readNumber(const std::string& s) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  if (!std::strncmp(p, "YES", 3) || !std::strncmp(p, "true", 4) || !std::strncmp(p, "Y", 1) ||
      !std::strncmp(p, "y", 1) || !std::strncmp(p, "T", 1) || !std::strncmp(p, "t", 1))
    return 1.0;
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  if (!(std::isdigit(static_cast<unsigned char>(*q)) || (*q == '.' && std::isdigit(static_cast<unsigned char>(q[1])))))
    return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(p, &end);
  if (end == p) return std::nullopt;
  return d;
}

std::optional<std::int64_t> readInteger(const std::string& s) {
  auto d = readNumber(s);
  if (!d) return std::nullopt;
  // Integers keep their full precision when the text is a plain integer.
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(p, &end, 10);
  if (end != p && errno == 0) return v;
  if (!std::isfinite(*d)) return std::nullopt;
  if (*d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (*d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*d);
}

std::size_t hashCombine(std::size_t a, std::size_t b) { return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)); }

}  // namespace

Value::Value(const char* s) : Value(std::string(s ? s : "")) {}
Value::Value(std::string s) : kind_(Kind::String), ref_(std::make_shared<const std::string>(std::move(s))) {}
Value::Value(Bytes data) : kind_(Kind::Data), ref_(std::make_shared<const Bytes>(std::move(data))) {}
Value::Value(Date date) : kind_(Kind::Date), d_(date.seconds) {}
Value::Value(Boxed boxed) : kind_(Kind::Boxed), ref_(std::make_shared<const Boxed>(boxed)) {}
Value::Value(Array array) : kind_(Kind::Array), ref_(std::move(array.items_)) {}
Value::Value(Dictionary dict) : kind_(Kind::Dictionary), ref_(std::move(dict.store_)) {}
Value::Value(ObjectRef object) : i_(0) {
  if (object) {
    kind_ = Kind::Object;
    ref_ = std::make_shared<const ObjectRef>(std::move(object));
  }
}
Value::Value(BlockRef block) : i_(0) {
  if (block) {
    kind_ = Kind::Block;
    ref_ = std::make_shared<const BlockRef>(std::move(block));
  }
}

void Value::makeTexts(const std::string_view* texts, std::size_t n, Value* out, bool checkedUtf8) {
  makeTexts(texts, n, out, nullptr, checkedUtf8);
}

namespace {
// Texts made together come from shared blocks of kTextsPerBlock texts, handed out in
// turn on each thread, so most rows and parsed objects pay no allocation of their own
// for them. A block is freed with the last text taken from it; a text kept alone
// keeps at most the block's other texts with it (about 8 KB of them, and their bytes
// past the short-text size). The blocks are large because each request of a block
// is one of the allocator's slow searches through what a dropped result gave back:
// a read of many rows pays that search once per block, not once per few rows.
constexpr std::size_t kTextsPerBlock = 252;
struct TextBlock {
  std::shared_ptr<std::string[]> texts;
  std::size_t used = 0;
};
}  // namespace

template <class PlaceAt>
void Value::makeTextsAt(const std::string_view* texts, std::size_t n, bool checkedUtf8, PlaceAt&& placeAt) {
  if (n == 0) return;
  std::int64_t mark = checkedUtf8 ? kCheckedUtf8 : 0;
  // Holds only texts, never a Value, so no text made here can keep its own block
  // alive through a container.
  thread_local TextBlock shared;
  TextBlock own;
  TextBlock& from = n <= kTextsPerBlock ? shared : own;
  if (!from.texts || from.used + n > kTextsPerBlock) {
    from.texts = std::make_shared<std::string[]>(std::max(n, kTextsPerBlock));
    from.used = 0;
  }
  std::string* block = from.texts.get() + from.used;
  from.used += n;
  for (std::size_t i = 0; i < n; ++i) {
    // Made in place over the empty text rather than assigned to it.
    std::string* text = &block[i];
    std::destroy_at(text);
    try {
      std::construct_at(text, texts[i]);
    } catch (...) {
      std::construct_at(text);  // the block destroys every text it holds
      throw;
    }
    Value& v = placeAt(i);
    v.kind_ = Kind::String;
    v.i_ = mark;
    v.ref_ = std::shared_ptr<const void>(from.texts, &block[i]);
  }
}

void Value::makeTexts(const std::string_view* texts, std::size_t n, Value* out, const std::size_t* slots, bool checkedUtf8) {
  makeTextsAt(texts, n, checkedUtf8, [&](std::size_t i) -> Value& { return out[slots ? slots[i] : i]; });
}

void Value::makeTexts(const std::string_view* texts, std::size_t n, Value* const* places, bool checkedUtf8) {
  makeTextsAt(texts, n, checkedUtf8, [&](std::size_t i) -> Value& { return *places[i]; });
}

Value Value::internedText(std::string_view text) {
  // Never freed: a text handed out here may be copied anywhere and is never counted.
  static std::mutex* lock = new std::mutex;
  static auto* table = new std::unordered_map<std::string_view, const std::string*>();
  const std::string* kept = nullptr;
  {
    std::lock_guard<std::mutex> hold(*lock);
    if (auto it = table->find(text); it != table->end()) {
      kept = it->second;
    } else if (table->size() < kInternedTexts) {
      kept = new std::string(text);
      table->emplace(*kept, kept);
    }
  }
  if (!kept) return Value(std::string(text));
  Value v;
  v.kind_ = Kind::String;
  v.i_ = 0;
  // No owner: copies share the text without a reference count.
  v.ref_ = std::shared_ptr<const void>(std::shared_ptr<const void>(), kept);
  return v;
}

Value Value::krNull() {
  static const std::shared_ptr<const void> tag = std::make_shared<NullTag>();
  Value v;
  v.kind_ = Kind::KRNull;
  v.i_ = 0;
  v.ref_ = tag;
  return v;
}

Value Value::null() {
  Value v;
  v.kind_ = Kind::Null;
  v.i_ = 0;
  return v;
}

Value Value::block(BlockFn fn) { return Value(std::make_shared<Block>(Block{std::move(fn)})); }

std::optional<double> Value::numericValue() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Int: return static_cast<double>(i_);
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Double: return d_;
    case Kind::String: return readNumber(str());
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> Value::integerReading() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Int: return i_;
    case Kind::UInt: return static_cast<std::int64_t>(u_);
    case Kind::Double:
      if (!std::isfinite(d_)) return std::nullopt;
      if (d_ >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
      if (d_ <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d_);
    case Kind::String: return readInteger(str());
    default: return std::nullopt;
  }
}

std::uint64_t Value::toUInt() const { return kind_ == Kind::UInt ? u_ : static_cast<std::uint64_t>(toInt()); }
double Value::toDouble() const { return numericValue().value_or(0.0); }
bool Value::toBool() const {
  if (kind_ == Kind::String) {
    auto n = readNumber(str());
    return n && *n != 0;
  }
  return toDouble() != 0;
}

const std::string& Value::str() const {
  return kind_ == Kind::String ? *static_cast<const std::string*>(ref_.get()) : kEmptyString;
}
const Bytes& Value::data() const { return kind_ == Kind::Data ? *static_cast<const Bytes*>(ref_.get()) : kEmptyBytes; }
const Boxed& Value::boxed() const { return kind_ == Kind::Boxed ? *static_cast<const Boxed*>(ref_.get()) : kEmptyBoxed; }

Array Value::array() const {
  Array a;
  if (kind_ == Kind::Array)
    a.items_ = std::const_pointer_cast<std::vector<Value>>(std::static_pointer_cast<const std::vector<Value>>(ref_));
  return a;
}

Dictionary Value::dict() const {
  // Made straight on the store: an empty dictionary is made only when it is needed.
  if (kind_ == Kind::Dictionary)
    return Dictionary(std::const_pointer_cast<Dictionary::Store>(std::static_pointer_cast<const Dictionary::Store>(ref_)));
  return Dictionary();
}

const ObjectRef& Value::object() const {
  return kind_ == Kind::Object ? *static_cast<const ObjectRef*>(ref_.get()) : kNoObject;
}
const BlockRef& Value::blockRef() const {
  return kind_ == Kind::Block ? *static_cast<const BlockRef*>(ref_.get()) : kNoBlock;
}

Value Value::call(const std::vector<Value>& args) const {
  const auto& b = blockRef();
  return b && b->fn ? b->fn(args) : Value();
}

bool Value::isSame(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Nil:
    case Kind::KRNull:
    case Kind::Null: return true;
    case Kind::Object: return object() == o.object();
    case Kind::Block: return blockRef() == o.blockRef();
    case Kind::Array:
    case Kind::Dictionary: return ref_ == o.ref_;
    default: return isEqual(o);
  }
}

bool Value::isEqual(const Value& o) const {
  if (isNumber() && o.isNumber()) {
    if (kind_ == Kind::Double || o.kind_ == Kind::Double) return toDouble() == o.toDouble();
    if (kind_ == Kind::UInt || o.kind_ == Kind::UInt) {
      if (kind_ == Kind::UInt && o.kind_ == Kind::UInt) return u_ == o.u_;
      const Value& s = kind_ == Kind::UInt ? o : *this;
      const Value& u = kind_ == Kind::UInt ? *this : o;
      return s.i_ >= 0 && static_cast<std::uint64_t>(s.i_) == u.u_;
    }
    return i_ == o.i_;
  }
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Nil:
    case Kind::KRNull:
    case Kind::Null: return true;
    case Kind::String: return str() == o.str();
    case Kind::Data: return data() == o.data();
    case Kind::Date: return d_ == o.d_;
    case Kind::Boxed: return boxed() == o.boxed();
    case Kind::Array: {
      if (ref_ == o.ref_) return true;
      auto a = array(), b = o.array();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].isEqual(b[i])) return false;
      return true;
    }
    case Kind::Dictionary: {
      if (ref_ == o.ref_) return true;
      auto a = dict(), b = o.dict();
      if (a.size() != b.size()) return false;
      for (const auto& [k, v] : a) {
        if (!b.contains(k) || !b.get(k).isEqual(v)) return false;
      }
      return true;
    }
    case Kind::Object: return object() == o.object() || object()->isEqual(*o.object());
    case Kind::Block: return blockRef() == o.blockRef();
    default: return false;
  }
}

std::size_t Value::hash() const {
  switch (kind_) {
    case Kind::Nil: return 0;
    case Kind::KRNull: return 1;
    case Kind::Null: return 2;
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double: {
      double d = toDouble();
      if (d == std::floor(d) && std::fabs(d) < 9e18) return std::hash<std::int64_t>()(static_cast<std::int64_t>(d));
      return std::hash<double>()(d);
    }
    case Kind::String: return std::hash<std::string>()(str());
    case Kind::Data: return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data().data()), data().size()));
    case Kind::Date: return std::hash<double>()(d_);
    case Kind::Boxed: return std::hash<double>()(boxed().rect.origin.x) ^ std::hash<const void*>()(boxed().pointer);
    case Kind::Array: return hashCombine(3, array().size());
    case Kind::Dictionary: return hashCombine(4, dict().size());
    case Kind::Object: return object()->hash();
    case Kind::Block: return std::hash<const void*>()(blockRef().get());
  }
  return 0;
}

namespace {
std::string numberText(double d) {
  if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d);  // shortest form that reads back the same
  return std::string(buf, res.ptr);
}
}  // namespace

namespace {
std::atomic<Value::ContainerDescriber> containerDescriber{nullptr};
}

void Value::setContainerDescriber(ContainerDescriber fn) { containerDescriber.store(fn); }

std::string Value::plainText() const {
  if (isNil() || isNull() || isKRNull()) return std::string();
  return isString() ? str() : description();
}

std::string Value::description() const {
  if (kind_ == Kind::Array || kind_ == Kind::Dictionary) {
    if (auto fn = containerDescriber.load()) return fn(*this);
  }
  switch (kind_) {
    case Kind::Nil: return "(null)";
    case Kind::KRNull: return "<KRNull>";
    case Kind::Null: return "<null>";
    case Kind::Bool:
    case Kind::Int: return std::to_string(i_);
    case Kind::UInt: return std::to_string(u_);
    case Kind::Double: return numberText(d_);
    case Kind::String: return str();
    case Kind::Data: {
      static const char* hex = "0123456789abcdef";
      std::string s = "<";
      const auto& b = data();
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (i && i % 4 == 0) s += ' ';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
      }
      return s + ">";
    }
    case Kind::Date: return numberText(d_);
    case Kind::Boxed: {
      const auto& b = boxed();
      char buf[128];
      switch (b.kind) {
        case Boxed::Kind::Point: std::snprintf(buf, sizeof buf, "NSPoint: {%g, %g}", b.rect.origin.x, b.rect.origin.y); break;
        case Boxed::Kind::Size: std::snprintf(buf, sizeof buf, "NSSize: {%g, %g}", b.rect.size.width, b.rect.size.height); break;
        case Boxed::Kind::Rect:
          std::snprintf(buf, sizeof buf, "NSRect: {{%g, %g}, {%g, %g}}", b.rect.origin.x, b.rect.origin.y, b.rect.size.width, b.rect.size.height);
          break;
        case Boxed::Kind::EdgeInsets:
          std::snprintf(buf, sizeof buf, "UIEdgeInsets: {%g, %g, %g, %g}", b.insets.top, b.insets.left, b.insets.bottom, b.insets.right);
          break;
        case Boxed::Kind::Pointer: return "<" + addressText(b.pointer) + ">";
      }
      return buf;
    }
    case Kind::Array: {
      std::string s = "(";
      bool first = true;
      for (const auto& v : array()) {
        s += first ? "" : ", ";
        s += v.description();
        first = false;
      }
      return s + ")";
    }
    case Kind::Dictionary: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, v] : dict()) {
        s += first ? "" : ", ";
        s += k.description() + " = " + v.description();
        first = false;
      }
      return s + "}";
    }
    case Kind::Object: return object()->description();
    case Kind::Block: return "<__NSMallocBlock__: " + addressText(blockRef().get()) + ">";
  }
  return {};
}

std::string Value::className() const {
  switch (kind_) {
    case Kind::Nil: return "nil";
    case Kind::KRNull: return "NSObject";
    case Kind::Null: return "NSNull";
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double: return "NSNumber";
    case Kind::String: return "NSString";
    case Kind::Data: return "NSData";
    case Kind::Date: return "NSDate";
    case Kind::Boxed: return "NSValue";
    case Kind::Array: return "NSArray";
    case Kind::Dictionary: return "NSDictionary";
    case Kind::Object: return object()->className();
    case Kind::Block: return "NSBlock";
  }
  return {};
}

// ---------------------------------------------------------------------------

Array::Array() : items_(std::make_shared<std::vector<Value>>()) {}
Array::Array(std::initializer_list<Value> items) : items_(std::make_shared<std::vector<Value>>(items)) {}
Array::Array(std::vector<Value> items) : items_(std::make_shared<std::vector<Value>>(std::move(items))) {}

void Array::insert(std::size_t i, Value v) {
  if (i > items_->size()) i = items_->size();
  items_->insert(items_->begin() + static_cast<std::ptrdiff_t>(i), std::move(v));
}

void Array::removeAt(std::size_t i) {
  if (i < items_->size()) items_->erase(items_->begin() + static_cast<std::ptrdiff_t>(i));
}

Dictionary::Dictionary() : store_(std::make_shared<Store>()) {}
Dictionary::Dictionary(std::initializer_list<Entry> entries) : store_(Store::make(entries.size())) {
  store_->entries.reserve(entries.size());
  for (const auto& [k, v] : entries) set(k, v);
}

Dictionary::Entry* Dictionary::EntryAllocator::allocate(std::size_t n) {
  if (owner_ && !owner_->roomTaken && n <= owner_->roomSize) {
    owner_->roomTaken = true;
    return owner_->room;
  }
  return std::allocator<Entry>().allocate(n);
}

void Dictionary::EntryAllocator::deallocate(Entry* p, std::size_t n) noexcept {
  if (owner_ && p == owner_->room) owner_->roomTaken = false;
  else std::allocator<Entry>().deallocate(p, n);
}

namespace {
// The room a store is being made with on this thread: its size, and the address the
// allocation gives it. Passed this way rather than held by the allocator, whose copy
// each store's control block keeps (an allocator without state takes no room there).
struct RoomRequest {
  bool row = false;  // for a result's row (set by its maker, taken by Store::make)
  std::size_t bytes = 0;
  void* room = nullptr;
};
thread_local RoomRequest roomRequest;

// Allocates a shared object (with its reference counts) and the requested room after
// it, in one block.
template <class T> struct WithRoom {
  using value_type = T;
  WithRoom() = default;
  template <class U> WithRoom(const WithRoom<U>&) {}
  static constexpr std::size_t kAlign = alignof(Dictionary::Entry) > alignof(T) ? alignof(Dictionary::Entry) : alignof(T);
  static std::size_t head(std::size_t n) { return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign; }
  // The aligned forms of new go through the allocator's slower aligned path; they
  // are needed only past the alignment plain new already gives.
  static constexpr bool kOverAligned = kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  T* allocate(std::size_t n) {
    RoomRequest& r = roomRequest;
    void* block = kOverAligned ? ::operator new(head(n) + r.bytes, std::align_val_t(kAlign)) : ::operator new(head(n) + r.bytes);
    auto* p = static_cast<char*>(block);
    r.room = p + head(n);
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept {
    if constexpr (kOverAligned) ::operator delete(p, std::align_val_t(kAlign));
    else ::operator delete(p);
  }
  template <class U> bool operator==(const WithRoom<U>&) const { return true; }
};

// The stores of a result's rows come from slabs of kSlabBlocks blocks of one size,
// handed out in turn on each thread: one allocation for many rows, which lie side
// by side and are given back without the allocator's work for each. A slab is freed
// with the last of its blocks (on whichever thread); a block given back is not used
// again before that, so a row kept alone keeps at most its slab with it (as a text
// keeps its block of texts; a slab of four-column rows is about 45 KB). Slabs are
// large for the reason text blocks are: fewer of the allocator's slow searches.
constexpr std::size_t kSlabBlocks = 128;
constexpr std::size_t kSlabGrain = 16;      // block sizes are multiples of it
constexpr std::size_t kSlabSizes = 64;      // blocks of up to 1 KB; larger stores are made alone
constexpr std::size_t kBlockPrefix = 16;    // before each block: its slab

struct Slab {
  // Blocks not given back, counting from the start every block it will hand out, so
  // handing one out changes nothing shared.
  std::atomic<std::size_t> live{kSlabBlocks};
};

void releaseSlab(Slab* slab, std::size_t blocks = 1) noexcept {
  if (slab->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) {
    slab->~Slab();
    ::operator delete(slab);
  }
}

struct SlabCursor {
  Slab* slab = nullptr;
  char* next = nullptr;
  std::size_t left = 0;
};

struct SlabCursors {
  SlabCursor bySize[kSlabSizes];
  SlabCursors() = default;
  SlabCursors(const SlabCursors&) = delete;
  SlabCursors& operator=(const SlabCursors&) = delete;
  ~SlabCursors() {
    for (auto& c : bySize)
      if (c.slab) releaseSlab(c.slab, c.left);  // the blocks never handed out
  }
};

// WithRoom's block from a slab.
template <class T> struct InSlab {
  using value_type = T;
  static constexpr std::size_t kAlign = WithRoom<T>::kAlign;
  static_assert(kAlign <= kSlabGrain && kBlockPrefix % kAlign == 0 && kAlign <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Whether a store of this many bytes of room is made in a slab.
  static bool fits(std::size_t roomBytes) { return kBlockPrefix + WithRoom<T>::head(1) + roomBytes <= kSlabSizes * kSlabGrain; }
  InSlab() = default;
  template <class U> InSlab(const InSlab<U>&) {}
  T* allocate(std::size_t n) {
    thread_local SlabCursors cursors;
    RoomRequest& r = roomRequest;
    std::size_t head = WithRoom<T>::head(n);
    std::size_t grains = (kBlockPrefix + head + r.bytes + kSlabGrain - 1) / kSlabGrain;
    SlabCursor& c = cursors.bySize[grains - 1];
    std::size_t size = grains * kSlabGrain;
    if (!c.slab) {
      char* memory = static_cast<char*>(::operator new(kBlockPrefix + kSlabBlocks * size));
      c = {new (memory) Slab, memory + kBlockPrefix, kSlabBlocks};
    }
    char* block = c.next;
    *reinterpret_cast<Slab**>(block) = c.slab;
    c.next += size;
    if (--c.left == 0) c = {};  // handed out whole: it lives on in its blocks
    char* p = block + kBlockPrefix;
    r.room = p + head;
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept {
    releaseSlab(*reinterpret_cast<Slab**>(reinterpret_cast<char*>(p) - kBlockPrefix));
  }
  template <class U> bool operator==(const InSlab<U>&) const { return true; }
};
}  // namespace

std::shared_ptr<Dictionary::Store> Dictionary::Store::make(std::size_t n) {
  bool row = std::exchange(roomRequest.row, false);
  if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::make_shared<Store>();
  // The store is made right after its block is allocated, so the room is known by then.
  struct Made : Store {
    explicit Made(std::uint32_t k) : Store(static_cast<Entry*>(roomRequest.room), k) {}
  };
  roomRequest.bytes = n * sizeof(Entry);
  if (row && InSlab<Made>::fits(roomRequest.bytes))
    return std::allocate_shared<Made>(InSlab<Made>(), static_cast<std::uint32_t>(n));
  return std::allocate_shared<Made>(WithRoom<Made>(), static_cast<std::uint32_t>(n));
}

namespace {
// isEqual for keys, with texts (nearly every key) compared directly.
bool sameKey(const Value& a, const Value& b) {
  if (a.isString()) return b.isString() && a.str() == b.str();
  return a.isEqual(b);
}
}  // namespace

std::ptrdiff_t Dictionary::Store::find(const Value& key) const {
  if (index) {
    auto it = index->find(key);
    return it == index->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (sameKey(entries[i].first, key)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
  return build(entries.size(), [&](std::size_t i) -> Value& { return entries[i].first; },
               [&](std::size_t i) -> Value& { return entries[i].second; });
}

Dictionary Dictionary::fromKeysAndValues(Value* keys, Value* values, std::size_t n, std::size_t step) {
  return build(n, [&](std::size_t i) -> Value& { return keys[i * step]; }, [&](std::size_t i) -> Value& { return values[i * step]; });
}

Dictionary Dictionary::fromDistinctKeys(const Value* keys, Value* values, std::size_t n) {
#ifndef NDEBUG
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i].isNil()) std::abort();
    for (std::size_t j = 0; j < i; ++j)
      if (sameKey(keys[j], keys[i])) std::abort();
  }
#endif
  roomRequest.row = true;  // a result's row
  Dictionary d(Store::make(n));
  auto& entries = d.store_->entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) entries.emplace_back(keys[i], std::move(values[i]));
  if (n > kIndexThreshold) d.store_->reindex();
  return d;
}

Dictionary Dictionary::fromDistinctKeys(const Value* keys, std::size_t n, FillEntries fill, void* context) {
  roomRequest.row = true;  // a result's row
  Dictionary d(Store::make(n));
  auto& entries = d.store_->entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(keys[i]), std::forward_as_tuple());
  fill(context, entries.data(), n);
#ifndef NDEBUG
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i].second.isNil()) std::abort();
    for (std::size_t j = 0; j < i; ++j)
      if (sameKey(keys[j], keys[i])) std::abort();
  }
#endif
  if (n > kIndexThreshold) d.store_->reindex();
  return d;
}

template <class KeyAt, class ValueAt>
Dictionary Dictionary::build(std::size_t n, KeyAt&& keyAt, ValueAt&& valueAt) {
  bool plain = true;  // no nil value, no repeated key
  if (n <= kIndexThreshold) {
    // Text keys (the usual case) are compared by their bytes directly. Each marks one
    // of 64 bits by its length and bytes; only a key whose bit is already marked is
    // compared with the keys before it.
    const std::string* texts[kIndexThreshold];
    std::uint64_t bits[kIndexThreshold];
    std::uint64_t marked = 0;
    bool allTexts = true;
    for (std::size_t i = 0; i < n && plain; ++i) {
      if (valueAt(i).isNil()) plain = false;
      const Value& key = keyAt(i);
      if (allTexts && key.kind_ == Value::Kind::String) {
        const auto* t = static_cast<const std::string*>(key.ref_.get());
        std::uint64_t h = t->size();
        if (!t->empty()) h = h * 0x100000001B3ULL ^ (static_cast<unsigned char>(t->front()) << 8 | static_cast<unsigned char>(t->back())) ^
                             (static_cast<std::uint64_t>(static_cast<unsigned char>((*t)[t->size() / 2])) << 16);
        std::uint64_t bit = std::uint64_t{1} << ((h * 0x9E3779B97F4A7C15ULL) >> 58);
        texts[i] = t;
        bits[i] = bit;
        if (marked & bit) {
          for (std::size_t j = 0; j < i && plain; ++j) plain = !(bits[j] == bit && *texts[j] == *t);
        }
        marked |= bit;
        continue;
      }
      allTexts = false;
      for (std::size_t j = 0; j < i && plain; ++j) plain = !sameKey(keyAt(j), key);
    }
  } else {
    for (std::size_t i = 0; i < n && plain; ++i) plain = !valueAt(i).isNil();
  }
  Dictionary d(Store::make(n));
  auto& entries = d.store_->entries;
  entries.reserve(n);
  if (plain) {
    for (std::size_t i = 0; i < n; ++i) entries.emplace_back(std::move(keyAt(i)), std::move(valueAt(i)));
    if (n <= kIndexThreshold) return d;
    d.store_->reindex();
    if (d.store_->index->size() == n) return d;
    // A repeated key: made again entry by entry, from the entries as they came.
    for (std::size_t i = 0; i < n; ++i) {
      keyAt(i) = std::move(entries[i].first);
      valueAt(i) = std::move(entries[i].second);
    }
    d.clear();
  }
  for (std::size_t i = 0; i < n; ++i) d.set(keyAt(i), std::move(valueAt(i)));
  return d;
}

void Dictionary::Store::reindex() {
  index = std::make_unique<std::unordered_map<Value, std::size_t, ValueHash, ValueEq>>();
  index->reserve(entries.size() * 2);
  for (std::size_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].first, i);
}

Value Dictionary::get(const Value& key) const {
  auto pos = store_->find(key);
  return pos < 0 ? Value() : store_->entries[static_cast<std::size_t>(pos)].second;
}

bool Dictionary::contains(const Value& key) const { return store_->find(key) >= 0; }

void Dictionary::set(const Value& key, Value value) {
  if (value.isNil()) {
    remove(key);
    return;
  }
  auto pos = store_->find(key);
  if (pos >= 0) {
    store_->entries[static_cast<std::size_t>(pos)].second = std::move(value);
    return;
  }
  store_->entries.emplace_back(key, std::move(value));
  if (store_->index) store_->index->emplace(key, store_->entries.size() - 1);
  else if (store_->entries.size() > kIndexThreshold) store_->reindex();
}

void Dictionary::remove(const Value& key) {
  auto pos = store_->find(key);
  if (pos < 0) return;
  store_->entries.erase(store_->entries.begin() + pos);
  if (store_->index) store_->reindex();
}

void Dictionary::clear() {
  store_->entries.clear();
  store_->index.reset();
}

std::vector<Value> Dictionary::keys() const {
  std::vector<Value> r;
  r.reserve(size());
  for (const auto& e : store_->entries) r.push_back(e.first);
  return r;
}

std::vector<Value> Dictionary::values() const {
  std::vector<Value> r;
  r.reserve(size());
  for (const auto& e : store_->entries) r.push_back(e.second);
  return r;
}

Dictionary Dictionary::copy() const {
  Dictionary d(Store::make(size()));
  d.store_->entries.reserve(size());
  d.store_->entries.insert(d.store_->entries.end(), store_->entries.begin(), store_->entries.end());
  if (store_->index) d.store_->reindex();
  return d;
}

}  // namespace os
