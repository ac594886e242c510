// The data source's own controls over the platform's buttons and statics: the elliptic picture
// button skinned from a "RAW" resource, a push button with a hover tooltip, a bitmap static with
// magenta transparency, the paper-sensor lamp and the preview's rulers.
#pragma once

#include <windows.h>

#include <string>

#include "twain/framework/Gdi.h"
#include "twain/framework/Window.h"
#include "twain/skin/RawSkin.h"

enum : UINT {
    kLampBitmapId = 120,  // 48 x 16: cell 0 paper present, cell 1 no paper, cell 2 spare
    kSkinPresetFirst = 335,
    kSkinPresetLast = 339,
    kSkinLanguage = 350,
};

enum : COLORREF { kTransparentColour = 0xFF00FF };

// Hover tracking and the tooltip shared by both kinds of push button.
class CHoverTipButton : public CWindow {
public:
    ~CHoverTipButton() override;
    void SetToolTipText(const char* text, bool activate);
    bool IsHover() const { return hover_; }
    HWND ToolTip() const { return tooltip_; }
    void PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
    bool CreateToolTip();
    void DestroyToolTip();
    QUARN_DECLARE_MESSAGE_MAP()

    bool hover_ = false;
    bool tracking_ = false;
    std::string tooltipText_;
    HWND tooltip_ = nullptr;
    bool hasTool_ = false;
};

class CHoverButtonEx : public CHoverTipButton {
public:
    ~CHoverButtonEx() override;
    // Loads RAW resource id of the resource module at the scale; false leaves the button unchanged.
    bool LoadRawImage(UINT id, float scale);
    // The same from skin data in memory (the resource's bytes).
    bool LoadRawImageData(const void* data, size_t size, float scale);
    // Owner draw of the whole button into the item's DC.
    void DrawItem(const DRAWITEMSTRUCT* item);
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    bool HasPicture() const { return !skin_.pixels.empty(); }
    bool IsBlended() const { return blended_; }
    const ScaledSkin& Skin() const { return skin_; }
    const BITMAPINFOHEADER& Header() const { return header_; }

protected:
    LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    QUARN_DECLARE_MESSAGE_MAP()

private:
    void BlendOnto(HDC dc);

    ScaledSkin skin_;
    BITMAPINFOHEADER header_ = {};
    bool blended_ = false;
    HRGN region_ = nullptr;  // owned by the window once set
};

class CToolTipButton : public CHoverTipButton {};

// Draws a bitmap (whole, or one cell of it) over what the target already shows; magenta pixels
// keep the background. The mask comes from the mask cell, the image from the image cell.
void DrawTransparent(HDC target, int x, int y, int width, int height, HBITMAP bitmap, int imageX, int imageY,
                     int maskX, int maskY);

class CTransparentStatic : public CWindow {
public:
    ~CTransparentStatic() override;
    // Loads bitmap resource id (0 clears), sizes the control to it at (0, 0) of its parent, draws.
    void SetBitmap(UINT id);
    void Draw(HDC dc);
    int BitmapWidth() const { return width_; }
    int BitmapHeight() const { return height_; }

protected:
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    QUARN_DECLARE_MESSAGE_MAP()

private:
    HBITMAP bitmap_ = nullptr;
    UINT id_ = 0;
    int width_ = 0;
    int height_ = 0;
};

class CIndicatorStatic : public CWindow {
public:
    ~CIndicatorStatic() override;
    // Selects the cell and draws at once (also when nothing changed).
    void SetState(int row, int column);
    void Draw(HDC dc);
    int Row() const { return row_; }
    int Column() const { return column_; }

protected:
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    QUARN_DECLARE_MESSAGE_MAP()

private:
    bool EnsureBitmap();
    HBITMAP bitmap_ = nullptr;
    int row_ = 0;
    int column_ = 1;
};

class CRulerCtrl : public CWindow {
public:
    // units 1 inches, 0 centimetres; zoom >= 1; offsets in 1/100 inch.
    void SetRange(int units, short zoom, short xOffset, short yOffset);
    // Paints the scale for a client area of width x height into dc.
    void Draw(HDC dc, int width, int height) const;
    int Units() const { return units_; }

protected:
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    QUARN_DECLARE_MESSAGE_MAP()

private:
    int units_ = 1;
    short zoom_ = 1;
    short xOffset_ = 0;
    short yOffset_ = 0;
};
