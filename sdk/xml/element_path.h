#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vel::xml {

// The path of the open elements, their names joined with "_"
// ("Root_SenSet_Entry_Min"), held in at most `capacity` - 1 characters.
// Elements that would make it longer are counted but not added: while any is
// open the path is not valid and matches nothing.
class ElementPath {
 public:
  static constexpr std::size_t capacity = 10000;

  ElementPath() { text_.reserve(capacity); }

  void push(std::string_view name) {
    const std::size_t needed = text_.size() + (text_.empty() ? 0 : 1) + name.size();
    if (overflow_ > 0 || needed >= capacity) {
      ++overflow_;
      return;
    }
    marks_.push_back(text_.size());
    if (!text_.empty()) text_ += '_';
    text_ += name;
  }

  void pop() {
    if (overflow_ > 0) {
      --overflow_;
    } else if (!marks_.empty()) {
      text_.resize(marks_.back());
      marks_.pop_back();
    }
  }

  bool valid() const { return overflow_ == 0; }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
  std::vector<std::size_t> marks_;
  std::size_t overflow_ = 0;
};

}  // namespace vel::xml
