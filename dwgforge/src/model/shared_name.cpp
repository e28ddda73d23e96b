#include "model/shared_name.h"

#include <mutex>
#include <ostream>
#include <unordered_map>

namespace dwgforge {
namespace {

using Text = SharedName::Text;

struct NamePool {
  std::mutex lock;
  // By the text each copy holds; a copy stays where it was made until released.
  std::unordered_map<std::string_view, Text*> texts;
};

NamePool& pool() {
  static NamePool* p = new NamePool;  // never destroyed: names outlive static records
  return *p;
}

const Text* permanent(const char* text) {
  Text* t = new Text;
  t->text = text;
  t->permanent = true;
  return t;
}

const Text* empty_text() {
  static const Text* const kEmpty = permanent("");
  return kEmpty;
}

// The copy of the text with one more holder: the pool's, or a new one.
const Text* acquire_text(std::string_view text) {
  if (text.empty()) return empty_text();
  // Layer 0, every new entity's, is found without the lock.
  static const Text* const kZero = permanent("0");
  if (text == "0") return kZero;
  NamePool& p = pool();
  std::lock_guard<std::mutex> locked(p.lock);
  if (const auto it = p.texts.find(text); it != p.texts.end()) {
    it->second->holders.fetch_add(1, std::memory_order_relaxed);
    return it->second;
  }
  Text* made = new Text;
  made->text = std::string(text);
  made->holders.store(1, std::memory_order_relaxed);
  p.texts.emplace(made->text, made);
  return made;
}

void hold(const Text* t) {
  if (!t->permanent) t->holders.fetch_add(1, std::memory_order_relaxed);
}

// One holder less. A count leaves 1 only under the pool's lock, where it is found too,
// so a copy is never handed out while its last holder lets it go.
void release(const Text* t) {
  if (t->permanent) return;
  std::size_t n = t->holders.load(std::memory_order_relaxed);
  while (n > 1) {
    if (t->holders.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
  NamePool& p = pool();
  std::lock_guard<std::mutex> lock(p.lock);
  if (t->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  p.texts.erase(std::string_view(t->text));
  delete t;
}

}  // namespace

SharedName::SharedName() : text_(empty_text()) {}

SharedName::SharedName(std::string_view text) : text_(acquire_text(text)) {}

SharedName::SharedName(const SharedName& o) noexcept : text_(o.text_) { hold(text_); }

SharedName::SharedName(SharedName&& o) noexcept : text_(o.text_) { o.text_ = empty_text(); }

SharedName& SharedName::operator=(const SharedName& o) noexcept {
  hold(o.text_);
  release(text_);
  text_ = o.text_;
  return *this;
}

SharedName& SharedName::operator=(SharedName&& o) noexcept {
  std::swap(text_, o.text_);
  return *this;
}

SharedName::~SharedName() { release(text_); }

SharedName& SharedName::operator=(std::string_view text) {
  if (text_->text == text) return *this;
  const Text* next = acquire_text(text);
  release(text_);
  text_ = next;
  return *this;
}

std::size_t SharedName::held_texts() {
  NamePool& p = pool();
  std::lock_guard<std::mutex> locked(p.lock);
  return p.texts.size();
}

std::ostream& operator<<(std::ostream& out, const SharedName& name) { return out << name.str(); }

}  // namespace dwgforge
