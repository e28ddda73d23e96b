#include "model/shared_name.h"

#include <mutex>
#include <ostream>
#include <unordered_set>

namespace dwgforge {
namespace {

struct NamePool {
  std::mutex lock;
  // Set nodes never move: a pointer to a text stays valid as the set grows.
  std::unordered_set<std::string> texts;
};

NamePool& pool() {
  static NamePool* p = new NamePool;  // never destroyed: names outlive static records
  return *p;
}

const std::string* shared_text(std::string_view text) {
  static const std::string* const kEmpty = new std::string;
  if (text.empty()) return kEmpty;
  // Layer 0, every new entity's, is found without the lock.
  static const std::string* const kZero = [] {
    NamePool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return &*p.texts.emplace("0").first;
  }();
  if (text == "0") return kZero;
  NamePool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return &*p.texts.emplace(text).first;
}

}  // namespace

SharedName::SharedName() : text_(shared_text({})) {}

SharedName::SharedName(std::string_view text) : text_(shared_text(text)) {}

SharedName& SharedName::operator=(std::string_view text) {
  if (*text_ != text) text_ = shared_text(text);
  return *this;
}

std::ostream& operator<<(std::ostream& out, const SharedName& name) { return out << name.str(); }

}  // namespace dwgforge
