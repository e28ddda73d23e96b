// A name that many records repeat (an entity's layer or line type): one copy of each
// distinct text serves every record that holds it, and the record keeps a pointer.
// A drawing of millions of entities on a few dozen layers holds a few dozen texts,
// not millions. Reading the text needs no lock; naming takes one, to find the copy.
// The copies stay until the program ends: a drawing's names are few, and a record
// may be copied into another document at any time.
#pragma once
#include <compare>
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

  SharedName& operator=(std::string_view text);
  SharedName& operator=(const std::string& text) { return *this = std::string_view(text); }
  SharedName& operator=(const char* text) { return *this = std::string_view(text); }

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return *text_; }
  operator std::string_view() const { return *text_; }
  bool empty() const { return text_->empty(); }
  std::size_t size() const { return text_->size(); }
  const char* c_str() const { return text_->c_str(); }
  const char* data() const { return text_->data(); }

  // One copy per text: equal names hold the same pointer.
  friend bool operator==(const SharedName& a, const SharedName& b) { return a.text_ == b.text_; }
  friend bool operator==(const SharedName& a, std::string_view b) { return *a.text_ == b; }
  friend bool operator==(const SharedName& a, const std::string& b) { return *a.text_ == b; }
  friend bool operator==(const SharedName& a, const char* b) { return *a.text_ == b; }
  friend std::strong_ordering operator<=>(const SharedName& a, const SharedName& b) {
    return a.str().compare(b.str()) <=> 0;
  }

  friend std::string operator+(const SharedName& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const SharedName& b) { return a + b.str(); }
  friend std::string operator+(const SharedName& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const SharedName& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedName& name);

 private:
  const std::string* text_;
};

}  // namespace dwgforge
