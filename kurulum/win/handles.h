// Owners of the Windows handles the setup opens: each closes its handle when
// it goes out of scope, so no early return can leak one.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace kurulum {

template <typename T, typename Traits>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : value_(std::exchange(o.value_, Traits::none())) {}

  T get() const { return value_; }
  bool valid() const { return value_ != Traits::none(); }
  // For functions that hand the handle back through a pointer.
  T* out() {
    reset();
    return &value_;
  }
  // Closes now; true when the close succeeded (or there was nothing to close).
  bool reset() {
    bool ok = true;
    if (valid()) ok = Traits::close(value_);
    value_ = Traits::none();
    return ok;
  }

 private:
  T value_ = Traits::none();
};

struct FileTraits {
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static bool close(HANDLE h) { return CloseHandle(h) != 0; }
};
struct ProcessTraits {
  static HANDLE none() { return nullptr; }
  static bool close(HANDLE h) { return CloseHandle(h) != 0; }
};
struct FindTraits {
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static bool close(HANDLE h) { return FindClose(h) != 0; }
};
struct KeyTraits {
  static HKEY none() { return nullptr; }
  static bool close(HKEY k) { return RegCloseKey(k) == ERROR_SUCCESS; }
};

using FileHandle = Owned<HANDLE, FileTraits>;
using ProcessHandle = Owned<HANDLE, ProcessTraits>;
using FindHandle = Owned<HANDLE, FindTraits>;
using RegKey = Owned<HKEY, KeyTraits>;

// The two handles CreateProcessW returns.
struct ProcessInfo {
  ProcessHandle process, thread;
  void take(const PROCESS_INFORMATION& pi) {
    *process.out() = pi.hProcess;
    *thread.out() = pi.hThread;
  }
};

// COM on the calling thread: S_FALSE (already initialised) counts as
// success, and every success is balanced by one CoUninitialize.
class ComInit {
 public:
  ComInit() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComInit() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComInit(const ComInit&) = delete;
  ComInit& operator=(const ComInit&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// One reference to a COM object, released when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }
  // Takes the object reference out of a VT_DISPATCH result.
  IDispatch* takeDispatch() {
    if (v_.vt != VT_DISPATCH) return nullptr;
    v_.vt = VT_EMPTY;
    return std::exchange(v_.pdispVal, nullptr);
  }

 private:
  VARIANT v_;
};

class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : b_(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

}  // namespace kurulum
