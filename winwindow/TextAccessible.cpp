/*
 * Answers WM_GETOBJECT for a text view, so that screen readers get a chosen name and description
 * for it. AnswerGetObject asks oleacc for a standard object over the window, wraps it in a
 * NamedAccessible and returns the wrapper as the message's result. The wrapper answers a few
 * questions about the view itself and forwards the rest to the inner object. Lifetime runs on COM
 * reference counts: the wrapper holds one reference on the inner object, and whoever receives the
 * wrapper keeps it alive.
 */
#include "winwindow/TextAccessible.h"

#include <oleacc.h>

#include <new>
#include <string>

namespace Win::TextView {

namespace {

// CHILDID_SELF is the object itself; other ids are elements inside it, which the overrides below
// leave to the inner object.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// Hands out a fresh BSTR that the caller must free, as COM expects of an out string.
HRESULT Give(const wchar_t* text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A COM object goes through Release, never through a delete of its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The system's proxy, but for its name and description, which it would take
// from a label beside the control. Over the plain client-area object, where
// the system has no edit proxy, it also gives the role and the text.
class NamedAccessible final : public IAccessible {
public:
    NamedAccessible(IAccessible* inner, HWND view, bool edit, const wchar_t* name, const wchar_t* description)
        : inner_(inner)
        , view_(view)
        , edit_(edit)
        , name_(name)
        , description_(description)
    {
        // The wrapper takes its own reference, so the creator still has to release the one it
        // holds.
        inner_->AddRef();
    }
    NamedAccessible(const NamedAccessible&) = delete;
    NamedAccessible& operator=(const NamedAccessible&) = delete;

    // IUnknown: the proxy's other faces (IEnumVARIANT, IOleWindow…) are its own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // These three must return the wrapper: a client that got the inner object's IAccessible
        // here would miss the replaced name, description, role and value.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        // Uses the count saved before the delete, since references_ is gone once the object is.
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return inner_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return inner_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* wrong) override
    {
        return inner_->Invoke(id, iid, locale, flags, params, result, exception, wrong);
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return IsSelf(child) ? Give(name_.c_str(), name) : inner_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return IsSelf(child) ? Give(description_.c_str(), description) : inner_->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return inner_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        return inner_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        // The edit proxy reads the text by itself; only the plain client object needs the value
        // fetched from the window below. Child elements go to the inner object in both cases.
        if (edit_ || !IsSelf(child))
            return inner_->get_accValue(child, value);
        if (!value)
            return E_POINTER;
        const auto length = static_cast<UINT>(SendMessageW(view_, WM_GETTEXTLENGTH, 0, 0));
        *value = SysAllocStringLen(nullptr, length);
        if (!*value)
            return E_OUTOFMEMORY;
        // SysAllocStringLen reserves a terminating null beyond the length, and WM_GETTEXT counts
        // that null in its size. For a text of 5 characters the BSTR has room for 6, and 6 is
        // passed.
        SendMessageW(view_, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(*value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        // The plain client object would report a generic client area, so the text role is given
        // here; the edit proxy already has the right one.
        if (edit_ || !IsSelf(child))
            return inner_->get_accRole(child, role);
        if (!role)
            return E_POINTER;
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_TEXT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return inner_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return inner_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return inner_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return inner_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return inner_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return inner_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return inner_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return inner_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override
    {
        return inner_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return inner_->accDoDefaultAction(child); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return inner_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return inner_->put_accValue(child, value);
    }

private:
    // Private, so that the object can live only on the heap and end only through Release.
    ~NamedAccessible() { inner_->Release(); }

    IAccessible* inner_;
    // Not owned: the handle is used just to ask the window for its text.
    HWND view_;
    bool edit_; // the inner object is the edit control's proxy
    // Copies: a screen reader may keep the object past the window.
    std::wstring name_;
    std::wstring description_;
    // Starts at one for the creator, which must call Release once when it is done.
    LONG references_ = 1;
};
#pragma GCC diagnostic pop

// Wine's oleacc names the edit control's proxy but has none: the call would
// end the program.
bool HasEditProxy()
{
    // Wine's ntdll exports wine_get_version and that of Windows doesn't, so finding it means there
    // is no edit proxy to use. The static keeps the answer, and the lookup runs once.
    static const bool has = !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    return has;
}

} // namespace

LRESULT AnswerGetObject(HWND view, WPARAM wParam, LPARAM lParam, const wchar_t* name, const wchar_t* description)
{
    // Object ids are 32-bit and negative (OBJID_CLIENT is -4), while lParam is 64 bits wide in a
    // 64-bit program and may arrive with or without sign extension. Comparing the low 32 bits as
    // LONG matches both forms. A zero result tells the caller that no object was supplied.
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT))
        return 0;
    // __uuidof: the import library's IID_IAccessible is not the data itself.
    IAccessible* proxy = nullptr;
    const bool edit = HasEditProxy();
    // The class name makes oleacc treat the view as an edit control, even if its own window class
    // has another name. The fallback knows only what is common to every window, which is why the
    // wrapper is told through edit which of the two it holds.
    const HRESULT made = edit ? CreateStdAccessibleProxyW(view, L"EDIT", OBJID_CLIENT, __uuidof(IAccessible),
                                                          reinterpret_cast<void**>(&proxy))
                              : CreateStdAccessibleObject(view, OBJID_CLIENT, __uuidof(IAccessible),
                                                          reinterpret_cast<void**>(&proxy));
    if (FAILED(made) || !proxy)
        return 0;
    // The nothrow form gives null when memory runs out, so no exception leaves through the window
    // procedure.
    auto* named = new (std::nothrow) NamedAccessible(proxy, view, edit, name, description);
    // Comes before the null check so that both outcomes drop this reference: a wrapper that was
    // made holds its own, and without one the proxy is freed here.
    proxy->Release();
    if (!named)
        return 0;
    // wParam goes back unchanged, because oleacc uses it to prepare the object for the client that
    // asked. On success oleacc takes its own reference on the wrapper.
    const LRESULT answer = LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(named));
    // Gives up the creator's reference. If LresultFromObject failed, this was the last one, and
    // the wrapper goes together with the proxy it holds; the failure code is still returned in
    // answer.
    named->Release();
    return answer;
}

} // namespace Win::TextView
