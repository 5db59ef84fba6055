// The untyped half of the callback-data packer: joining and splitting "prefix:field:field".
#include "larkwire/dispatch/callback_data.hpp"

#include <string>

#include "scan.hpp"

namespace larkwire::dispatch::detail {

namespace {

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Test dereferences CallbackQuery without a check, so it must run only on updates of the kind
// handed to Node here. A bad prefix is passed to refuse during construction instead of being
// thrown.
class PackedNode final : public Node {
 public:
  PackedNode(std::string prefix, std::function<bool(std::string_view, Match&)> reads)
      : Node(KindBit(Kind::CallbackQuery)), prefix_(std::move(prefix)), reads_(std::move(reads)) {
    refuse(CheckPrefix(prefix_));
  }
  bool Test(Scan& scan) const override {
    const std::string& data = scan.ctx.Update().CallbackQuery->Data;
    // The prefix comparison is a cheap screen and does not look at the byte after it: with prefix
    // "buy", data "buyer:1" passes it too. Telling the two apart is left to reads_, which is not
    // called at all when the screen fails.
    return data.compare(0, prefix_.size(), prefix_) == 0 && reads_(data, scan.Found());
  }

 private:
  std::string prefix_;
  std::function<bool(std::string_view, Match&)> reads_;
};

}  // namespace

// An empty Error means the prefix is usable. A prefix of exactly 64 bytes passes, though it leaves
// no room for even one field.
larkwire::Error CheckPrefix(std::string_view prefix) {
  if (prefix.empty()) {
    return larkwire::Error("callback data: the prefix is empty");
  }
  if (prefix.find(kCallbackSeparator) != std::string_view::npos) {
    return larkwire::Error("callback data: the prefix " + quoted(prefix) + " holds the separator \":\"");
  }
  if (prefix.size() > kMaxCallbackData) {
    return larkwire::Error("callback data: the prefix " + quoted(prefix) + " is longer than the 64 bytes data holds");
  }
  return {};
}

// Every check comes before out is touched, so a refused call leaves its old content alone. A field
// holding the separator is refused because SplitFields would read it back as two.
larkwire::Error JoinFields(std::string_view prefix, const std::vector<std::string>& fields, std::string& out) {
  std::size_t size = prefix.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].find(kCallbackSeparator) != std::string::npos) {
      return FieldError(prefix, i + 1, "holds the separator \":\"");
    }
    // Each field costs its bytes plus one separator: "buy" with "12" and "x" is 3 + 3 + 2 = 8
    // bytes, "buy:12:x".
    size += 1 + fields[i].size();
  }
  if (size > kMaxCallbackData) {
    return larkwire::Error("callback data of " + quoted(prefix) + ": " + std::to_string(size) +
                           " bytes, more than the 64 a button holds");
  }
  out.reserve(size);
  out.assign(prefix);
  for (const auto& f : fields) {
    out += kCallbackSeparator;
    out += f;
  }
  return {};
}

// The views put in out point into data, so the caller must keep that buffer alive while using
// them. On every error out is left empty.
larkwire::Error SplitFields(std::string_view prefix, std::size_t count, std::string_view data,
                            std::vector<std::string_view>& out) {
  out.clear();
  if (data.size() > kMaxCallbackData) {
    return larkwire::Error("callback data: " + std::to_string(data.size()) + " bytes, more than the 64 a button holds");
  }
  // The prefix must end the data or be followed by a separator: for "buy", "buyer:1" is refused
  // because byte 3 is 'e'.
  if (data.substr(0, prefix.size()) != prefix ||
      (data.size() > prefix.size() && data[prefix.size()] != kCallbackSeparator)) {
    return larkwire::Error("callback data: not packed by " + quoted(prefix));
  }
  // Data equal to the prefix holds no fields, while "buy:" holds one empty field, matching what
  // JoinFields writes for each.
  if (data.size() > prefix.size()) {
    const std::string_view body = data.substr(prefix.size() + 1);
    // Empty fields are kept: "12::x" gives "12", "" and "x". The last field is pushed before the
    // loop ends, so a trailing separator yields a final empty one.
    for (std::size_t start = 0;;) {
      const std::size_t at = body.find(kCallbackSeparator, start);
      out.push_back(body.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      if (at == std::string_view::npos) {
        break;
      }
      start = at + 1;
    }
  }
  if (out.size() != count) {
    const std::size_t got = out.size();
    out.clear();
    return larkwire::Error("callback data of " + quoted(prefix) + ": " + std::to_string(got) + " fields, it packs " +
                           std::to_string(count));
  }
  return {};
}

// The index counts from 1, as JoinFields passes it, so the text names the first field as field 1.
larkwire::Error FieldError(std::string_view prefix, std::size_t index, std::string_view what) {
  return larkwire::Error("callback data of " + quoted(prefix) + ": field " + std::to_string(index) + " " +
                         std::string(what));
}

Filter PackedFilter(std::string prefix, std::function<bool(std::string_view, Match&)> reads) {
  return Filter(std::make_shared<const PackedNode>(std::move(prefix), std::move(reads)));
}

}  // namespace larkwire::dispatch::detail
