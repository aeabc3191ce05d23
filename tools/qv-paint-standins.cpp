// qv-paint-standins OUTDIR [--quality Q]
#include "render/CairoHandles.h"
//
// Paints the five stand-in pictures that serve under the painting presets' resource names
// (VarelHaystacks.jpg, VarelWaterloo.jpg, VarelLilyPond.jpg, VarelCliffWalk.jpg, VarelWaterLilies.jpg)
// when the real scans are not available: 2560 x 1440 JPEGs of brush strokes in each painting's palette,
// laid out like its subject. The output is the same on every run (own random numbers, fixed seeds), so
// the committed files can be regenerated and compared.

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;

struct Rgb {
    double r, g, b;
};

Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// splitmix64: a small generator whose sequence is fixed by its seed on every platform (the standard
// distributions are not).
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    size_t index(size_t n) { return static_cast<size_t>(unit() * static_cast<double>(n)) % n; }

private:
    uint64_t m_state;
};

// Smooth value noise on an integer lattice, and a few octaves of it: gentle variation for stroke
// directions, region borders and the placement of lily pads.
double hashUnit(int x, int y, uint32_t seed) {
    uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x8DA6B343u ^
                 static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Dull;
    h ^= h >> 12;
    h *= 0x297A2D39ull;
    h ^= h >> 15;
    return static_cast<double>(h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}

double noise(double x, double y, uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double a = hashUnit(x0, y0, seed);
    const double b = hashUnit(x0 + 1, y0, seed);
    const double c = hashUnit(x0, y0 + 1, seed);
    const double d = hashUnit(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double fbm(double x, double y, uint32_t seed) {
    double sum = 0;
    double amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * noise(x, y, seed + static_cast<uint32_t>(octave) * 101);
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / 0.9375;
}

// A part of the picture with its own colours and brushwork.
struct Region {
    std::vector<Rgb> palette;
    double angle = 0; // main stroke direction, radians (0 = left to right, y downwards)
    double angleJitter = 0.3;
    double length = 5; // stroke length as a multiple of its width
};

struct Painting {
    const char* name;
    uint64_t seed;
    std::vector<Region> regions;
    std::function<int(double u, double v)> regionAt; // u, v: 0..1 across and down
    std::function<void(cairo_t*, Random&)> details;  // small marks painted last (flowers, figures, sun)
};

Rgb mixColour(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb paletteColour(const Region& region, Random& random) {
    const Rgb& a = region.palette[random.index(region.palette.size())];
    const Rgb& b = region.palette[random.index(region.palette.size())];
    Rgb c = mixColour(a, b, random.unit() * 0.5);
    const double light = random.range(-0.05, 0.05);
    return {std::clamp(c.r + light, 0.0, 1.0), std::clamp(c.g + light, 0.0, 1.0),
            std::clamp(c.b + light, 0.0, 1.0)};
}

// One brush stroke: a bent ribbon with round ends, and two thin bristle streaks along it in a slightly
// lighter and darker shade.
void stroke(cairo_t* cr, double x, double y, double angle, double length, double width, const Rgb& colour,
            double alpha, Random& random) {
    const double bend = random.range(-0.35, 0.35) * length;
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    const double nx = -dy;
    const double ny = dx;
    const double x0 = x - dx * length / 2;
    const double y0 = y - dy * length / 2;
    const double x1 = x + dx * length / 2;
    const double y1 = y + dy * length / 2;
    auto path = [&](double offset) {
        cairo_move_to(cr, x0 + nx * offset, y0 + ny * offset);
        cairo_curve_to(
            cr, x0 + dx * length / 3 + nx * (bend + offset), y0 + dy * length / 3 + ny * (bend + offset),
            x0 + dx * 2 * length / 3 + nx * (bend * 0.6 + offset),
            y0 + dy * 2 * length / 3 + ny * (bend * 0.6 + offset), x1 + nx * offset, y1 + ny * offset);
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
    path(0);
    cairo_stroke(cr);
    cairo_set_line_width(cr, std::max(1.0, width * 0.18));
    for (double side : {-0.28, 0.24}) {
        const double shade = side < 0 ? 0.06 : -0.07;
        cairo_set_source_rgba(cr, std::clamp(colour.r + shade, 0.0, 1.0),
                              std::clamp(colour.g + shade, 0.0, 1.0), std::clamp(colour.b + shade, 0.0, 1.0),
                              alpha * 0.7);
        path(side * width);
        cairo_stroke(cr);
    }
}

void paint(const Painting& painting, cairo_t* cr) {
    Random random(painting.seed);
    // Underpainting: every pixel gets its region's first colour, so no canvas shows between strokes.
    cairo_surface_t* surface = cairo_get_target(cr);
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& c =
                painting
                    .regions[static_cast<size_t>(painting.regionAt((x + 0.5) / kWidth, (y + 0.5) / kHeight))]
                    .palette.front();
            row[x] = 0xFF000000u | static_cast<uint32_t>(c.r * 255) << 16 |
                     static_cast<uint32_t>(c.g * 255) << 8 | static_cast<uint32_t>(c.b * 255);
        }
    }
    cairo_surface_mark_dirty(surface);

    // Passes from broad to fine strokes, each covering the canvas about once over.
    const uint32_t fieldSeed = static_cast<uint32_t>(painting.seed);
    for (double width : {30.0, 18.0, 11.0, 6.5}) {
        const Region& typical = painting.regions.front();
        const double strokeArea = width * width * typical.length;
        const int count = static_cast<int>(1.3 * kWidth * kHeight / strokeArea);
        for (int i = 0; i < count; ++i) {
            const double x = random.range(-20, kWidth + 20);
            const double y = random.range(-20, kHeight + 20);
            // The region is read a little off the stroke's spot, so borders between regions fray like
            // paint instead of running as clean lines.
            const double ju = (x + random.range(-1, 1) * width) / kWidth;
            const double jv = (y + random.range(-1, 1) * width) / kHeight;
            const Region& region = painting.regions[static_cast<size_t>(
                painting.regionAt(std::clamp(ju, 0.0, 1.0), std::clamp(jv, 0.0, 1.0)))];
            const double field = (fbm(x / 400, y / 400, fieldSeed) - 0.5) * 2;
            const double angle = region.angle + field * region.angleJitter + random.range(-0.12, 0.12);
            const double length = width * region.length * random.range(0.6, 1.4);
            stroke(cr, x, y, angle, length, width * random.range(0.75, 1.25), paletteColour(region, random),
                   random.range(0.6, 0.9), random);
        }
    }
    if (painting.details) {
        painting.details(cr, random);
    }
}

// Dabs of colour scattered where `where` holds: flowers on lily pads, glints on water.
void dabs(cairo_t* cr, Random& random, int count, const std::vector<Rgb>& colours, double size,
          const std::function<bool(double, double)>& where) {
    for (int i = 0; i < count; ++i) {
        const double u = random.unit();
        const double v = random.unit();
        if (!where(u, v)) {
            continue;
        }
        const Rgb& c = colours[random.index(colours.size())];
        stroke(cr, u * kWidth, v * kHeight, random.range(-0.4, 0.4), size * random.range(0.8, 1.6),
               size * random.range(0.6, 1.0), c, random.range(0.7, 0.95), random);
    }
}

double dome(double u, double cx, double halfWidth, double base, double height) {
    const double t = (u - cx) / halfWidth;
    if (std::abs(t) >= 1) {
        return 2; // below everything: no stack here
    }
    return base - height * std::pow(1 - t * t, 0.65);
}

std::vector<Painting> paintings() {
    std::vector<Painting> list;

    // Stacks of wheat at the end of summer: two stacks in a golden field under a hazy sky.
    list.push_back(Painting{
        "VarelHaystacks",
        0x5A11,
        {
            {{rgb(218, 210, 222), rgb(234, 216, 198), rgb(196, 204, 222), rgb(242, 228, 212)}, 0.1, 0.5, 5},
            {{rgb(158, 156, 188), rgb(172, 162, 190), rgb(138, 150, 166), rgb(182, 172, 174)}, 0.0, 0.2, 6},
            {{rgb(222, 190, 132), rgb(232, 205, 152), rgb(201, 168, 146), rgb(236, 196, 160),
              rgb(188, 182, 150), rgb(210, 176, 168)},
             -0.15,
             0.6,
             4},
            {{rgb(214, 142, 72), rgb(228, 162, 92), rgb(202, 112, 62), rgb(238, 182, 112), rgb(192, 122, 82)},
             -1.2,
             0.5,
             3.5},
            {{rgb(142, 122, 140), rgb(122, 104, 152), rgb(170, 112, 112), rgb(112, 112, 160)},
             -1.3,
             0.4,
             3.5},
            {{rgb(152, 142, 180), rgb(134, 132, 172), rgb(172, 152, 172)}, 0.05, 0.2, 6},
        },
        [](double u, double v) {
            const double stackA = dome(u, 0.32, 0.14, 0.80, 0.34);
            const double stackB = dome(u, 0.70, 0.10, 0.74, 0.25);
            if (v >= stackA && v <= 0.80) {
                return u > 0.32 + 0.03 ? 4 : 3;
            }
            if (v >= stackB && v <= 0.74) {
                return u > 0.70 + 0.02 ? 4 : 3;
            }
            const double sa = std::pow((u - 0.45) / 0.17, 2) + std::pow((v - 0.815) / 0.03, 2);
            const double sb = std::pow((u - 0.79) / 0.12, 2) + std::pow((v - 0.75) / 0.022, 2);
            if (sa < 1 || sb < 1) {
                return 5;
            }
            if (v < 0.30 + 0.02 * std::sin(u * 6)) {
                return 0;
            }
            if (v < 0.40 + 0.03 * std::sin(u * 9 + 1)) {
                return 1;
            }
            return 2;
        },
        nullptr,
    });

    // Waterloo Bridge in grey weather: fog, the dark bridge with its arches, glints on the river.
    list.push_back(Painting{
        "VarelWaterloo",
        0x3A7E,
        {
            {{rgb(168, 170, 182), rgb(182, 176, 188), rgb(160, 166, 180), rgb(192, 184, 182),
              rgb(176, 170, 162)},
             0.0,
             0.6,
             5},
            {{rgb(112, 116, 142), rgb(102, 106, 136), rgb(126, 120, 146), rgb(96, 100, 126)}, 0.0, 0.15, 6},
            {{rgb(143, 160, 168), rgb(150, 165, 176), rgb(126, 140, 160), rgb(160, 166, 172),
              rgb(107, 126, 136)},
             0.0,
             0.12,
             7},
            {{rgb(140, 140, 162), rgb(150, 146, 166)}, -1.5707963, 0.1, 5},
        },
        [](double u, double v) {
            for (double stack : {0.12, 0.19, 0.83}) {
                if (std::abs(u - stack) < 0.008 && v > 0.16 && v < 0.42) {
                    return 3;
                }
            }
            if (v < 0.40) {
                return 0;
            }
            if (v < 0.455) {
                return 1;
            }
            if (v < 0.53) {
                for (int k = 0; k < 6; ++k) {
                    const double c = 0.09 + k * 0.165;
                    if (std::pow((u - c) / 0.068, 2) + std::pow((v - 0.53) / 0.065, 2) < 1) {
                        return 2; // the river seen through an arch
                    }
                }
                return 1;
            }
            return 2;
        },
        [](cairo_t* cr, Random& random) {
            // A pale sun behind the fog and its broken reflection.
            dabs(cr, random, 30000, {rgb(232, 204, 168), rgb(226, 190, 160), rgb(214, 176, 160)}, 12,
                 [](double u, double v) { return std::hypot((u - 0.62) * 1.78, v - 0.2) < 0.05; });
            dabs(cr, random, 2600, {rgb(214, 174, 142), rgb(224, 194, 164), rgb(200, 160, 150)}, 14,
                 [](double u, double v) {
                     return v > 0.56 && v < 0.9 && std::abs(u - 0.62) < 0.06 + (v - 0.56) * 0.2;
                 });
        },
    });

    // The water-lily pond: willow reflections in dark water, drifting pads with pink flowers.
    list.push_back(Painting{
        "VarelLilyPond",
        0x1177,
        {
            {{rgb(72, 96, 86), rgb(60, 86, 80), rgb(92, 112, 92), rgb(80, 100, 112), rgb(52, 72, 72)},
             1.5707963,
             0.25,
             6},
            {{rgb(110, 122, 77), rgb(122, 142, 72), rgb(142, 152, 82), rgb(100, 126, 66), rgb(152, 162, 92)},
             0.0,
             0.2,
             3},
            {{rgb(76, 90, 61), rgb(92, 112, 72), rgb(112, 132, 82), rgb(66, 82, 58)}, 1.5707963, 0.35, 7},
        },
        [](double u, double v) {
            if (v < 0.16 + 0.05 * std::sin(u * 11)) {
                return 2;
            }
            const double pads = fbm(u * 7, v * 18, 77);
            return pads > 0.6 - v * 0.08 ? 1 : 0;
        },
        [](cairo_t* cr, Random& random) {
            dabs(cr, random, 5200, {rgb(232, 180, 192), rgb(242, 222, 222), rgb(222, 150, 172)}, 9,
                 [](double u, double v) { return v > 0.2 && fbm(u * 7, v * 18, 77) > 0.68 - v * 0.08; });
        },
    });

    // The cliff walk: a grassy headland against a bright sky and a turquoise sea, two walkers.
    list.push_back(Painting{
        "VarelCliffWalk",
        0xC11F,
        {
            {{rgb(182, 206, 222), rgb(202, 216, 226), rgb(162, 192, 216), rgb(226, 226, 226),
              rgb(143, 183, 196)},
             -0.15,
             0.7,
             5},
            {{rgb(92, 150, 176), rgb(112, 166, 186), rgb(82, 130, 160), rgb(140, 180, 190),
              rgb(102, 160, 170)},
             0.0,
             0.12,
             6},
            {{rgb(122, 150, 82), rgb(152, 170, 92), rgb(102, 130, 72), rgb(182, 180, 102), rgb(111, 139, 111),
              rgb(142, 140, 82)},
             -0.6,
             0.7,
             3.5},
            {{rgb(152, 142, 152), rgb(172, 160, 162), rgb(140, 132, 150)}, 0.0, 0.2, 5},
        },
        [](double u, double v) {
            if (v > 0.33 + 0.48 * u + 0.02 * std::sin(u * 17)) {
                return 2;
            }
            if (v < 0.44) {
                return 0;
            }
            if (u > 0.72 && v < 0.47 - (u - 0.72) * 0.05) {
                return 3;
            }
            return 1;
        },
        [](cairo_t* cr, Random& random) {
            // Two small figures on the path, one with a red parasol.
            for (const auto& [u, v] : {std::pair{0.36, 0.50}, std::pair{0.41, 0.48}}) {
                for (int i = 0; i < 14; ++i) {
                    stroke(cr, u * kWidth + random.range(-5, 5), v * kHeight + random.range(-18, 18),
                           -1.5707963, 26, 7, rgb(52, 46, 60), 0.85, random);
                }
            }
            for (int i = 0; i < 10; ++i) {
                stroke(cr, 0.41 * kWidth + random.range(-14, 14), 0.48 * kHeight - 34 + random.range(-6, 6),
                       0.1, 20, 8, rgb(176, 72, 62), 0.85, random);
            }
        },
    });

    // Water lilies: blue water holding the sky's reflection, bands of pads, pink and white flowers.
    list.push_back(Painting{
        "VarelWaterLilies",
        0x1906,
        {
            {{rgb(101, 136, 162), rgb(90, 126, 156), rgb(120, 150, 176), rgb(74, 111, 126),
              rgb(142, 160, 192), rgb(172, 176, 202)},
             0.0,
             0.5,
             5},
            {{rgb(90, 130, 92), rgb(110, 146, 96), rgb(72, 110, 82), rgb(132, 152, 102)}, 0.0, 0.2, 3},
        },
        [](double u, double v) { return fbm(u * 4, v * 16, 1906) > 0.62 ? 1 : 0; },
        [](cairo_t* cr, Random& random) {
            dabs(cr, random, 6000, {rgb(236, 176, 196), rgb(246, 230, 232), rgb(226, 142, 170)}, 10,
                 [](double u, double v) { return fbm(u * 4, v * 16, 1906) > 0.69; });
        },
    });
    return list;
}

bool writeJpeg(const std::filesystem::path& path, const unsigned char* pixels, int stride, int quality) {
    tjhandle handle = tjInitCompress();
    if (!handle) {
        return false;
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok = tjCompress2(handle, pixels, kWidth, stride, kHeight, TJPF_BGRA, &jpeg, &size, TJSAMP_420,
                                quality, TJFLAG_ACCURATEDCT) == 0;
    if (ok) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
        out.close();
        std::printf("%s %lu bytes\n", path.c_str(), size);
        tjFree(jpeg);
        tjDestroy(handle);
        return static_cast<bool>(out);
    }
    std::fprintf(stderr, "qv-paint-standins: %s\n", tjGetErrorStr2(handle));
    tjDestroy(handle);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: qv-paint-standins OUTDIR [--quality Q]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    int quality = 80;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--quality") == 0) {
            quality = std::clamp(std::atoi(argv[i + 1]), 1, 100);
        }
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "qv-paint-standins: cannot create %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    for (const Painting& painting : paintings()) {
        const qv::CairoSurfacePtr surfaceHandle(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
        cairo_surface_t* surface = surfaceHandle.get();
        const qv::CairoContextPtr crHandle(cairo_create(surface));
        cairo_t* cr = crHandle.get();
        paint(painting, cr);
        cairo_surface_flush(surface);
        const bool ok =
            writeJpeg(folder / (std::string(painting.name) + ".jpg"), cairo_image_surface_get_data(surface),
                      cairo_image_surface_get_stride(surface), quality);
        if (!ok) {
            return 1;
        }
    }
    return 0;
}
