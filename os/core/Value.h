#pragma once
// os::Value — the dynamic value of the system: what a dictionary, an array, a JSON
// document, a property list or a key-value-coding read holds.
//
// Arrays and dictionaries are shared reference types: copying a Value that holds one
// copies the reference, so two holders see the same container (use copy() for a new
// container). Dictionaries keep insertion order, which is their enumeration order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace os {

class Object;
class Value;
using ObjectRef = std::shared_ptr<Object>;
using Bytes = std::vector<std::uint8_t>;

// A point in time, seconds since 1970-01-01 UTC.
struct Date {
  double seconds = 0;
  bool operator==(const Date&) const = default;
};

// Geometry values (the platform's NSValue contents).
struct Point { double x = 0, y = 0; bool operator==(const Point&) const = default; };
struct Size { double width = 0, height = 0; bool operator==(const Size&) const = default; };
struct Rect {
  Point origin; Size size;
  bool operator==(const Rect&) const = default;
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};
struct EdgeInsets { double top = 0, left = 0, bottom = 0, right = 0; bool operator==(const EdgeInsets&) const = default; };

// A boxed plain value (the platform's NSValue): a geometry value or a raw address.
struct Boxed {
  enum class Kind { Point, Size, Rect, EdgeInsets, Pointer } kind = Kind::Pointer;
  Rect rect;            // Point uses origin, Size uses size
  EdgeInsets insets;
  const void* pointer = nullptr;
  bool operator==(const Boxed&) const = default;
};

// A callable value (a block). Arguments and result are Values.
using BlockFn = std::function<Value(const std::vector<Value>&)>;
struct Block {
  BlockFn fn;
};
using BlockRef = std::shared_ptr<Block>;

class Array;
class Dictionary;

class Value {
 public:
  enum class Kind { Nil, KRNull, Null, Bool, Int, UInt, Double, String, Data, Date, Boxed, Array, Dictionary, Object, Block };

  Value() = default;                       // nil
  Value(std::nullptr_t) {}                 // nil
  Value(bool b) : kind_(Kind::Bool), i_(b) {}
  Value(int v) : kind_(Kind::Int), i_(v) {}
  Value(long v) : kind_(Kind::Int), i_(v) {}
  Value(long long v) : kind_(Kind::Int), i_(v) {}
  Value(unsigned v) : kind_(Kind::Int), i_(v) {}
  Value(unsigned long v) : kind_(Kind::UInt), u_(v) {}
  Value(unsigned long long v) : kind_(Kind::UInt), u_(v) {}
  Value(double v) : kind_(Kind::Double), d_(v) {}
  Value(float v) : kind_(Kind::Double), d_(v) {}
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(Bytes data);
  Value(Date date);
  Value(Boxed boxed);
  Value(Array array);
  Value(Dictionary dict);
  Value(ObjectRef object);
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(std::shared_ptr<T> object) : Value(ObjectRef(std::move(object))) {}
  Value(BlockRef block);

  static Value krNull();       // the framework's one null value, compared by identity
  static Value null();         // the platform's null object, an ordinary value
  static Value block(BlockFn fn);
  // Texts made together in one allocation (the keys and texts of a parsed object, of
  // a stored row): each is still a text of its own, at its own address, as if made
  // one by one; the allocation is freed with the last of them. out[i] gets texts[i].
  // `checkedUtf8`: the caller has checked every text as well-formed UTF-8.
  static void makeTexts(const std::string_view* texts, std::size_t n, Value* out, bool checkedUtf8 = false);
  // The same, with out[slots[i]] getting texts[i].
  static void makeTexts(const std::string_view* texts, std::size_t n, Value* out, const std::size_t* slots, bool checkedUtf8);
  // The same, with *places[i] getting texts[i].
  static void makeTexts(const std::string_view* texts, std::size_t n, Value* const* places, bool checkedUtf8);
  // A text that recurs as a key in many values (a column's name in every row read):
  // the same bytes give the same text each time, made once and kept for the rest of
  // the process, so its copies share it without counting references. At most
  // kInternedTexts texts are kept; past that each call makes an ordinary text.
  static constexpr std::size_t kInternedTexts = 4096;
  static Value internedText(std::string_view text);

  Kind kind() const { return kind_; }
  bool isNil() const { return kind_ == Kind::Nil; }
  bool isKRNull() const { return kind_ == Kind::KRNull; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isNumber() const { return kind_ == Kind::Bool || kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Double; }
  bool isString() const { return kind_ == Kind::String; }
  bool isData() const { return kind_ == Kind::Data; }
  bool isDate() const { return kind_ == Kind::Date; }
  bool isBoxed() const { return kind_ == Kind::Boxed; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isDictionary() const { return kind_ == Kind::Dictionary; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool isBlock() const { return kind_ == Kind::Block; }
  explicit operator bool() const { return !isNil(); }

  // Numbers. `numericValue` is the platform's numeric reading: numbers as they are,
  // texts that read as a number (leading blanks, sign, digits, a fraction, an
  // exponent; "true"/"YES" read as 1), nothing otherwise.
  std::optional<double> numericValue() const;
  std::optional<std::int64_t> integerReading() const;
  // Loose readers that never fail: a value without a numeric reading gives 0.
  std::int64_t toInt() const { return kind_ == Kind::Int ? i_ : integerReading().value_or(0); }
  std::uint64_t toUInt() const;
  double toDouble() const;
  bool toBool() const;  // numbers non-zero; texts as the platform reads them ("YES", "true", "1")

  // Texts: the stored UTF-8, or "" for any other kind.
  const std::string& str() const;
  // A text whose bytes were checked as well-formed UTF-8 when it was made (a text
  // cannot change afterwards), so a writer need not check them again.
  bool isCheckedUtf8() const { return kind_ == Kind::String && i_ == kCheckedUtf8; }
  // Data: the stored bytes, or an empty buffer for any other kind.
  const Bytes& data() const;
  Date date() const { return isDate() ? Date{d_} : Date{}; }
  const Boxed& boxed() const;
  Array array() const;            // an empty, unattached array when not an array
  Dictionary dict() const;        // an empty, unattached dictionary when not a dictionary
  const ObjectRef& object() const;
  template <class T> std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(object()); }
  const BlockRef& blockRef() const;

  // Calls a block value; nil for any other kind.
  Value call(const std::vector<Value>& args = {}) const;

  // Identity: the same object, container or block (or equal plain values).
  bool isSame(const Value& other) const;
  // Equality as the platform's isEqual: numbers by value, texts by content,
  // containers element by element, objects through Object::isEqual.
  bool isEqual(const Value& other) const;
  bool operator==(const Value& other) const { return isEqual(other); }
  std::size_t hash() const;

  // A short, plain description (texts as they are, numbers in the platform's form).
  // Arrays and dictionaries use the describer installed by the layer that owns their
  // text form (the framework's indented forms), or a short built-in form without one.
  std::string description() const;
  // A value read as text, as replies and parameters are: texts as they are, numbers
  // and the rest as their description, "" for nil and the nulls.
  std::string plainText() const;
  using ContainerDescriber = std::string (*)(const Value&);
  static void setContainerDescriber(ContainerDescriber fn);
  // The class name the platform would report ("NSString", "NSNumber", ...).
  std::string className() const;

 private:
  static constexpr std::int64_t kCheckedUtf8 = 1;  // in i_ of a text
  template <class PlaceAt>
  static void makeTextsAt(const std::string_view* texts, std::size_t n, bool checkedUtf8, PlaceAt&& placeAt);
  Kind kind_ = Kind::Nil;
  union {
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double d_;  // also a date's seconds
  };
  std::shared_ptr<const void> ref_;  // string, data, boxed, container, object or block
  friend class Array;
  friend class Dictionary;
};

struct ValueHash { std::size_t operator()(const Value& v) const { return v.hash(); } };
struct ValueEq { bool operator()(const Value& a, const Value& b) const { return a.isEqual(b); } };

// Shared, ordered list of values.
class Array {
 public:
  Array();
  Array(std::initializer_list<Value> items);
  explicit Array(std::vector<Value> items);

  std::size_t size() const { return items_->size(); }
  std::size_t count() const { return size(); }
  bool empty() const { return items_->empty(); }
  const Value& operator[](std::size_t i) const { return (*items_)[i]; }
  Value at(std::size_t i) const { return i < size() ? (*items_)[i] : Value(); }
  void push_back(Value v) { items_->push_back(std::move(v)); }
  void add(Value v) { push_back(std::move(v)); }
  void insert(std::size_t i, Value v);
  void removeAt(std::size_t i);
  void set(std::size_t i, Value v) { (*items_)[i] = std::move(v); }
  void clear() { items_->clear(); }
  std::vector<Value>& items() { return *items_; }
  const std::vector<Value>& items() const { return *items_; }
  auto begin() const { return items_->begin(); }
  auto end() const { return items_->end(); }
  Array copy() const { return Array(*items_); }
  bool isSame(const Array& o) const { return items_ == o.items_; }
  const void* identity() const { return items_.get(); }

 private:
  std::shared_ptr<std::vector<Value>> items_;
  friend class Value;
};

// Shared dictionary whose enumeration order is insertion order.
class Dictionary {
 public:
  using Entry = std::pair<Value, Value>;
  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);
  // A dictionary of the entries in their order, as setting each in turn would make
  // it (a repeated key keeps its first place and takes the last value; a nil value
  // removes its key), without growing it entry by entry.
  static Dictionary fromEntries(std::vector<Entry> entries);
  // The same from n keys and their values, moved out of keys[i * step] and
  // values[i * step] (a parser's value stack, a row read into one list).
  static Dictionary fromKeysAndValues(Value* keys, Value* values, std::size_t n, std::size_t step = 1);
  // n entries in order, keys[i] (copied) to values[i] (moved out), for a caller that
  // knows the keys are distinct and no value is nil (the rows of one result, whose
  // keys were checked once for all of them).
  static Dictionary fromDistinctKeys(const Value* keys, Value* values, std::size_t n);
  // The same with each value made in place: `fill` gets the n entries, keys[i]
  // (copied) each with a nil value, and leaves no value nil (a row read straight
  // into its dictionary, without a list of values in between).
  using FillEntries = void (*)(void* context, Entry* entries, std::size_t n);
  static Dictionary fromDistinctKeys(const Value* keys, std::size_t n, FillEntries fill, void* context);

  std::size_t size() const { return store_->entries.size(); }
  std::size_t count() const { return size(); }
  bool empty() const { return size() == 0; }
  // The value for a key, or nil.
  Value get(const Value& key) const;
  Value operator[](const Value& key) const { return get(key); }
  bool contains(const Value& key) const;
  // Sets a value; setting nil removes the key. A new key goes to the end.
  void set(const Value& key, Value value);
  void remove(const Value& key);
  void clear();
  std::vector<Value> keys() const;
  std::vector<Value> values() const;
  auto& entries() const { return store_->entries; }
  auto begin() const { return store_->entries.begin(); }
  auto end() const { return store_->entries.end(); }
  Dictionary copy() const;
  bool isSame(const Dictionary& o) const { return store_ == o.store_; }
  const void* identity() const { return store_.get(); }

 private:
  // Small dictionaries (most of what JSON replies hold) are searched linearly; a hash
  // index is built once a dictionary grows past kIndexThreshold entries.
  static constexpr std::size_t kIndexThreshold = 12;
  struct Store;
  // A store made for a known number of entries holds the room for them in its own
  // allocation; its entry list takes that room first and the heap only beyond it.
  class EntryAllocator {
   public:
    using value_type = Entry;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;
    template <class U> struct rebind { using other = EntryAllocator; };
    explicit EntryAllocator(Store* owner = nullptr) : owner_(owner) {}
    Entry* allocate(std::size_t n);
    void deallocate(Entry* p, std::size_t n) noexcept;
    EntryAllocator select_on_container_copy_construction() const { return EntryAllocator(); }
    bool operator==(const EntryAllocator& o) const { return owner_ == o.owner_; }

   private:
    Store* owner_;
  };
  struct Store {
    // Declared before the entries, which give the room back when they go.
    Entry* room = nullptr;
    std::uint32_t roomSize = 0;  // in entries; beside roomTaken in one word
    bool roomTaken = false;
    std::vector<Entry, EntryAllocator> entries{EntryAllocator(this)};
    std::unique_ptr<std::unordered_map<Value, std::size_t, ValueHash, ValueEq>> index;
    Store() = default;
    Store(Entry* r, std::uint32_t n) : room(r), roomSize(n) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    // A store with room for n entries, in one allocation.
    static std::shared_ptr<Store> make(std::size_t n);
    std::ptrdiff_t find(const Value& key) const;
    void reindex();
  };
  explicit Dictionary(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  template <class KeyAt, class ValueAt>
  static Dictionary build(std::size_t n, KeyAt&& keyAt, ValueAt&& valueAt);
  std::shared_ptr<Store> store_;
  friend class Value;
};

}  // namespace os
