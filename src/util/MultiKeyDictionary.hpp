#pragma once
#include <map>

namespace quorlani {

// A map addressed by two keys: the first key leads to an inner map from the second key to the value.
template <class K1, class K2, class V>
class MultiKeyDictionary {
 public:
  using Inner = std::map<K2, V>;

  // Never fails: an absent first key gets an empty inner map first.
  Inner& operator[](const K1& key1) { return outer_[key1]; }
  // True only when an inner map exists for key1 and holds key2; adds nothing.
  bool ContainsKey(const K1& key1, const K2& key2) const {
    auto it = outer_.find(key1);
    return it != outer_.end() && it->second.count(key2) != 0;
  }
  bool ContainsKey(const K1& key1) const { return outer_.count(key1) != 0; }
  std::size_t size() const { return outer_.size(); }

 private:
  std::map<K1, Inner> outer_;
};

}  // namespace quorlani
