// A rectangle the user moves or resizes with the mouse: hit codes for its eight handles and its
// inside, the cursor of each, and a modal tracking loop that follows the mouse with a rubber band
// until the left button comes up. The rectangle is in the client coordinates of the window given.
#pragma once

#include <windows.h>

class CRectTracker {
public:
    enum Style : UINT {
        kSolidLine = 1,
        kDottedLine = 2,
        kHatchedBorder = 4,
        kResizeInside = 8,
        kResizeOutside = 16,
        kHatchInside = 32,
    };
    enum Hit : int {
        kHitNothing = -1,
        kHitTopLeft = 0,
        kHitTopRight = 1,
        kHitBottomRight = 2,
        kHitBottomLeft = 3,
        kHitTop = 4,
        kHitRight = 5,
        kHitBottom = 6,
        kHitLeft = 7,
        kHitMiddle = 8,
    };

    CRectTracker() = default;
    CRectTracker(const RECT& rect, UINT style) : rect_(rect), style_(style) {}

    RECT& Rect() { return rect_; }
    const RECT& Rect() const { return rect_; }
    void SetRect(const RECT& rect) { rect_ = rect; }
    UINT Style() const { return style_; }
    void SetStyle(UINT style) { style_ = style; }
    int HandleSize() const { return handleSize_; }
    void SetHandleSize(int size) { handleSize_ = size > 0 ? size : 1; }

    // The handle or part of the rectangle under the point (client coordinates).
    int HitTest(POINT point) const;
    // The handle's square; false for a handle the rectangle is too small to show (edge handles
    // when the corners would cover them) or a code that is no handle.
    bool GetHandleRect(int hit, RECT* rect) const;
    // The system cursor (IDC_*) of a hit code; null for none.
    static LPCSTR CursorName(int hit);

    // Follows the mouse from point, which must hit the rectangle, until the left button comes up:
    // a handle moves its edges, the inside moves the whole rectangle. Points are held inside
    // bounds when given (client coordinates). Escape, the right button or a lost capture cancel
    // and put the rectangle back. True when the button came up with the rectangle changed.
    // Without allowInvert the rectangle ends normalised (left <= right, top <= bottom).
    bool Track(HWND window, POINT point, bool allowInvert = false, const RECT* bounds = nullptr);

    // The rubber band of the rectangle as the style draws it, XOR-ed into dc (twice removes it).
    void DrawTrackerRect(HDC dc, const RECT& rect) const;

private:
    RECT Moved(int hit, const RECT& from, int dx, int dy) const;

    RECT rect_ = {};
    UINT style_ = kDottedLine;
    int handleSize_ = 6;
};
