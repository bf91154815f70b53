#pragma once
// One value per type, owned by the store. The game keeps its shared records
// here (for Zumbel, the Session). Main thread only.

#include <any>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace orvex::screens {

// Reports a missing record and ends the program: a programming error.
[[noreturn]] void missing_state(const std::type_info& type);

class StateStore {
 public:
  // Stores the value under its type, replacing (and destroying) any earlier one.
  template <typename T>
  T& insert(T value) {
    auto holder = std::make_shared<T>(std::move(value));
    T& ref = *holder;
    values_[std::type_index(typeid(T))] = std::move(holder);
    return ref;
  }

  // The value stored under T; fatal when there is none.
  template <typename T>
  T& get() {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) missing_state(typeid(T));
    return *std::static_pointer_cast<T>(it->second);
  }

  template <typename T>
  T* try_get() {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second).get();
  }

  template <typename T>
  bool contains() const {
    return values_.contains(std::type_index(typeid(T)));
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace orvex::screens
