#include "render/QuadShaderSource.h"

namespace qv {

const std::string_view kQuadShaderSource = R"glsl(
// Quad shader program: every layer of a frame (background, shadows, screen, ripples, cursor, webcam and
// its border) is one quad drawn by one of these functions.
//
// Units: "quad pixels" are the quad's own size in the target's view units, origin at the quad's
// top-left corner, y downwards; localCoord runs from (0, 0) at the top-left corner to (1, 1) at the
// bottom-right corner.

layout(std140) uniform QuadUniforms {
    vec4 tintColor;    // colour multiplier; the shadow colour for the shadow function
    vec2 quadSize;     // the quad's width and height in quad pixels
    vec4 shapeRect;    // the rounded rectangle (x, y, width, height) in quad pixels
    vec4 shapeParams;  // x: shape kind (1 = rounded-rectangle mask), y: corner radius, z: edge feather,
                       // w: texture flag (> 0.5 multiplies by the sampled texture)
    vec4 effectParams; // x: render mode (1 = border ring), y: border width or Gaussian sigma,
                       // z: spread; quad_fragment_cursor reads its blur here instead
} u;

struct ShutterSampleU {
    vec4 crop;   // xy: origin of the sample's crop in texture coordinates, zw: its size
    vec4 weight; // x: the sample's weight
};

layout(std140) uniform ShutterUniforms {
    ShutterSampleU samples[16];
    int count;
} shutter;

#ifdef QV_VERTEX

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec2 localCoord;
out vec2 vTexCoord;
out vec2 vLocalCoord;

// Passes the quad's corners through: positions arrive in normalised device coordinates.
void quad_vertex() {
    gl_Position = vec4(position, 0.0, 1.0);
    vTexCoord = texCoord;
    vLocalCoord = localCoord;
}

void main() { quad_vertex(); }

#else

in vec2 vTexCoord;
in vec2 vLocalCoord;
uniform sampler2D texture0;
layout(location = 0) out vec4 fragColor;

// Signed distance of p to a rounded rectangle: negative inside, zero on the rounded edge, positive
// outside. A radius larger than half the shorter side gives a stadium or circle.
float rounded_rect_distance(vec2 p, vec4 rect, float radius) {
    vec2 c = rect.xy + rect.zw * 0.5;
    vec2 d = p - c;
    vec2 b = max(rect.zw * 0.5 - vec2(radius), vec2(0.0));
    vec2 q = abs(d) - b;
    return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - radius;
}

// Coverage: 1 inside and on the edge, falling smoothly to 0 at `feather` outside it. The anti-aliasing
// band lies outside the rectangle; the 0.0001 floor keeps a zero feather a hard edge.
float rounded_rect_alpha(vec2 p, vec4 rect, float radius, float feather) {
    float dist = rounded_rect_distance(p, rect, radius);
    return 1.0 - smoothstep(0.0, max(feather, 0.0001), dist);
}

// Kinds and modes are whole numbers carried in floats: truncation selects them.
uint selector_of(float value) { return uint(max(value, 0.0)); }

// The three choices the uniforms make. A program built for one combination defines them as constants,
// so the compiler drops the code of the others (a software rasteriser would otherwise run every branch
// for every pixel); the renderer picks the program whose constants match the draw's uniforms, which
// gives the same result as deciding per pixel.
#ifndef QV_TEXTURED
#define QV_TEXTURED (u.shapeParams.w > 0.5)
#endif
#ifndef QV_MASKED
#define QV_MASKED (selector_of(u.shapeParams.x) == 1u)
#endif
#ifndef QV_RING
#define QV_RING (selector_of(u.effectParams.x) == 1u)
#endif

// Shape coverage without spread or border.
float shape_alpha() {
    if (!(QV_MASKED)) {
        return 1.0;
    }
    return rounded_rect_alpha(vLocalCoord * u.quadSize, u.shapeRect, max(u.shapeParams.y, 0.0), u.shapeParams.z);
}

// Tinted, optionally textured quad with an optional anti-aliased rounded mask, filled or as a border
// ring.
vec4 quad_fragment() {
    vec4 colour = u.tintColor;
    if (QV_TEXTURED) {
        colour *= texture(texture0, vTexCoord);
    }
    float mask = 1.0;
    if (QV_MASKED) {
        vec2 p = vLocalCoord * u.quadSize;
        float spread = max(u.effectParams.z, 0.0);
        vec4 rect = vec4(u.shapeRect.xy - vec2(spread), u.shapeRect.zw + vec2(2.0 * spread));
        float outerRadius = max(u.shapeParams.y + spread, 0.0);
        float feather = u.shapeParams.z;
        float outer = rounded_rect_alpha(p, rect, outerRadius, feather);
        if (QV_RING) {
            float w = max(u.effectParams.y, 0.0);
            vec4 inner = vec4(rect.xy + vec2(w), max(rect.z - 2.0 * w, 0.0), max(rect.w - 2.0 * w, 0.0));
            if (inner.z <= 0.0 || inner.w <= 0.0) {
                mask = outer; // a border wider than half the shape fills it
            } else {
                float innerAlpha = rounded_rect_alpha(p, inner, max(outerRadius - w, 0.0), feather);
                mask = max(outer - innerAlpha, 0.0);
            }
        } else {
            mask = outer;
        }
    }
    colour.a *= mask;
    return colour;
}

// The screen integrated over the camera's shutter samples: sampled once per sample with that sample's
// crop and averaged by weight, instead of smearing one frame.
vec4 quad_fragment_shutter() {
    vec4 acc = vec4(0.0);
    float total = 0.0;
    for (int i = 0; i < 16; ++i) {
        if (i >= shutter.count) {
            break;
        }
        float w = shutter.samples[i].weight.x;
        vec2 uv = shutter.samples[i].crop.xy + vLocalCoord * shutter.samples[i].crop.zw;
        acc += texture(texture0, uv) * w;
        total += w;
    }
    vec4 colour = acc / max(total, 0.000001);
    colour.a *= shape_alpha();
    return colour * u.tintColor;
}

// The error function, Abramowitz and Stegun 7.1.26 (maximum error about 1.5e-7).
float erf_approx(float x) {
    float s = sign(x);
    float a = abs(x);
    float t = 1.0 / (1.0 + 0.3275911 * a);
    float y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t +
                     0.254829592) * t * exp(-a * a);
    return s * y;
}

// A Gaussian-blurred rounded-rectangle shadow in one pass: the rectangle's coverage convolved with a
// Gaussian of deviation sigma, evaluated from the signed distance (0.5 on the edge).
vec4 quad_fragment_shadow() {
    vec2 p = vLocalCoord * u.quadSize;
    float radius = max(u.shapeParams.y, 0.0);
    float sigma = max(u.effectParams.y, 0.5);
    float dist = rounded_rect_distance(p, u.shapeRect, radius);
    float alpha = 0.5 * (1.0 - erf_approx(dist / (sigma * 1.41421356)));
    return vec4(u.tintColor.rgb, u.tintColor.a * alpha);
}

// The cursor with its motion and idle blur: a box blur along the motion line (effectParams.xy: half the
// line, in texture coordinates) of a Gaussian blur (effectParams.zw: sigma in texture coordinates along
// each axis). The Gaussian is 5 x 5 taps one sigma apart (out to two sigma), read from the mip level whose
// texels are half a sigma wide, which fills the gaps between the taps. The texture's border is
// transparent, so taps beyond it add nothing. Colour is averaged premultiplied, so that the transparent
// surroundings do not darken the edges.
vec4 quad_fragment_cursor() {
    vec2 halfLine = u.effectParams.xy;
    vec2 sigma = max(u.effectParams.zw, vec2(0.0));
    vec2 texels = vec2(textureSize(texture0, 0));
    float sigmaTexels = max(sigma.x * texels.x, sigma.y * texels.y);
    bool gaussian = sigmaTexels > 0.25;
    int lineTaps = length(halfLine * texels) > 0.5 ? (gaussian ? 8 : 16) : 1;
    float lod = gaussian ? max(log2(sigmaTexels * 0.5), 0.0) : 0.0;
    vec4 acc = vec4(0.0);
    float total = 0.0;
    for (int i = 0; i < 16; ++i) {
        if (i >= lineTaps) {
            break;
        }
        float f = lineTaps == 1 ? 0.0 : (float(i) + 0.5) / float(lineTaps) * 2.0 - 1.0;
        vec2 centre = vTexCoord + halfLine * f;
        if (gaussian) {
            for (int gy = -2; gy <= 2; ++gy) {
                for (int gx = -2; gx <= 2; ++gx) {
                    float w = exp(-0.5 * float(gx * gx + gy * gy));
                    vec4 c = textureLod(texture0, centre + vec2(float(gx), float(gy)) * sigma, lod);
                    acc += vec4(c.rgb * c.a, c.a) * w;
                    total += w;
                }
            }
        } else {
            vec4 c = texture(texture0, centre);
            acc += vec4(c.rgb * c.a, c.a);
            total += 1.0;
        }
    }
    acc /= max(total, 0.000001);
    vec4 colour = acc.a > 0.0 ? vec4(acc.rgb / acc.a, acc.a) : vec4(0.0);
    return colour * u.tintColor;
}

void main() { fragColor = QV_FRAGMENT(); }

#endif
)glsl";

std::string quadShaderStageSource(std::string_view glslHeader, std::string_view selector) {
    std::string text;
    text.reserve(glslHeader.size() + selector.size() + kQuadShaderSource.size() + 2);
    text.append(glslHeader);
    text.append(selector);
    text.push_back('\n');
    text.append(kQuadShaderSource);
    return text;
}

} // namespace qv
