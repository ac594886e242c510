// Writes the info page's logo (logo125.bmp, 196 x 37, 8 bits, magenta where the page shows
// through) and the language page's flags picture (flags139.bmp, 488 x 405, 8 bits) into a folder.
// The six flags sit right of where the language page's six picture buttons lie over the picture
// (dialog units at 6 x 13 pixels per 4 x 8 units, counted from the picture's corner).
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

// An off-screen 24-bit picture that GDI draws on and Write8 then reads pixel by pixel through
// bits. The bitmap owns the memory behind bits, so the pointer is good only while the Canvas
// lives. Pass it by reference, because a copy's destructor would release the same handles a second
// time.
struct Canvas {
    int width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;  // top-down, blue-green-red

    Canvas(int w, int h) : width(w), height(h)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height asks for a top-down bitmap, so row 0 of bits is the top row, as Write8
        // expects.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint8_t*>(p);
        old = SelectObject(dc, bitmap);
        // Without this each string would be drawn on a filled box in the background colour.
        SetBkMode(dc, TRANSPARENT);
    }
    ~Canvas()
    {
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Bytes from one row to the next, rounded up to a multiple of 4 as DIB rows are: a width of 5
    // gives 15 bytes, padded to 16.
    int Stride() const { return (width * 3 + 3) & ~3; }

    void Fill(int x, int y, int w, int h, COLORREF c)
    {
        // FillRect leaves out the right and bottom edges, so exactly w x h pixels are painted.
        RECT r = {x, y, x + w, y + h};
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    void Ellipse(int x, int y, int w, int h, COLORREF c)
    {
        HBRUSH b = CreateSolidBrush(c);
        // The outline takes the fill's colour, as the default pen would add a black rim.
        HPEN p = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
        ::Ellipse(dc, x, y, x + w, y + h);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(b);
        DeleteObject(p);
    }
    void Text(int x, int y, const char* text, int size, int weight, COLORREF c, const char* face = "Arial")
    {
        // The negative height sets the character height instead of the cell height. Turning
        // antialiasing off keeps the letters to one colour, with no blended shades to use up
        // palette entries or leave a fringe against the magenta.
        HFONT f = CreateFontA(-size, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, face);
        HGDIOBJ of = SelectObject(dc, f);
        SetTextColor(dc, c);
        TextOutA(dc, x, y, text, int(strlen(text)));
        SelectObject(dc, of);
        DeleteObject(f);
    }
    void Frame(int x, int y, int w, int h, COLORREF c)
    {
        Fill(x, y, w, 1, c);
        Fill(x, y + h - 1, w, 1, c);
        Fill(x, y, 1, h, c);
        Fill(x + w - 1, y, 1, h, c);
    }
};

// Appends the low n bytes of v, lowest first, as BMP fields are stored: 0x4D42 with n = 2 gives 42
// 4D, the letters "BM".
void Put(std::vector<uint8_t>& d, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) d.push_back(uint8_t(v >> (8 * i)));
}

// The canvas as an 8-bit BMP with a palette of its own colours (it must use 256 or fewer).
bool Write8(const Canvas& c, const std::string& path)
{
    // GDI may batch its drawing; it has to be finished before the pixels are read directly.
    GdiFlush();
    std::map<uint32_t, uint8_t> index;
    std::vector<uint32_t> palette;
    int stride8 = (c.width + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride8) * c.height, 0);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = c.bits + size_t(y) * c.Stride() + 3 * x;
            // Blue ends up in the low byte, so Put later writes the key as blue, green, red, 0,
            // the layout of a palette entry.
            uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
            auto it = index.find(key);
            if (it == index.end()) {
                // Checked only for a new colour, so exactly 256 pass and the highest index, 255,
                // still fits a byte.
                if (palette.size() == 256) {
                    fprintf(stderr, "sheetart: more than 256 colours in %s\n", path.c_str());
                    return false;
                }
                it = index.emplace(key, uint8_t(palette.size())).first;
                palette.push_back(key);
            }
            rows[size_t(c.height - 1 - y) * stride8 + x] = it->second;  // bottom-up
        }
    }
    std::vector<uint8_t> d;
    // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per colour: 5
    // colours put them at 74.
    const uint32_t offset = 14 + 40 + 4 * uint32_t(palette.size());
    Put(d, 0x4D42, 2);
    Put(d, offset + uint32_t(rows.size()), 4);
    Put(d, 0, 4);
    Put(d, offset, 4);
    Put(d, 40, 4);
    Put(d, uint32_t(c.width), 4);
    Put(d, uint32_t(c.height), 4);
    Put(d, 1, 2);
    Put(d, 8, 2);
    Put(d, 0, 4);
    Put(d, uint32_t(rows.size()), 4);
    Put(d, 3780, 4);
    Put(d, 3780, 4);
    // The palette is cut to the colours in use, so its size must be stated; 0 would mean a full
    // 256 entries.
    Put(d, uint32_t(palette.size()), 4);
    Put(d, 0, 4);
    for (uint32_t colour : palette) Put(d, colour, 4);
    d.insert(d.end(), rows.begin(), rows.end());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(d.data(), 1, d.size(), f) == d.size();
    // The file is closed even after a short write, and a failed close counts too, since buffered
    // data may only reach the disk then.
    return fclose(f) == 0 && ok;
}

const COLORREF kMagenta = RGB(255, 0, 255);

bool DrawLogo(const std::string& folder)
{
    Canvas c(196, 37);
    c.Fill(0, 0, 196, 37, kMagenta);
    // A sheet going into the feeder, then the word.
    c.Fill(6, 22, 30, 10, RGB(40, 60, 90));
    // Drawn after the feeder, so the sheet covers the feeder's top two rows, 22 and 23.
    c.Fill(11, 4, 20, 20, RGB(250, 250, 250));
    c.Frame(11, 4, 20, 20, RGB(40, 60, 90));
    for (int i = 0; i < 4; ++i) c.Fill(14, 8 + 4 * i, 14, 1, RGB(120, 140, 170));
    c.Fill(8, 25, 26, 2, RGB(240, 180, 40));
    c.Text(44, 3, "QUARN", 30, FW_BOLD, RGB(30, 80, 150));
    return Write8(c, folder + "\\logo125.bmp");
}

// One flag of 36 x 24 at (x, y).
void DrawFlag(Canvas& c, int column, int x, int y)
{
    const int w = 36, h = 24;
    switch (column) {
    case 0:  // English: blue with a white and a red cross
        // Order matters: each white bar is laid before the red ones, leaving white edges of 1
        // pixel along the horizontal bar and 2 along the vertical.
        c.Fill(x, y, w, h, RGB(1, 33, 105));
        c.Fill(x, y + 9, w, 6, RGB(255, 255, 255));
        c.Fill(x + 14, y, 8, h, RGB(255, 255, 255));
        c.Fill(x, y + 10, w, 4, RGB(200, 16, 46));
        c.Fill(x + 16, y, 4, h, RGB(200, 16, 46));
        break;
    case 1:  // French
        c.Fill(x, y, 12, h, RGB(0, 35, 149));
        c.Fill(x + 12, y, 12, h, RGB(255, 255, 255));
        c.Fill(x + 24, y, 12, h, RGB(237, 41, 57));
        break;
    case 2:  // Spanish
        c.Fill(x, y, w, h, RGB(170, 21, 27));
        c.Fill(x, y + 6, w, 12, RGB(241, 191, 0));
        break;
    case 3:  // Italian
        c.Fill(x, y, 12, h, RGB(0, 146, 70));
        c.Fill(x + 12, y, 12, h, RGB(255, 255, 255));
        c.Fill(x + 24, y, 12, h, RGB(206, 43, 55));
        break;
    case 4:  // German
        c.Fill(x, y, w, 8, RGB(0, 0, 0));
        c.Fill(x, y + 8, w, 8, RGB(221, 0, 0));
        c.Fill(x, y + 16, w, 8, RGB(255, 206, 0));
        break;
    default:  // Portuguese
        c.Fill(x, y, 14, h, RGB(0, 102, 0));
        c.Fill(x + 14, y, 22, h, RGB(255, 0, 0));
        // Centred on the seam at x + 14, so it must follow both fields.
        c.Ellipse(x + 8, y + 6, 12, 12, RGB(255, 255, 0));
        break;
    }
    // Comes last because it overwrites the flag's outermost pixels.
    c.Frame(x, y, w, h, RGB(60, 60, 60));
}

bool DrawFlags(const std::string& folder)
{
    Canvas c(488, 405);
    c.Fill(0, 0, 488, 405, RGB(232, 238, 244));
    c.Fill(0, 0, 488, 3, RGB(30, 80, 150));
    c.Text(24, 40, "Language  Langue  Idioma", 26, FW_BOLD, RGB(30, 80, 150));
    c.Text(24, 80, "Lingua  Sprache  Idioma", 26, FW_BOLD, RGB(30, 80, 150));
    c.Fill(24, 128, 440, 2, RGB(240, 180, 40));
    // The panel behind the buttons.
    c.Fill(20, 196, 448, 104, RGB(250, 250, 252));
    c.Frame(20, 196, 448, 104, RGB(170, 180, 195));
    // Button corners (pixels from the picture's corner): columns at dialog x 36, 127, 218 and
    // rows at dialog y 141, 164, with the picture at (10, 11); the buttons are 35 x 36 pixels.
    const int xs[3] = {39, 175, 312}, ys[2] = {211, 248};
    // The split literal ends the hex escape after E7; otherwise the "a" of "ais" would be read as
    // another hex digit.
    const char* names[6] = {"English", "Fran\xE7" "ais", "Espa\xF1ol", "Italiano", "Deutsch", "Portugu\xEAs"};
    for (int column = 0; column < 6; ++column) {
        // Numbers run down each pair before moving right: column 3 takes xs[1] and ys[1], giving
        // (213, 254). The 38 clears the 35-pixel button by 3, and the 6 centres a 24-pixel flag on
        // its 36-pixel height.
        int x = xs[column / 2] + 38, y = ys[column % 2] + 6;
        DrawFlag(c, column, x, y);
        c.Text(x + 42, y + 5, names[column], 13, FW_NORMAL, RGB(20, 20, 20));
    }
    return Write8(c, folder + "\\flags139.bmp");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: sheetart FOLDER\n");
        return 2;
    }
    // A failed logo stops the run before the flags are drawn. The folder must already exist, as
    // fopen creates only the file.
    return DrawLogo(argv[1]) && DrawFlags(argv[1]) ? 0 : 1;
}
