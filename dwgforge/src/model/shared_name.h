// A name that many records repeat (an entity's layer or line type): one copy of each
// distinct text serves every record that holds it, and the record keeps a pointer.
// A drawing of millions of entities on a few dozen layers holds a few dozen texts,
// not millions. Reading the text needs no lock; naming takes one, to find the copy.
// Each copy counts its holders and is released with the last of them, so a renamed
// record or a closed drawing leaves none of its names behind. The empty name and "0"
// (every new entity's layer) are never released and count nothing.
#pragma once
#include <atomic>
#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace dwgforge {

class SharedName {
 public:
  // The empty name.
  SharedName();
  SharedName(std::string_view text);
  SharedName(const std::string& text) : SharedName(std::string_view(text)) {}
  SharedName(const char* text) : SharedName(std::string_view(text)) {}
  SharedName(const SharedName& o) noexcept;
  SharedName(SharedName&& o) noexcept;
  SharedName& operator=(const SharedName& o) noexcept;
  SharedName& operator=(SharedName&& o) noexcept;
  ~SharedName();

  SharedName& operator=(std::string_view text);
  SharedName& operator=(const std::string& text) { return *this = std::string_view(text); }
  SharedName& operator=(const char* text) { return *this = std::string_view(text); }

  const std::string& str() const { return text_->text; }
  operator const std::string&() const { return text_->text; }
  operator std::string_view() const { return text_->text; }
  bool empty() const { return text_->text.empty(); }
  std::size_t size() const { return text_->text.size(); }
  const char* c_str() const { return text_->text.c_str(); }
  const char* data() const { return text_->text.data(); }

  // One copy per text: equal names hold the same pointer.
  friend bool operator==(const SharedName& a, const SharedName& b) { return a.text_ == b.text_; }
  friend bool operator==(const SharedName& a, std::string_view b) { return a.text_->text == b; }
  friend bool operator==(const SharedName& a, const std::string& b) { return a.text_->text == b; }
  friend bool operator==(const SharedName& a, const char* b) { return a.text_->text == b; }
  friend std::strong_ordering operator<=>(const SharedName& a, const SharedName& b) {
    return a.str().compare(b.str()) <=> 0;
  }

  friend std::string operator+(const SharedName& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const SharedName& b) { return a + b.str(); }
  friend std::string operator+(const SharedName& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const SharedName& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedName& name);

  // The distinct texts held now, the empty name and "0" left out.
  static std::size_t held_texts();

  // One copy of a text and the number of names that hold it.
  struct Text {
    std::string text;
    mutable std::atomic<std::size_t> holders{0};
    bool permanent = false;
  };

 private:
  const Text* text_;
};

}  // namespace dwgforge
