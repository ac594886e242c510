// Device contexts and GDI objects that put themselves back: the paint DC of WM_PAINT, a window's
// client DC, a memory DC, an object selected for a scope, owned GDI handles, and the busy cursor
// for a scope.
#pragma once

#include <windows.h>

class CPaintDc {
public:
    explicit CPaintDc(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
    ~CPaintDc() { EndPaint(hwnd_, &ps_); }
    CPaintDc(const CPaintDc&) = delete;
    CPaintDc& operator=(const CPaintDc&) = delete;
    operator HDC() const { return dc_; }
    const PAINTSTRUCT& Paint() const { return ps_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_ = {};
    HDC dc_;
};

class CClientDc {
public:
    explicit CClientDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~CClientDc() {
        if (dc_) ReleaseDC(hwnd_, dc_);
    }
    CClientDc(const CClientDc&) = delete;
    CClientDc& operator=(const CClientDc&) = delete;
    operator HDC() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

class CMemoryDc {
public:
    explicit CMemoryDc(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {}
    ~CMemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    CMemoryDc(const CMemoryDc&) = delete;
    CMemoryDc& operator=(const CMemoryDc&) = delete;
    operator HDC() const { return dc_; }

private:
    HDC dc_;
};

class CSelectObject {
public:
    CSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
    ~CSelectObject() {
        if (old_) SelectObject(dc_, old_);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

template <class H>
class CGdiHandle {
public:
    CGdiHandle() = default;
    explicit CGdiHandle(H handle) : handle_(handle) {}
    ~CGdiHandle() { Reset(); }
    CGdiHandle(const CGdiHandle&) = delete;
    CGdiHandle& operator=(const CGdiHandle&) = delete;
    void Reset(H handle = nullptr) {
        if (handle_) DeleteObject(handle_);
        handle_ = handle;
    }
    H Get() const { return handle_; }
    operator H() const { return handle_; }
    H Release() {
        H handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    H handle_ = nullptr;
};

typedef CGdiHandle<HBITMAP> CBitmapHandle;
typedef CGdiHandle<HRGN> CRegionHandle;
typedef CGdiHandle<HBRUSH> CBrushHandle;
typedef CGdiHandle<HPEN> CPenHandle;
typedef CGdiHandle<HPALETTE> CPaletteHandle;

// The busy cursor while a long call runs (a scan, a calibration), the previous one afterwards.
class CWaitCursor {
public:
    CWaitCursor() : old_(SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)))) {}
    ~CWaitCursor() { SetCursor(old_); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    HCURSOR old_;
};
