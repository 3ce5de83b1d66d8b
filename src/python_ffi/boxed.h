// The layout shared by every object of the module: the Python header, the access flag and one C++
// value owned by the object alone, and the creation of the classes that hold them.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

#include "python_ffi/access_flag.h"

namespace orvane_tavrin::python_ffi {

template <class T>
struct Boxed {
  PyObject_HEAD
  AccessFlag access;
  T value;
};

template <class T>
Boxed<T>* unbox(PyObject* obj) {
  return reinterpret_cast<Boxed<T>*>(obj);
}

// A new object of `type` whose value is built in place from `args`; nullptr with the Python error
// set on failure.
template <class T, class... Args>
PyObject* box_in_place(PyTypeObject* type, Args&&... args) {
  if (type == nullptr) return nullptr;
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  Boxed<T>* self = unbox<T>(obj);
  new (&self->access) AccessFlag();
  new (&self->value) T(std::forward<Args>(args)...);
  return obj;
}

// A new object of `type` that takes over `value`.
template <class T>
PyObject* box(PyTypeObject* type, T value) {
  return box_in_place<T>(type, std::move(value));
}

template <class T>
void dealloc_boxed(PyObject* obj) {
  Boxed<T>* self = unbox<T>(obj);
  self->value.~T();
  self->access.~AccessFlag();
  PyTypeObject* type = Py_TYPE(obj);
  type->tp_free(obj);
  // Instances of heap types hold a reference to their type.
  Py_DECREF(type);
}

// Creates a class named "builtins.<name>": base object, final, immutable, no instance dictionary or
// weak references; without `constructible` calling the class is refused by the interpreter.
// Returns a new reference, or nullptr with the Python error set.
PyTypeObject* make_class(const char* qualified_name, int basic_size, PyType_Slot* slots, bool constructible);

// The class a method expects its receiver to be, checked on every call: `self` cast to its
// layout, or nullptr with TypeError "'<type>' object cannot be converted to '<class>'".
template <class T>
Boxed<T>* receiver(PyObject* self, PyTypeObject* type, const char* class_name);

// TypeError "'<type of obj>' object cannot be converted to '<target>'".
void raise_cannot_convert(PyObject* obj, const char* target);

template <class T>
Boxed<T>* receiver(PyObject* self, PyTypeObject* type, const char* class_name) {
  if (type == nullptr) return nullptr;
  if (self == nullptr || !PyObject_TypeCheck(self, type)) {
    raise_cannot_convert(self == nullptr ? Py_None : self, class_name);
    return nullptr;
  }
  return unbox<T>(self);
}

// A class object created on first use and kept for the life of the process.
class LazyClass {
 public:
  using Factory = PyTypeObject* (*)();
  explicit constexpr LazyClass(Factory factory) : factory_(factory) {}
  // Borrowed; nullptr with the Python error set when the class cannot be created (a later call
  // tries again).
  PyTypeObject* get() {
    if (type_ == nullptr) type_ = factory_();
    return type_;
  }

 private:
  Factory factory_;
  PyTypeObject* type_ = nullptr;
};

}  // namespace orvane_tavrin::python_ffi

namespace orvane_tavrin::python_ffi {

// A method entry's function pointer for any calling convention.
template <class Function>
PyCFunction as_method(Function* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace orvane_tavrin::python_ffi
