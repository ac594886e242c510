// Writes the "RAW" skin images 335 to 339 and 350 and the lamp bitmap 120 into a folder.
// Picture buttons are ellipses with a soft edge; the states differ in light so that each picture
// can be told apart: 0 normal, 1 pressed (darker), 2 hover (lighter), 3 disabled (gray).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

uint8_t Byte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : lround(v)); }

Rgb StateColour(Rgb base, int state) {
    switch (state) {
    case 1: return Mix(base, {0, 0, 0}, 0.35);
    case 2: return Mix(base, {255, 255, 255}, 0.35);
    case 3: {
        double gray = 0.3 * base.r + 0.59 * base.g + 0.11 * base.b;
        return Mix({gray, gray, gray}, {200, 200, 200}, 0.5);
    }
    default: return base;
    }
}

// One picture: an ellipse filling w x h, lit from the top left, with a darker rim and an edge
// that fades over about one pixel.
void DrawPicture(std::vector<uint8_t>& px, int rowWidth, int x0, int w, int h, Rgb colour) {
    const double cx = w / 2.0, cy = h / 2.0, rx = w / 2.0 - 0.5, ry = h / 2.0 - 0.5;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            double d = sqrt(dx * dx + dy * dy);
            double edge = (1.0 - d) * (rx < ry ? rx : ry);  // pixels inside the rim
            double alpha = edge >= 1.0 ? 1.0 : edge <= 0.0 ? 0.0 : edge;
            double light = 1.0 - 0.25 * ((dx + dy) / 2.0);
            Rgb c = {colour.r * light, colour.g * light, colour.b * light};
            if (edge < 2.5) c = Mix(c, {0, 0, 0}, 0.45);
            // The middle of every picture is flat: its state colour, whatever the light.
            if (d < 0.25) c = colour;
            uint8_t* p = &px[(size_t(y) * rowWidth + x0 + x) * 4];
            p[0] = Byte(c.r);
            p[1] = Byte(c.g);
            p[2] = Byte(c.b);
            p[3] = Byte(alpha * 255.0);
        }
    }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

bool WriteSkin(const std::string& folder, int id, int w, int h, int n, Rgb base) {
    std::vector<uint8_t> data(20, 0);
    char header[21];
    snprintf(header, sizeof header, "w=%d,h=%d,n=%d", w, h, n);
    memcpy(data.data(), header, strlen(header));
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    int pw = w / n;
    for (int k = 0; k < n; ++k) DrawPicture(px, w, k * pw, pw, h, StateColour(base, k));
    data.insert(data.end(), px.begin(), px.end());
    return WriteFile(folder + "/skin" + std::to_string(id) + ".raw", data);
}

void Put16(std::vector<uint8_t>& d, uint32_t v) {
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& d, uint32_t v) {
    Put16(d, v & 0xFFFF);
    Put16(d, v >> 16);
}

// 48 x 16, 24 bits: three round lamps on magenta, all with the same outline as the first cell.
bool WriteLamp(const std::string& folder) {
    const int w = 48, h = 16, stride = (w * 3 + 3) & ~3;
    const Rgb lamps[3] = {{40, 200, 60}, {200, 40, 40}, {230, 170, 30}};
    std::vector<uint8_t> d;
    Put16(d, 0x4D42);
    Put32(d, 54 + stride * h);
    Put32(d, 0);
    Put32(d, 54);
    Put32(d, 40);
    Put32(d, w);
    Put32(d, h);
    Put16(d, 1);
    Put16(d, 24);
    Put32(d, 0);
    Put32(d, stride * h);
    Put32(d, 2835);
    Put32(d, 2835);
    Put32(d, 0);
    Put32(d, 0);
    for (int row = h - 1; row >= 0; --row) {
        size_t start = d.size();
        for (int x = 0; x < w; ++x) {
            int cell = x / 16, cxp = x % 16;
            double dx = cxp + 0.5 - 8.0, dy = row + 0.5 - 8.0, r = sqrt(dx * dx + dy * dy);
            Rgb c = {255, 0, 255};
            if (r <= 6.5) c = lamps[cell];
            if (r <= 6.5 && r > 5.3) c = {40, 40, 40};
            if (r <= 2.0 && dx < 0 && dy < 0) c = Mix(lamps[cell], {255, 255, 255}, 0.6);
            d.push_back(Byte(c.b));
            d.push_back(Byte(c.g));
            d.push_back(Byte(c.r));
        }
        while (d.size() - start < size_t(stride)) d.push_back(0);
    }
    return WriteFile(folder + "/lamp120.bmp", d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: twainskins FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    struct Skin {
        int id, w, h, n;
        Rgb base;
    } skins[] = {
        {335, 252, 82, 3, {60, 110, 200}}, {336, 270, 94, 3, {50, 160, 90}},  {337, 288, 98, 3, {220, 130, 40}},
        {338, 246, 92, 3, {140, 80, 180}}, {339, 258, 86, 3, {40, 150, 160}}, {350, 140, 36, 4, {150, 160, 175}},
    };
    for (const Skin& s : skins) {
        if (!WriteSkin(folder, s.id, s.w, s.h, s.n, s.base)) {
            fprintf(stderr, "twainskins: cannot write skin %d\n", s.id);
            return 1;
        }
    }
    if (!WriteLamp(folder)) {
        fprintf(stderr, "twainskins: cannot write the lamp bitmap\n");
        return 1;
    }
    return 0;
}
