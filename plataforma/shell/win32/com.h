#pragma once
// A small reference-counted base for the COM objects we implement, a handler made
// from a function, and an owning pointer for the ones we are given.
#include <windows.h>
#include <unknwn.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>

namespace shell::com {

// Owns one reference.
template <class T>
class Ptr {
public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  Ptr(const Ptr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~Ptr() { soltar(); }
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Takes over a reference the caller already holds.
  static Ptr adoptar(T* p) {
    Ptr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ptr copiar(T* p) {
    if (p) p->AddRef();
    return adoptar(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what it held first.
  T** poner() {
    soltar();
    return &p_;
  }
  void soltar() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // QueryInterface for another interface of the same object.
  template <class U>
  Ptr<U> como(const IID& iid) const {
    Ptr<U> r;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(r.poner()));
    return r;
  }

private:
  T* p_ = nullptr;
};

// The reference count and QueryInterface for an object with one interface I.
template <class I>
class Unico : public I {
public:
  explicit Unico(const IID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** objeto) override {
    if (objeto == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *objeto = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *objeto = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++referencias_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --referencias_;
    if (n == 0) delete this;
    return n;
  }

protected:
  virtual ~Unico() = default;

private:
  const IID& iid_;
  std::atomic<ULONG> referencias_{1};
};

template <class I, class F, class M>
class Manejador;

// A handler interface whose one method, Invoke, calls `f`.
template <class I, class F, class C, class... A>
class Manejador<I, F, HRESULT (C::*)(A...)> final : public Unico<I> {
public:
  Manejador(const IID& iid, F f) : Unico<I>(iid), f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return f_(a...); }

private:
  F f_;
};

template <class I, class F>
Ptr<I> manejador(const IID& iid, F f) {
  return Ptr<I>::adoptar(new Manejador<I, F, decltype(&I::Invoke)>(iid, std::move(f)));
}

// A string the callee allocated with CoTaskMemAlloc, freed here.
inline std::wstring tomar(LPWSTR texto) {
  std::wstring s = texto != nullptr ? texto : L"";
  CoTaskMemFree(texto);
  return s;
}

// A CoTaskMemAlloc copy, for out-parameters the caller frees.
inline LPWSTR copia_tarea(const std::wstring& texto) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((texto.size() + 1) * sizeof(wchar_t)));
  if (p != nullptr) std::copy(texto.c_str(), texto.c_str() + texto.size() + 1, p);
  return p;
}

}  // namespace shell::com
