/*
 * Computes the handles of a rectangle, tells which part a point hits, and drags that part with the
 * mouse in a nested message loop. Track takes the hit code from HitTest, derives each new
 * rectangle from the original one through Moved, and shows it with an inverted outline that a
 * second drawing removes. The stored rectangle may have its edges swapped during a drag, so hit
 * testing and drawing work on a normalised copy. A drag that does not end with the left button
 * coming up restores the original rectangle.
 */
#include "twain/framework/RectTracker.h"

namespace {

RECT Normalised(const RECT& r) {
    RECT n = r;
    if (n.left > n.right) {
        n.left = r.right;
        n.right = r.left;
    }
    if (n.top > n.bottom) {
        n.top = r.bottom;
        n.bottom = r.top;
    }
    return n;
}

// Left and top edges count as inside, right and bottom do not, as Win32 rectangles have it.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Clamps to the bounds with the right and bottom edges included, so a dragged edge can lie exactly
// on them.
POINT Held(POINT p, const RECT* bounds) {
    if (!bounds) return p;
    if (p.x < bounds->left) p.x = bounds->left;
    if (p.x > bounds->right) p.x = bounds->right;
    if (p.y < bounds->top) p.y = bounds->top;
    if (p.y > bounds->bottom) p.y = bounds->bottom;
    return p;
}

// How long the loop waits for input before it looks at the capture again.
const DWORD kCaptureCheckMs = 100;

}  // namespace

bool CRectTracker::GetHandleRect(int hit, RECT* rect) const {
    if (!rect || hit < kHitTopLeft || hit > kHitLeft) return false;
    const RECT r = Normalised(rect_);
    const int s = handleSize_;
    const bool outside = (style_ & kResizeOutside) != 0;
    // Inside handles lie within the rectangle, outside ones just beyond its edges.
    const int left = outside ? r.left - s : r.left;
    const int right = outside ? r.right : r.right - s;
    const int top = outside ? r.top - s : r.top;
    const int bottom = outside ? r.bottom : r.bottom - s;
    // Centres the handle on the edge: for left 0, right 100 and size 6 it starts at 47 and ends at
    // 53.
    const int midX = r.left + (r.right - r.left - s) / 2;
    const int midY = r.top + (r.bottom - r.top - s) / 2;
    // The edge handles only where the corners leave room for them.
    if ((hit == kHitTop || hit == kHitBottom) && r.right - r.left < 3 * s) return false;
    // With the default size of 6, a side shorter than 18 loses its middle handle, while the
    // corners stay available.
    if ((hit == kHitLeft || hit == kHitRight) && r.bottom - r.top < 3 * s) return false;
    POINT at = {};
    switch (hit) {
    case kHitTopLeft: at = {left, top}; break;
    case kHitTopRight: at = {right, top}; break;
    case kHitBottomRight: at = {right, bottom}; break;
    case kHitBottomLeft: at = {left, bottom}; break;
    case kHitTop: at = {midX, top}; break;
    case kHitRight: at = {right, midY}; break;
    case kHitBottom: at = {midX, bottom}; break;
    case kHitLeft: at = {left, midY}; break;
    }
    *rect = {at.x, at.y, at.x + s, at.y + s};
    return true;
}

int CRectTracker::HitTest(POINT point) const {
    if (style_ & (kResizeInside | kResizeOutside)) {
        // Corners have the lowest codes and are tried first, so they win wherever handles overlap.
        // Outside handles can be hit although the point is not in the rectangle.
        for (int hit = kHitTopLeft; hit <= kHitLeft; ++hit) {
            RECT handle;
            if (GetHandleRect(hit, &handle) && Inside(handle, point)) return hit;
        }
    }
    return Inside(Normalised(rect_), point) ? kHitMiddle : kHitNothing;
}

LPCSTR CRectTracker::CursorName(int hit) {
    switch (hit) {
    case kHitTopLeft:
    case kHitBottomRight: return IDC_SIZENWSE;
    case kHitTopRight:
    case kHitBottomLeft: return IDC_SIZENESW;
    case kHitTop:
    case kHitBottom: return IDC_SIZENS;
    case kHitLeft:
    case kHitRight: return IDC_SIZEWE;
    case kHitMiddle: return IDC_SIZEALL;
    default: return nullptr;
    }
}

// Changes just the edges that belong to the hit code and does not normalise, so a handle dragged
// past the opposite edge gives a swapped rectangle.
RECT CRectTracker::Moved(int hit, const RECT& from, int dx, int dy) const {
    RECT r = from;
    switch (hit) {
    case kHitMiddle: OffsetRect(&r, dx, dy); break;
    case kHitTopLeft: r.left += dx; r.top += dy; break;
    case kHitTopRight: r.right += dx; r.top += dy; break;
    case kHitBottomRight: r.right += dx; r.bottom += dy; break;
    case kHitBottomLeft: r.left += dx; r.bottom += dy; break;
    case kHitTop: r.top += dy; break;
    case kHitRight: r.right += dx; break;
    case kHitBottom: r.bottom += dy; break;
    case kHitLeft: r.left += dx; break;
    }
    return r;
}

void CRectTracker::DrawTrackerRect(HDC dc, const RECT& rect) const {
    const RECT r = Normalised(rect);
    if (style_ & kDottedLine) {
        DrawFocusRect(dc, &r);
        return;
    }
    // A two-pixel inverted outline for the other styles.
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The side strips start below the top strip and stop above the bottom one, because a corner
    // inverted twice would vanish. A 100 by 50 outline has sides 46 high.
    PatBlt(dc, r.left, r.top, w, 2, DSTINVERT);
    PatBlt(dc, r.left, r.bottom - 2, w, 2, DSTINVERT);
    PatBlt(dc, r.left, r.top + 2, 2, h - 4, DSTINVERT);
    PatBlt(dc, r.right - 2, r.top + 2, 2, h - 4, DSTINVERT);
}

bool CRectTracker::Track(HWND window, POINT point, bool allowInvert, const RECT* bounds) {
    const int hit = HitTest(point);
    if (!window || hit == kHitNothing) return false;
    const RECT original = rect_;
    // Held like the later mouse points, so that both ends of each offset are measured the same
    // way.
    const POINT start = Held(point, bounds);
    SetCapture(window);
    if (GetCapture() != window) return false;
    UpdateWindow(window);  // the band is drawn over what the window shows now
    HDC dc = GetDC(window);
    // Remembers the outline now on screen, which must be drawn again with the same coordinates to
    // erase it.
    RECT shown = rect_;
    if (dc) DrawTrackerRect(dc, shown);

    bool done = false, accepted = false;
    while (!done) {
        if (GetCapture() != window) break;  // taken away: cancelled
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The wait is limited so that a capture lost without a queued message is still
            // noticed.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kCaptureCheckMs, QS_ALLINPUT);
            continue;
        }
        switch (msg.message) {
        case WM_QUIT:
            PostQuitMessage(int(msg.wParam));  // for the loop above this one
            done = true;
            break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            // The words are signed: with the mouse captured, a point left of or above the client
            // area is negative, and 0xFFF6 must read as -10.
            POINT p = {short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
            if (msg.hwnd != window) MapWindowPoints(msg.hwnd, window, &p, 1);
            p = Held(p, bounds);
            // Measured from the start, not from the previous move, so holding at the bounds adds
            // up no error. Dragging the top left handle from (50,50) to (60,45) adds 10 to the
            // left edge and takes 5 from the top.
            const RECT next = Moved(hit, original, p.x - start.x, p.y - start.y);
            if (!EqualRect(&next, &shown)) {
                if (dc) DrawTrackerRect(dc, shown);
                shown = next;
                if (dc) DrawTrackerRect(dc, shown);
            }
            // Updated during the drag, so handlers run by the dispatch below can read the current
            // position from the object.
            rect_ = next;
            if (msg.message == WM_LBUTTONUP) {
                done = true;
                accepted = true;
            }
            break;
        }
        case WM_KEYDOWN:
            if (msg.wParam == VK_ESCAPE) done = true;
            break;
        case WM_RBUTTONDOWN:
            done = true;
            break;
        default:
            // Other messages, such as paints and timers, go on working during the drag.
            DispatchMessageA(&msg);
            break;
        }
    }

    if (dc) {
        DrawTrackerRect(dc, shown);
        ReleaseDC(window, dc);
    }
    // The capture is released only while it is still ours; another window may have taken it.
    if (GetCapture() == window) ReleaseCapture();
    if (!accepted) {
        rect_ = original;
        return false;
    }
    // Normalised before the comparison, so the return value describes the rectangle the caller
    // will actually see.
    if (!allowInvert) rect_ = Normalised(rect_);
    return !EqualRect(&rect_, &original);
}
