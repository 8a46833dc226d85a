// A sub-object of the service object (window methods, device methods, the
// memory store...): made on first use by its capability's accessor and freed
// by the owner in a fixed order. The owner sees only a declaration of the
// class: the way to free it is recorded where the object is made. Portable.
#pragma once

#include <utility>

template <typename T>
class TSubObject {
 public:
  TSubObject() = default;
  ~TSubObject() { Reset(); }
  TSubObject(const TSubObject&) = delete;
  TSubObject& operator=(const TSubObject&) = delete;

  // The object; `make` (returning a new T*) makes it on first use.
  template <typename Make>
  T* Get(Make&& make) {
    if (!object_) {
      object_ = make();
      free_ = [](T* object) { delete object; };
    }
    return object_;
  }
  T* Peek() const { return object_; }
  void Reset() {
    if (T* object = std::exchange(object_, nullptr)) free_(object);
  }

 private:
  T* object_ = nullptr;
  void (*free_)(T*) = nullptr;
};
