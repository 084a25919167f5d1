/*
 * Turns JSON text into parsed values and reads typed values out of them. Decoder::parse builds the
 * whole tree, while parseElementwise drives a SAX builder that passes on one array's elements as
 * they end. RecordReader indexes an object's members by converted key, and the JsonRead readers
 * check a value's type before taking it. Bad input throws DecodeError, except that
 * parseElementwise answers nothing for text it can't parse.
 */
#include "bridge/Decoder.h"

#include "bridge/Utf8.h"

namespace vantorell {

namespace {

// ASCII only and independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Builds the parsed value as the library's own parser does (a repeated key's
// last value stands), except for the elements of the one array that are
// handed over as each ends.
class ElementwiseBuilder final : public nlohmann::json_sax<Json> {
public:
  ElementwiseBuilder(std::string_view member, const std::function<void(Json &&)> &element)
      : member_(member), element_(element) {}

  Json &root() { return root_; }
  bool memberTwice() const { return memberTwice_; }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t &) override { return scalar(Json(value)); }
  bool string(string_t &value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t &value) override { return scalar(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t &key) override {
    Json &object = *open_.back();
    // Object entries don't move when others are added, so this pointer and memberSlot_ stay valid
    // while the object grows.
    slot_ = &object[key];
    // One open container means the key belongs to the top object; the same key deeper down is
    // ordinary data. The raw key is compared, without the snake case conversion.
    if (open_.size() == 1 && !member_.empty() && key == member_) {
      if (memberSlot_) {
        memberTwice_ = true;
        return false;
      }
      memberSlot_ = slot_;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
  // Puts a new value where the parse stands and answers where it went.
  Json *place(Json &&value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json &parent = *open_.back();
    // An element of the streamed array goes to current_ instead of its parent, which is why that
    // array stays empty in the tree.
    if (&parent == streamed_) {
      current_ = std::move(value);
      return &current_;
    }
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool scalar(Json &&value) {
    if (place(std::move(value)) == &current_)
      handOver();
    return true;
  }

  bool open(Json &&container) {
    Json *at = place(std::move(container));
    // The pointer holds while the container is open, since its parent array gets no further
    // element until it closes.
    open_.push_back(at);
    // With no member named, only the root can be streamed. A value that is not an array is built
    // whole and nothing is handed over.
    const bool streamed = member_.empty() ? at == &root_ : at == memberSlot_;
    if (streamed && at->is_array())
      streamed_ = at;
    return true;
  }

  bool close() {
    const Json *done = open_.back();
    open_.pop_back();
    if (done == &current_)
      handOver();
    return true;
  }

  void handOver() {
    element_(std::move(current_));
    // Frees whatever the callback did not move out before the next element is parsed.
    current_ = Json();
  }

  const std::string_view member_;
  const std::function<void(Json &&)> &element_;
  Json root_;
  Json current_;               // the element being parsed
  std::vector<Json *> open_;   // the arrays and objects being parsed, innermost last
  Json *slot_ = nullptr;       // the value of the key just read
  Json *memberSlot_ = nullptr; // the value of `member` in the top object
  Json *streamed_ = nullptr;   // the array whose elements are handed over
  bool memberTwice_ = false;
};

} // namespace

std::optional<Json> Decoder::parseElementwise(std::string_view text, std::string_view member,
                                              const std::function<void(Json &&element)> &element) {
  ElementwiseBuilder builder(member, element);
  // Elements may have been handed over before the failure: "[1,2,x" passes on 1 and 2 and then
  // answers nothing. The caller must discard what it collected.
  if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.memberTwice())
    return std::nullopt;
  return std::move(builder.root());
}

Json Decoder::parse(std::string_view text) {
  // The library's parser rejects ill-formed UTF-8, so without this one bad byte in a string would
  // fail the whole text.
  const std::string valid = validUtf8(text);
  try {
    return Json::parse(valid);
  } catch (const Json::exception &e) {
    throw DecodeError(e.what());
  }
}

// Keeps pointers into `value` instead of copies, so the object must outlive the reader unchanged.
RecordReader::RecordReader(const Json &value) {
  if (!value.is_object())
    throw DecodeError("expected an object, found " + std::string(value.type_name()));
  const auto &object = value.get_ref<const Json::object_t &>();
  if (object.size() > kInline)
    more_.reserve(object.size() - kInline);
  for (const auto &[key, member] : object) {
    // The first 20 members need no vector storage; an object with 23 puts the last 3 in more_.
    Member &slot = count_ < kInline ? inline_[count_] : more_.emplace_back();
    slot.field = fieldName(key);
    slot.value = &member;
    ++count_;
  }
}

// Works on the part between the outer underscores: "_device_NAME_" becomes "_deviceName_". A key
// with no underscore inside, such as "_URL_", keeps its case, and so does one made only of
// underscores.
std::string RecordReader::fieldName(std::string_view key) {
  const size_t first = key.find_first_not_of('_');
  if (first == std::string_view::npos)
    return std::string(key);
  const size_t last = key.find_last_not_of('_');
  const std::string_view words = key.substr(first, last - first + 1);
  if (words.find('_') == std::string_view::npos)
    return std::string(key);

  std::string out(key.substr(0, first));
  bool firstWord = true;
  for (size_t i = 0; i < words.size();) {
    // A run of underscores counts as one separator, so "a__b" gives "aB".
    if (words[i] == '_') {
      ++i;
      continue;
    }
    size_t end = words.find('_', i);
    if (end == std::string_view::npos)
      end = words.size();
    for (size_t k = i; k < end; ++k)
      out += !firstWord && k == i ? asciiUpper(words[k]) : asciiLower(words[k]);
    firstWord = false;
    i = end;
  }
  out += key.substr(last + 1);
  return out;
}

// Scans on after a match to catch duplicates: "storage_id" and "storageId" in one object both
// convert to storageId. Such a clash throws only when that field is asked for.
const Json *RecordReader::find(std::string_view field) const {
  const Json *found = nullptr;
  for (size_t i = 0; i < count_; ++i) {
    const Member &m = i < kInline ? inline_[i] : more_[i - kInline];
    if (m.field != field)
      continue;
    if (found)
      throw DecodeError("two keys for one field", std::string(field));
    found = m.value;
  }
  return found;
}

bool JsonRead<bool>::read(const Json &value) {
  if (!value.is_boolean())
    throw DecodeError("expected true or false, found " + std::string(value.type_name()));
  return value.get<bool>();
}

QString JsonRead<QString>::read(const Json &value) {
  if (!value.is_string())
    throw DecodeError("expected a string, found " + std::string(value.type_name()));
  const auto &text = value.get_ref<const std::string &>();
  // Passing the size keeps text after an embedded null character, which JSON can carry as an
  // escape.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Integers pass too, so 3 reads as 3.0; beyond 2^53 they may be rounded to the nearest double.
double JsonRead<double>::read(const Json &value) {
  if (!value.is_number())
    throw DecodeError("expected a number, found " + std::string(value.type_name()));
  return value.get<double>();
}

} // namespace vantorell
