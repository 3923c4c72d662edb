/*
 * Gives a window the name that assistive technology reads, in two independent ways.
 * AnnotateAccessibleName stores the name with the system's accessibility property service under
 * the window's handle, and ClearAccessibleName takes it away again. AnswerAccessibleObject instead
 * builds a reply to an accessibility object request: it wraps the window's standard object in one
 * that answers the name itself and forwards nearly all else, then marshals the wrapper into a
 * message result. The wrapper owns the standard object and lives by its reference count.
 */
#include "platform/win32/accessible_name.h"

#include <oleacc.h>

#include <new>

namespace {

// The type is tested first because lVal is a union member that holds a child id only under VT_I4.
bool IsSelf(const VARIANT& child) {
  return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The control's standard accessible object with its own name replaced.
class TNamedAccessible final : public IAccessible {
 public:
  // Takes over the caller's reference to inner without adding one; the destructor gives it back.
  TNamedAccessible(IAccessible* inner, std::wstring name) : inner(inner), name(std::move(name)) {}
  TNamedAccessible(const TNamedAccessible&) = delete;
  TNamedAccessible& operator=(const TNamedAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID_IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      // The pointer handed out carries its own reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    // IOleWindow, IEnumVARIANT and the like come from the standard object.
    return inner->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs no longer exists once the object has deleted
    // itself.
    const LONG left = InterlockedDecrement(&refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return inner->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override {
    return inner->GetTypeInfo(i, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    return inner->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* arg) override {
    return inner->Invoke(id, riid, lcid, flags, params, result, info, arg);
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    // The replacement name belongs to the control itself; a child element, such as an entry of a
    // list, keeps the name the standard object gives it.
    if (!IsSelf(child)) return inner->get_accName(child, out);
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    // The caller owns the returned string and frees it. An empty name still yields an allocated
    // string, so null here means that memory ran out.
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    return inner->get_accParent(out);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override {
    return inner->get_accChildCount(out);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return inner->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return inner->get_accValue(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return inner->get_accDescription(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return inner->get_accRole(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return inner->get_accState(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return inner->get_accHelp(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return inner->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return inner->get_accKeyboardShortcut(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override { return inner->get_accFocus(out); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    return inner->get_accSelection(out);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return inner->get_accDefaultAction(child, out);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return inner->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return inner->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* out) override {
    return inner->accNavigate(dir, start, out);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    return inner->accHitTest(x, y, out);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return inner->accDoDefaultAction(child);
  }
  // The name is fixed when the wrapper is built, so clients cannot change it.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner->put_accValue(child, value);
  }

 private:
  // Private, so that the object can end only through its own Release, never on the stack or by an
  // outside delete.
  ~TNamedAccessible() { inner->Release(); }

  // Starts at one for the creator, which must call Release once when done.
  LONG refs = 1;
  IAccessible* inner;
  std::wstring name;
};

// Returns a reference the caller must release, or null when the service cannot be created, for
// example because COM is not initialised on this thread.
IAccPropServices* PropertyService() {
  IAccPropServices* service = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&service))))
    return nullptr;
  return service;
}

}  // namespace

// Annotates the window's client object itself, not its children. Without the service nothing
// happens and the window keeps its standard name.
void AnnotateAccessibleName(HWND hwnd, const std::wstring& name) {
  if (IAccPropServices* service = PropertyService()) {
    service->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                            name.c_str());
    service->Release();
  }
}

void ClearAccessibleName(HWND hwnd) {
  if (IAccPropServices* service = PropertyService()) {
    // ClearHwndProps takes an array of properties; this one variable serves as an array of length
    // 1, so other annotations on the window stay.
    MSAAPROPID property = PROPID_ACC_NAME;
    service->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
    service->Release();
  }
}

// Returns the value to hand back as the message result, or 0 when no object is supplied: another
// object was asked for, or a step failed.
LRESULT AnswerAccessibleObject(HWND hwnd, WPARAM wParam, LPARAM lParam, const std::wstring& name) {
  // Only the low 32 bits identify the object. OBJID_CLIENT is 0xFFFFFFFC, and a 64-bit lParam may
  // carry it zero-extended or sign-extended; cut to LONG, both read as -4 and match.
  if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(&standard))) ||
      !standard)
    return 0;
  auto* named = new (std::nothrow) TNamedAccessible(standard, name);
  if (!named) {
    // No wrapper exists to own the standard object, so its reference is dropped here.
    standard->Release();
    return 0;
  }
  const LRESULT result = LresultFromObject(IID_IAccessible, wParam, named);
  named->Release();  // LresultFromObject holds its own reference
  // A negative result is an error code from the marshalling, which is turned into 0 so that it is
  // not taken for an object.
  return result > 0 ? result : 0;
}
