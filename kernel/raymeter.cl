// raymeter path-tracing kernel (OpenCL C 1.2).
//
// One invocation per texel: the animated scene below is path traced with `rays` samples per
// pixel and the gamma-encoded average is written to the output image (each work-item traces
// its own texel, or with PACKET_WIDTH one work-item of each group traces all of the group's).
//
// The scene: a checkered ground, a glass panel, a frosted and a clear glass sphere, a light
// sphere swinging high above, a bouncing coloured glass sphere and the sky around everything.
// Each object is one row of the table SCENE below (see "The scene"); t is a sample's time in
// animation seconds.
//
// What moves besides the objects of the table:
//   camera            circles the vertical axis at radius 20 and height 20, one turn per 2 pi;
//                     looks at (sin(0.8458611 t), sin(0.915615 t), sin(0.7156156 t)) * 10
//                     + (0, 10.1, 0), which is also the point in focus
//   animation time    half the host's seconds, back to 0 every 30 (60 host seconds)
//
// Sampling, per pixel:
//   samples           `rays` of them; sample j carries the fraction p = j / rays
//   random triple     k = ra(seed) for the first sample, ra(previous k) for each next one; one
//                     triple serves the whole sample
//   motion blur       the sample time is the animation time + k.x * EXPOSURE (1/60)
//   depth of field    the camera moves by APERTURE (0.5) along lS about the view direction
//   jitter            k.xy times 4 / image width, on the image plane at distance 1
//   RGB weight        from magenta (p = 0) through green (1/3) and blue (2/3) towards red, in
//                     three thirds of cos(3 pi p) (weightOf); the hue p moves the index of
//                     refraction of dispersing glass
//   bounces           at most MAXBOUNCES (7) scene queries; sky and light add and end the path,
//                     glass refracts or reflects, matte aims at the light or scatters; a path
//                     whose weight falls below 0.1 ends dark
//   batches           samples are set up SAMPLE_BATCH at a time (see Shapes below); every
//                     batch gives the bits of tracing its samples singly
//
// Every quantity is a 32-bit float and every operation is rounded separately, in the order
// written. Where an OpenCL built-in is allowed to round, reorder or treat edge values differently
// from what the renderer relies on, a small helper below spells the operation out.

#pragma OPENCL FP_CONTRACT OFF

// ---------------------------------------------------------------------------------------------
// Constants

#define E 1e-4f                 // face tolerance and surface offset
#define MAXBOUNCES 7            // scene queries per sample, at most
#define APERTURE 0.5f           // length of the lens offset
#define EXPOSURE (1.0f / 60.0f) // shutter interval in animation seconds
#define NOHIT MAXFLOAT          // distance of the empty hit
#define EMPTY_HIT ((float4)(0.0f, 1.0f, 0.0f, NOHIT))          // its normal and distance
#define EMPTY_MAT ((Mat){Null, (float3)(1.0f), 0.5f, 0.02f}) // and its material
#define GLASS_IOR 1.5f          // index of refraction of glass at the middle hue
#define GLASS_EXIT 0.02f        // how far a refracted ray starts beyond the surface
#define STOP_WEIGHT 0.1f        // a path whose weight falls below this in every channel ends
#define ANIM_RATE 0.5f          // animation seconds per host second
#define ANIM_PERIOD 30.0f       // the animation starts again after this many animation seconds

// ---------------------------------------------------------------------------------------------
// Shapes. Build options (-D NAME=VALUE) choose how the work is laid out for the device; every
// shape gives the same bits. Without options the kernel takes the one-texel CPU shape below.
//
//   SAMPLE_BATCH   samples set up together: 4 (camera rays four lanes wide, then a pair, then
//                  one), 2 (pairs, then one) or 1 (one at a time)
//   PATHS          paths followed side by side, their bounces interleaved: 2 or 1
//   VECTOR_TRIG    1: a lone sample's sines and cosines eight at a time; 0: one angle at a
//                  time (a pair's always sixteen at a time)
//   SPHERE_WIDTH   spheres whose equations one scene query solves side by side: 8 or 1
//   PACKET_WIDTH   0: every work-item traces its texel with the switches above; 8 or 16: one
//                  work-item of each group traces the whole group in packets of that many
//                  texels, one per vector lane (see Packets; the switches above do not apply)
//
// The packets (8 or 16) suit CPU devices that run a group's work-items one after another on one
// core: the core's vector lanes carry different texels. The one-texel CPU shape (4, 2, 1, 8),
// the defaults, keeps a core busy within one texel. The GPU shape (1, 1, 0, 1), where every
// work-item is one SIMT lane, needs far fewer registers and much less code for the same work.
#ifndef SAMPLE_BATCH
#define SAMPLE_BATCH 4
#endif
#ifndef PATHS
#define PATHS 2
#endif
#ifndef VECTOR_TRIG
#define VECTOR_TRIG 1
#endif
#ifndef SPHERE_WIDTH
#define SPHERE_WIDTH 8
#endif
#ifndef PACKET_WIDTH
#define PACKET_WIDTH 0
#endif
#if SAMPLE_BATCH != 1 && SAMPLE_BATCH != 2 && SAMPLE_BATCH != 4
#error "SAMPLE_BATCH must be 1, 2 or 4"
#endif
#if PATHS != 1 && PATHS != 2
#error "PATHS must be 1 or 2"
#endif
#if VECTOR_TRIG != 0 && VECTOR_TRIG != 1
#error "VECTOR_TRIG must be 0 or 1"
#endif
#if SPHERE_WIDTH != 1 && SPHERE_WIDTH != 8
#error "SPHERE_WIDTH must be 1 or 8"
#endif
#if PACKET_WIDTH != 0 && PACKET_WIDTH != 8 && PACKET_WIDTH != 16
#error "PACKET_WIDTH must be 0, 8 or 16"
#endif

// Marks the large functions of the bounce loop that the CPU compiler would otherwise keep out of
// line; inlining them keeps the hit and the ray in registers.
#ifdef __clang__
#define HOT_INLINE __attribute__((always_inline))
#else
#define HOT_INLINE
#endif

// ---------------------------------------------------------------------------------------------
// The scene. Every object is one row of the table SCENE, at the end of this block, and every
// number that places, colours or moves it is stated once, in its row or in the constants above
// the table. Both queries (query and the packets' queryP), the spheres' lanes and the motion of
// every sample are expanded from the table. Materials are Mat values in the order of its fields:
// kind, colour, scale (see Mat), roughness.

// Ground: the plane y = 0 with a checkerboard of cells of side 1 / GROUND_CHECKER.
#define GROUND_MAT ((Mat){Matte, (float3)(1.0f), 1.0f, 1.0f})
#define GROUND_CHECKER 0.2f

// Glass panel: an upright slab; its pattern is painted by paint(): within PANEL_BAND of its
// mid-plane z = PANEL_MID_Z, red rises with height to 1 at PANEL_TOP, green along x from its
// edge at PANEL_LEFT to 1 PANEL_WIDTH further; the roughness is 0 inside discs of radius
// DISC_RADIUS centred on a grid of DISC_GRID (offset by DISC_SHIFT along x) and DISC_ROUGHNESS
// around them.
#define PANEL_BOX ((Box){(float3)(2.0f, 0.01f, -2.75f), (float3)(14.0f, 20.0f, -2.25f)})
#define PANEL_MAT ((Mat){Glass, (float3)(1.0f), 0.0f, 0.3f})
#define PANEL_MID_Z -2.5f
#define PANEL_BAND 0.5f
#define PANEL_TOP 20.0f
#define PANEL_LEFT 2.0f
#define PANEL_WIDTH 12.0f
#define DISC_GRID 4.0f
#define DISC_SHIFT 2.0f
#define DISC_RADIUS 1.5f
#define DISC_ROUGHNESS 0.3f

// Frosted sphere, standing on the ground; paint() redraws its roughness for every unit cube of
// space.
#define FROSTED_MAT ((Mat){Glass, (float3)(1.0f), 0.0f, 0.3f})

// Clear sphere, hovering 0.1 above the ground; it disperses (scale 0.2).
#define CLEAR_MAT ((Mat){Glass, (float3)(1.0f), 0.2f, 0.0f})

// Light sphere: swings along a parabolic arc high above the scene, its x following
// sin(t * LIGHT_X_RATE) and its z cos(t * LIGHT_Z_RATE); matte surfaces aim rays at it
// (lightOf).
#define LIGHT_X_RATE 1.3f
#define LIGHT_Z_RATE 2.6f
#define LIGHT_SWING 80.0f
#define LIGHT_HEIGHT 160.0f
#define LIGHT_RADIUS 10.0f
#define LIGHT_MAT ((Mat){Light, (float3)(1.0f), 15.0f, 0.0f})
#define LIGHT_X_AT(sinX) (-(sinX)*LIGHT_SWING)
#define LIGHT_Z_AT(cosZ) (-(cosZ)*LIGHT_SWING)
#define LIGHT_CENTRE(m) ((m).lightX, LIGHT_HEIGHT, (m).lightZ)

// Bouncing sphere: touches the ground whenever sin(t * BOUNCE_RATE) = 0 and rises to a centre
// height of BOUNCE_FLOOR + BOUNCE_HEIGHT in between.
#define BOUNCE_RATE 2.0f
#define BOUNCE_FLOOR 5.0f   // centre height when it touches the ground
#define BOUNCE_HEIGHT 15.0f // how far the centre rises above that
#define BOUNCE_MAT ((Mat){Glass, (float3)(1.0f, 0.7f, 0.5f), 0.0f, 0.0f})
#define BOUNCE_Y_AT(sinB) (BOUNCE_FLOOR + fabs(sinB) * BOUNCE_HEIGHT)

// Sky sphere around everything; its light is blended in sky().
#define SKY_MAT ((Mat){Sky, (float3)(0.0f), 3.0f, 0.0f})
#define SKY_LEVEL ((float3)(1.0f, 1.0f, 0.7f)) // seen looking level
#define SKY_UP ((float3)(0.6f, 0.7f, 1.0f))    // seen looking straight up

// Ranks: which patterns act on the nearest hit after a query. The checkerboard (check) acts
// where the nearest object's rank is at most CHECKED, then the paint (paint) where it is at most
// PAINTED; an empty hit has rank 0.
#define CHECKED 1
#define PAINTED 2
#define PLAIN 3

// The table: SCENE(PLANE, BOX, SPHERE, m) lists the objects in query order, one row each, for
// the motion m of a sample:
//
//   PLANE(name, material, rank)                           the ground plane y = 0
//   BOX(name, box, material, rank)                        an axis-aligned Box
//   SPHERE(name, (cx, cy, cz), radius, material, rank)
//
// Where an object moves, its row names fields of m, and SCENE_MOTION lists them, one row each:
// M(field, f, rate, at) makes the field at(f(t * rate)) at sample time t, f sin or cos. Every
// query, scalar or packet, expands SCENE with its own row macros; the sample set-up expands
// SCENE_MOTION with the sines and cosines of its shape.
//
// Adding an object is one row here, and for one that moves its rows in SCENE_MOTION; its
// constants go above. Then the reference frames (scripts/make-references.sh) and the golden
// frames (tests/kernel/kernel_golden_test.cpp) are made again.
#define SCENE(PLANE, BOX, SPHERE, m)                                                               \
    PLANE(GROUND, GROUND_MAT, CHECKED)                                                             \
    BOX(PANEL, PANEL_BOX, PANEL_MAT, PAINTED)                                                      \
    SPHERE(FROSTED, (8.0f, 6.0f, 8.0f), 6.0f, FROSTED_MAT, PAINTED)                                \
    SPHERE(CLEAR, (-10.0f, 8.1f, 4.0f), 8.0f, CLEAR_MAT, PLAIN)                                    \
    SPHERE(LIGHT, LIGHT_CENTRE(m), LIGHT_RADIUS, LIGHT_MAT, PLAIN)                                 \
    SPHERE(BOUNCER, (-5.0f, (m).bouncerY, -10.0f), 5.0f, BOUNCE_MAT, PLAIN)                        \
    SPHERE(SKY, (0.0f, 0.0f, 0.0f), 1000.0f, SKY_MAT, PLAIN)

#define SCENE_MOTION(M)                                                                            \
    M(lightX, sin, LIGHT_X_RATE, LIGHT_X_AT)                                                       \
    M(lightZ, cos, LIGHT_Z_RATE, LIGHT_Z_AT)                                                       \
    M(bouncerY, sin, BOUNCE_RATE, BOUNCE_Y_AT)

// The coordinates of a centre (cx, cy, cz) of the table: CX((1, 2, 3)) is 1, XYZ((1, 2, 3)) is
// 1, 2, 3.
#define CX(c) CX_ c
#define CY(c) CY_ c
#define CZ(c) CZ_ c
#define XYZ(c) XYZ_ c
#define CX_(x, y, z) x
#define CY_(x, y, z) y
#define CZ_(x, y, z) z
#define XYZ_(x, y, z) x, y, z
// The row macro for the kinds of rows an expansion passes over.
#define NO_ROW(...)

// The motion of one sample: the fields of SCENE_MOTION.
#define MOTION_FIELD(field, f, rate, at) float field;
typedef struct {
    SCENE_MOTION(MOTION_FIELD)
} Motion;

// The spheres by name, SPHERE_FROSTED .. SPHERE_SKY, numbered in query order; SPHERES of them.
#define SPHERE_INDEX(name, c, R, mat, rank) SPHERE_##name,
enum { SCENE(NO_ROW, NO_ROW, SPHERE_INDEX, m) SPHERES };

// Camera: circles the vertical axis, turning at CAM_RATE radians per animation second, while it
// looks at a target that wanders along three sines; the target is also the point in focus.
#define CAM_RATE 1.0f
#define CAM_UP ((float3)(0.0f, 1.0f, 0.0f)) // the camera never rolls about its view
#define CAM_ORBIT 20.0f
#define CAM_HEIGHT 20.0f
#define TARGET_X_RATE 0.8458611f
#define TARGET_Y_RATE 0.915615f
#define TARGET_Z_RATE 0.7156156f
#define TARGET_SWING 10.0f
#define TARGET_HEIGHT 10.1f
#define CAM_X_AT(sinC) ((sinC)*CAM_ORBIT)
#define CAM_Z_AT(cosC) ((cosC)*CAM_ORBIT)
#define TARGET_X_AT(sinX) ((sinX)*TARGET_SWING)
#define TARGET_Y_AT(sinY) ((sinY)*TARGET_SWING + TARGET_HEIGHT)
#define TARGET_Z_AT(sinZ) ((sinZ)*TARGET_SWING)
#define CAMPOS_AT(sinC, cosC) ((float3)(CAM_X_AT(sinC), CAM_HEIGHT, CAM_Z_AT(cosC)))
#define CAMTARGET_AT(sinX, sinY, sinZ)                                                             \
    ((float3)(TARGET_X_AT(sinX), TARGET_Y_AT(sinY), TARGET_Z_AT(sinZ)))
// Camera position and target at sample time t.
#define CAMPOS(t) CAMPOS_AT(sin1((t)*CAM_RATE), cos1((t)*CAM_RATE))
#define CAMTARGET(t)                                                                               \
    CAMTARGET_AT(sin1((t)*TARGET_X_RATE), sin1((t)*TARGET_Y_RATE), sin1((t)*TARGET_Z_RATE))

// ---------------------------------------------------------------------------------------------
// Records

typedef enum { Matte, Light, Glass, Sky, Null } MatID;

typedef struct {
    float3 o; // origin
    float3 d; // direction
    float p;  // fraction of the pixel's samples traced before this one
} Ray;

typedef struct {
    float3 a; // corner with the smaller coordinate on every axis
    float3 b; // opposite corner
} Box;

typedef struct {
    MatID id;
    float3 c;        // colour factors
    float scale;     // emission, sky brightness, dispersion or grazing mirror strength
    float roughness; // 0 smooth .. 1 fully rough
} Mat;

typedef struct {
    float4 r; // xyz normal, w distance along the ray
    Mat m;
} Hit;

// ---------------------------------------------------------------------------------------------
// Exact arithmetic helpers

// a.x*b.x + a.y*b.y + a.z*b.z, summed in that order.
float dot3(float3 a, float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float3 cross3(float3 a, float3 b) {
    return (float3)(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Square root of the sum of squares, without the scaling OpenCL's length() may apply.
float length3(float3 v) {
    return sqrt(dot3(v, v));
}

// v / length(v) per component; the zero vector gives NaN everywhere (OpenCL's normalize gives 0).
float3 normalize3(float3 v) {
    return v / length3(v);
}

// x - floor(x), kept below 1 for tiny negative x; infinities and NaN give NaN.
float fract1(float x) {
    float f = x - floor(x);
    return f >= 1.0f ? 0x1.fffffep-1f : f;
}
float3 fract3(float3 x) {
    return (float3)(fract1(x.x), fract1(x.y), fract1(x.z));
}

// Floored remainder, with the sign of b: mod(-1, 2) == 1.
float mod(float a, float b) {
    return a - b * floor(a / b);
}

// Truncated remainder x - y*trunc(x/y), with the sign of x: fmodT(-1, 2) == -1.
float fmodT(float x, float y) {
    return x - y * trunc(x / y);
}

// 0 where x < edge, otherwise 1 (also for a NaN x).
float step1(float edge, float x) {
    return x < edge ? 0.0f : 1.0f;
}
float3 step3(float edge, float3 x) {
    return (float3)(step1(edge, x.x), step1(edge, x.y), step1(edge, x.z));
}

// 1 above zero, -1 below, a zero keeps its sign, NaN gives 0.
float signOf(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : (x == 0.0f ? x : 0.0f));
}

// a + (b - a)*s with s not clamped (OpenCL's mix is undefined outside [0, 1]).
float3 mix3(float3 a, float3 b, float s) {
    return a + (b - a) * s;
}

// Mirror direction of i about the unit normal n.
float3 reflect3(float3 i, float3 n) {
    return i - 2.0f * dot3(n, i) * n;
}

// Refracted direction for unit i and n and index ratio eta; the zero vector on total internal
// reflection.
float3 refract3(float3 i, float3 n, float eta) {
    float ni = dot3(n, i);
    float k = 1.0f - eta * eta * (1.0f - ni * ni);
    if (k < 0.0f)
        return (float3)(0.0f);
    return eta * i - (eta * ni + sqrt(k)) * n;
}

// ---------------------------------------------------------------------------------------------
// Sine, cosine and the gamma power
//
// The kernel's own, for the arguments it takes, from additions, multiplications, one division
// and bit operations alone: with contraction off every device rounds them alike, and every
// width (scalar, 3, 8, 16 lanes) gives the same bits, lane by lane. Defined once per width by
// the DEFINE_ macros below (T the float type, I the int type of its lanes, N the name suffix).
//
// sinN, cosN, sincosN: within 2 ulp of the true value for |x| <= 99 (every float from 0 to 99
// checked against a correctly rounded reference on the CPU device); the kernel's angles are at
// most 2.6 times a sample time below 31, or a turn, or 3 pi. The argument is reduced by the
// nearest multiple n of pi/2 in three pieces of pi/2 (n * HALF_PI_1 and n * HALF_PI_2 exact for
// n below 64: 18 and 16 significant bits), then odd and even polynomials on [-pi/4, pi/4]
// (those of Cephes' sinf and cosf) give sine and cosine of the rest. Beyond 99 the reduction
// loses accuracy gradually; infinities and NaN give NaN.
#define TRIG_ROUND 12582912.0f // 1.5 * 2^23: x + TRIG_ROUND - TRIG_ROUND rounds to an integer
#define TWO_OVER_PI 0x1.45f306p-1f
#define HALF_PI_1 0x1.921f8p+0f
#define HALF_PI_2 0x1.aa22p-19f
#define HALF_PI_3 0x1.68c234p-39f
#define SIN_C1 -1.6666654611e-1f
#define SIN_C2 8.3321608736e-3f
#define SIN_C3 -1.9515295891e-4f
#define COS_C1 4.166664568298827e-2f
#define COS_C2 -1.388731625493765e-3f
#define COS_C3 2.443315711809948e-5f

#define DEFINE_TRIG(T, I, N)                                                                       \
    T sincos##N(T x, T* cosOut) {                                                                  \
        T u = x * TWO_OVER_PI + TRIG_ROUND;                                                        \
        I q = as_##I(u); /* its low bits: the quadrant n mod 4 */                                  \
        T n = u - TRIG_ROUND;                                                                      \
        T r = ((x - n * HALF_PI_1) - n * HALF_PI_2) - n * HALF_PI_3;                               \
        T z = r * r;                                                                               \
        T s = ((SIN_C3 * z + SIN_C2) * z + SIN_C1) * z * r + r;                                    \
        T c = ((COS_C3 * z + COS_C2) * z + COS_C1) * z * z - 0.5f * z + 1.0f;                      \
        T sn = select(s, c, (q & 1) != 0);                                                         \
        T cs = select(c, s, (q & 1) != 0);                                                         \
        *cosOut = select(cs, -cs, ((q + 1) & 2) != 0);                                             \
        return select(sn, -sn, (q & 2) != 0);                                                      \
    }                                                                                              \
    T sin##N(T x) {                                                                                \
        T c;                                                                                       \
        return sincos##N(x, &c);                                                                   \
    }                                                                                              \
    T cos##N(T x) {                                                                                \
        T c;                                                                                       \
        sincos##N(x, &c);                                                                          \
        return c;                                                                                  \
    }

// gammaN(x): pow(x, GAMMA) for x >= 0, within 2 ulp (checked for every float from 0 to 16 on
// the CPU device: a texel's mean is at most the light's 15; larger x take the same steps); 0
// for 0, NaN for x < 0 or NaN, infinity for infinity.
// x = m 2^e with m in [sqrt(1/2), sqrt(2)) (subnormal x scaled up first); the exponent
// GAMMA (e + log2 m) is summed from e GAMMA_HI and e GAMMA_LO, both exact, and GAMMA log2 m, so
// that the tiny end (x down to 2^-149, results down to 2^-68) keeps its accuracy; 2 to the
// power of its fraction comes from a polynomial, its integer part from the exponent bits.
#define GAMMA (1.0f / 2.2f)
#define GAMMA_HI 0x1.d16p-2f   // GAMMA's first 12 significant bits
#define GAMMA_LO 0x1.45cp-14f  // the rest: GAMMA_HI + GAMMA_LO == GAMMA
#define LOG2_C1 0x1.715476p+1f // 2 / ln 2
#define LOG2_C3 0x1.ec709ep-1f // 2 / (3 ln 2)
#define LOG2_C5 0x1.2776c6p-1f // 2 / (5 ln 2)
#define LOG2_C7 0x1.a61762p-2f // 2 / (7 ln 2)
#define LOG2_C9 0x1.484b14p-2f // 2 / (9 ln 2)
#define EXP2_C1 0x1.62e43p-1f  // ln 2 ^ k / k!
#define EXP2_C2 0x1.ebfbep-3f
#define EXP2_C3 0x1.c6b08ep-5f
#define EXP2_C4 0x1.3b2ab6p-7f
#define EXP2_C5 0x1.5d87fep-10f
#define EXP2_C6 0x1.430912p-13f
#define EXP2_C7 0x1.ffcbfcp-17f

#define DEFINE_GAMMA(T, I, N)                                                                      \
    T gamma##N(T x) {                                                                              \
        I tiny = x < 0x1p-126f;                                                                    \
        I bits = as_##I(select(x, x * 0x1p24f, tiny));                                             \
        I e = ((bits >> 23) & 0xff) - select((I)(127), (I)(127 + 24), tiny);                       \
        T m = as_##T((bits & 0x7fffff) | 0x3f800000);                                              \
        I big = m > 1.41421354f;                                                                   \
        m = select(m, m * 0.5f, big);                                                              \
        e = select(e, e + 1, big);                                                                 \
        T s = (m - 1.0f) / (m + 1.0f);                                                             \
        T z = s * s;                                                                               \
        T l = ((((LOG2_C9 * z + LOG2_C7) * z + LOG2_C5) * z + LOG2_C3) * z + LOG2_C1) * s;         \
        T ef = convert_##T(e);                                                                     \
        T a = ef * GAMMA_HI;                                                                       \
        T na = (a + TRIG_ROUND) - TRIG_ROUND;                                                      \
        T y = ((a - na) + ef * GAMMA_LO) + GAMMA * l;                                              \
        T ny = (y + TRIG_ROUND) - TRIG_ROUND;                                                      \
        T f = y - ny;                                                                              \
        T p = ((((EXP2_C7 * f + EXP2_C6) * f + EXP2_C5) * f + EXP2_C4) * f + EXP2_C3) * f;      \
        p = ((p + EXP2_C2) * f + EXP2_C1) * f + 1.0f;                                              \
        T r = p * as_##T((convert_##I(na + ny) + 127) << 23);                                      \
        r = select(r, (T)(0.0f), x == 0.0f);                                                       \
        r = select(r, x, x == INFINITY);                                                           \
        return select(r, (T)(NAN), isnan(x) | (x < 0.0f));                                         \
    }

DEFINE_TRIG(float, int, 1)
DEFINE_TRIG(float8, int8, 8)
DEFINE_TRIG(float16, int16, 16)
DEFINE_GAMMA(float, int, 1)
DEFINE_GAMMA(float3, int3, 3)
DEFINE_GAMMA(float8, int8, 8)
DEFINE_GAMMA(float16, int16, 16)

// ---------------------------------------------------------------------------------------------
// Sampling helpers

// Stateless hash of a 3-vector to three numbers in [0, 1).
#define RA_SCALE ((float3)(443.897f, 441.423f, 437.195f))
#define RA_SHIFT 19.19f
float3 ra(float3 p) {
    p = fract3(p * RA_SCALE);
    p = p + dot3(p, p.yxz + RA_SHIFT);
    return fract3((p.xxy + p.yxx) * p.zyx);
}

// lS(n, r), the cosine-weighted random direction about the unit vector n for the pair r in
// [0, 1)^2, is lsAbout(n, spherePoint(cos(u), sin(u), r)) with u = lsAngle(r): the kernel takes
// each sample's sines and cosines together with its other ones (sampleOf).

// Angle of the sphere point that lS draws from the pair r: a turn times r.x.
#define LS_TURN 6.283185f
float lsAngle(float2 r) {
    return LS_TURN * r.x;
}

// The point on the unit sphere that lS draws from the pair r, given cos and sin of its angle.
float3 spherePoint(float cosU, float sinU, float2 r) {
    float v = 2.0f * r.y - 1.0f;
    float s = sqrt(1.0f - v * v);
    return (float3)(cosU * s, sinU * s, v);
}

// lS for the sphere point h; n itself when h is not a point (r.y outside [0, 1]).
float3 lsAbout(float3 n, float3 h) {
    if (isnan(h.x + h.y + h.z))
        return n;
    return normalize3(h + n);
}

// ---------------------------------------------------------------------------------------------
// Scene intersection. Each test replaces the running hit *h when its object is nearer and then
// returns true; otherwise it leaves *h exactly as it was and returns false.

// Ground plane y = 0.
bool iG(Ray r, Hit* h, Mat m) {
    float d = -r.o.y / r.d.y;
    if (0.0f < d && d < h->r.w) {
        h->r = (float4)(0.0f, 1.0f, 0.0f, d);
        h->m = m;
        return true;
    }
    return false;
}

// Axis-aligned box.
bool iC(Ray r, Box b, Hit* h, Mat m) {
    float3 A = (b.a - r.o) / r.d;
    float3 B = (b.b - r.o) / r.d;
    // fmin/fmax return the other operand when exactly one is NaN.
    float3 nr = fmin(A, B);
    float3 fr = fmax(A, B);
    float exitD = fmin(fr.x, fmin(fr.y, fr.z));
    float entryD = fmax(nr.x, fmax(nr.y, nr.z));
    float chosen = entryD < 0.0f ? exitD : entryD;
    if (isnan(nr.x))
        return false;
    if (entryD >= exitD || chosen > h->r.w || chosen < 0.0f)
        return false;
    float3 N = step3(E, fabs(A - chosen)) - step3(E, fabs(B - chosen));
    h->r = (float4)(normalize3(N) * signOf(entryD), chosen);
    h->m = m;
    return true;
}

// The sphere test, iB(r, s, h, m), in two halves so that the query can solve the equations of
// all its spheres side by side.
//
// First half: declares, as type T (float, or a vector with one sphere per lane), the ray origin
// relative to the centre (ox, oy, oz), the discriminant q and the roots h1 <= h2 of
// t^2 + b t + c = 0, the equation of a unit r.d, for centres (cx, cy, cz) and radii R.
#define SPHERE_ROOTS(T, r, cx, cy, cz, R)                                                          \
    T ox = (r).o.x - (cx);                                                                         \
    T oy = (r).o.y - (cy);                                                                         \
    T oz = (r).o.z - (cz);                                                                         \
    T b = ((r).d.x * ox + (r).d.y * oy + (r).d.z * oz) * 2.0f;                                     \
    T c = (ox * ox + oy * oy + oz * oz) - (R) * (R);                                               \
    T q = b * b - 4.0f * c;                                                                        \
    T z = sqrt(q);                                                                                 \
    T h1 = (-z - b) / 2.0f;                                                                        \
    T h2 = (z - b) / 2.0f

// Second half, for one sphere of radius R: accepts the nearer root in front of the ray.
bool acceptSphere(Ray r, float3 oc, float R, float q, float h1, float h2, Hit* h, Mat m) {
    if (q < 0.0f)
        return false;
    float d = h1 < 0.0f ? h2 : h1;
    if (d > h->r.w || d < 0.0f)
        return false;
    h->r = (float4)((r.d * d + oc) / (R * signOf(h1)), d);
    h->m = m;
    return true;
}

// The whole sphere test: sphere s (centre xyz, radius w) against the running hit.
bool iB(Ray r, float4 s, Hit* h, Mat m) {
    SPHERE_ROOTS(float, r, s.x, s.y, s.z, s.w);
    return acceptSphere(r, (float3)(ox, oy, oz), s.w, q, h1, h2, h, m);
}

// The patterns' arithmetic at a point (x, y, z), for a float or a packet's floatP alike: FLOOR,
// MOD, FMODT and STEP name the width's floor, floored and truncated remainders and step.
//
// The ground's checkerboard: 0 where both cell numbers have the same parity, else 1.
#define CHECKER_AT(FLOOR, MOD, FMODT, x, z)                                                        \
    FMODT(MOD(FLOOR((x)*GROUND_CHECKER), 2.0f) + MOD(FLOOR((z)*GROUND_CHECKER), 2.0f), 2.0f)
// The panel's red and green (its blue is 1), and its roughness from the offsets (dx, dy) to the
// centre of the nearest disc.
#define PANEL_RED_AT(y) ((y) / PANEL_TOP)
#define PANEL_GREEN_AT(x) (((x)-PANEL_LEFT) / PANEL_WIDTH)
#define DISC_DX_AT(FMODT, x) (FMODT((x) + DISC_SHIFT, DISC_GRID) - DISC_GRID / 2.0f)
#define DISC_DY_AT(FMODT, y) (FMODT((y), DISC_GRID) - DISC_GRID / 2.0f)
#define DISC_ROUGHNESS_AT(STEP, dx, dy)                                                            \
    (STEP(DISC_RADIUS, sqrt((dx) * (dx) + (dy) * (dy))) * DISC_ROUGHNESS)

// Checkerboard with cells of side 1 / GROUND_CHECKER: blackens the running hit where both cell
// numbers have the same parity.
void check(Ray r, Hit* h) {
    float3 p = r.o + r.d * h->r.w;
    h->m.c = h->m.c * CHECKER_AT(floor, mod, fmodT, p.x, p.z);
}

// The glass panel's pattern and the frosted sphere's cells, applied to the running hit h at
// point p.
void paint(float3 p, Hit* h) {
    if (fabs(p.z - PANEL_MID_Z) < PANEL_BAND && p.y > E) {
        // Within the band -3 < z < -2 around the panel: red rises with height to 1 at the top
        // (y = 20), green along x from the panel's edge at 2 to 1 at 14; the roughness is 0
        // inside discs of radius 1.5 centred on a grid of 4 and 0.3 around them.
        h->m.c = (float3)(PANEL_RED_AT(p.y), PANEL_GREEN_AT(p.x), 1.0f);
        float dx = DISC_DX_AT(fmodT, p.x);
        float dy = DISC_DY_AT(fmodT, p.y);
        h->m.roughness = DISC_ROUGHNESS_AT(step1, dx, dy);
    } else if (p.y > E) {
        // Above the ground: one roughness per unit cube of space.
        h->m.roughness = ra(floor(p)).x;
    }
}

// The light sphere of the motion m (centre xyz, radius w), which matte surfaces aim at.
float4 lightOf(Motion m) {
    return (float4)(XYZ(LIGHT_CENTRE(m)), LIGHT_RADIUS);
}

// The scene at one sample time: its motion, and with SPHERE_WIDTH 8 its spheres one per lane
// (lane SPHERE_name), so that one query solves all their equations side by side. The lanes past
// the last sphere hold a sphere of radius 0 at the origin and are never accepted.
typedef struct {
    Motion m;
#if SPHERE_WIDTH == 8
    float8 x, y, z, r; // centres and radii
#endif
} Scene;

#if SPHERE_WIDTH == 8
// One query solves the equations of at most eight spheres side by side.
typedef char EightSpheresAtMost[SPHERES <= 8 ? 1 : -1];

#define SPHERE_LANE(name, c, R, mat, rank)                                                         \
    s.x[SPHERE_##name] = CX(c);                                                                    \
    s.y[SPHERE_##name] = CY(c);                                                                    \
    s.z[SPHERE_##name] = CZ(c);                                                                    \
    s.r[SPHERE_##name] = (R);
#endif

Scene sceneOf(Motion m) {
    Scene s;
    s.m = m;
#if SPHERE_WIDTH == 8
    s.x = s.y = s.z = s.r = (float8)(0.0f);
    SCENE(NO_ROW, NO_ROW, SPHERE_LANE, m)
#endif
    return s;
}

// Nearest hit of the scene s for ray r: every object of SCENE in its order, then the patterns.
//
// The checkerboard and the paint act on whatever the running hit holds at their moment, and any
// later accepted object replaces the whole material; so they only show when the object they saw
// is still the result, at the same distance, and are applied then, by the rank of the nearest
// object.
#define QUERY_PLANE(name, mat, rank)                                                               \
    if (iG(r, &h, mat))                                                                            \
        nearest = rank;
#define QUERY_BOX(name, box, mat, rank)                                                            \
    if (iC(r, box, &h, mat))                                                                       \
        nearest = rank;
#if SPHERE_WIDTH == 8
// Acceptance in query order, from the roots of all spheres solved at once.
#define QUERY_SPHERE(name, c, R, mat, rank)                                                        \
    if (acceptSphere(r, (float3)(ox[SPHERE_##name], oy[SPHERE_##name], oz[SPHERE_##name]),         \
                     s->r[SPHERE_##name], q[SPHERE_##name], h1[SPHERE_##name], h2[SPHERE_##name],  \
                     &h, mat))                                                                     \
        nearest = rank;
#else
#define QUERY_SPHERE(name, c, R, mat, rank)                                                        \
    if (iB(r, (float4)(XYZ(c), R), &h, mat))                                                       \
        nearest = rank;
#endif

HOT_INLINE Hit query(Ray r, const Scene* s) {
    Hit h;
    h.r = EMPTY_HIT;
    h.m = EMPTY_MAT;
    int nearest = 0; // the rank of the nearest object
#if SPHERE_WIDTH == 8
    SPHERE_ROOTS(float8, r, s->x, s->y, s->z, s->r);
#endif
    SCENE(QUERY_PLANE, QUERY_BOX, QUERY_SPHERE, s->m)
    if (nearest <= CHECKED)
        check(r, &h);
    if (nearest <= PAINTED)
        paint(r.o + r.d * h.r.w, &h);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Material responses

// Sky light: blends from SKY_LEVEL looking level to SKY_UP straight up, extrapolated beyond.
void sky(Ray r, float4 i, float3* sum, Mat m) {
    *sum = *sum + mix3(SKY_LEVEL, SKY_UP, r.d.y) * i.xyz * m.scale;
}

void applyLight(float4 i, float3* sum, Mat m) {
    *sum = *sum + m.c * m.scale * i.xyz;
}

// applyGlass(r, inside, h, k, i), with lS's sphere points for the pairs k.xy and k.yz already
// drawn: refracts (k.x >= the grazing factor) or reflects about the normal roughened towards
// lS; leaving the glass absorbs by the colour over the distance travelled inside.
HOT_INLINE void glassResponse(Ray* r, bool* inside, Hit h, float3 k, float3 hxy, float3 hyz,
                              float4* i) {
    r->d = normalize3(r->d);
    float3 n = normalize3(h.r.xyz);
    float f = 1.0f - fmax(0.0f, -dot3(r->d, n));
    f = f * f;
    float3 nr = normalize3(mix3(n, lsAbout(n, *inside ? hxy : hyz), h.m.roughness));
    if (k.x >= f) {
        r->o = r->o - GLASS_EXIT * nr;
        // The index of refraction moves with the hue i.w by the glass's dispersion.
        float ior = GLASS_IOR - (i->w - 0.5f) * h.m.scale;
        if (!*inside)
            ior = 1.0f / ior;
        r->d = refract3(normalize3(r->d), normalize3(nr), ior);
        if (*inside)
            i->xyz = i->xyz * fmax(0.0f, h.m.c - h.m.c * h.r.w * (1.0f - h.m.c));
        *inside = !*inside;
    } else {
        r->d = reflect3(r->d, nr);
    }
}

// applySurface(r, h, t, k, i), with the light sphere l of the sample time and lS's sphere
// point for k.xy already known: aims at a random point of the cube around the light when that
// is in front of the surface, otherwise scatters between the mirror and a diffuse direction.
// The choice is made first and each outcome written in its own branch: a GPU runs the branches
// of diverging lanes one after the other, and an aiming lane that returned early would hold its
// new direction and weight beside the old ones while the others scatter (on AMD GPUs 4 more
// registers at the kernel's peak).
void surfaceResponse(Ray* r, Hit h, float4 l, float3 k, float3 hxy, float4* i) {
    float3 n = h.r.xyz;
    bool aims = false;
    float3 y = (float3)(0.0f);
    float e = 0.0f;
    if (k.z > 0.5f - r->p * 0.5f) {
        float3 aim = l.xyz + (2.0f * k - 1.0f) * l.w;
        y = normalize3(aim - r->o);
        e = dot3(n, y);
        aims = e > k.x;
    }
    if (aims) {
        i->xyz = i->xyz * h.m.c * e * k.x;
        r->d = y;
    } else {
        float3 ref = reflect3(r->d, n);
        float3 mte = lsAbout(n, hxy);
        float fresnel = 1.0f - fmax(0.0f, -dot3(r->d, n));
        fresnel = step1(k.y, fresnel * fresnel * h.m.scale);
        r->d = mix3(mix3(ref, mte, h.m.roughness), ref, fresnel);
        i->xyz = i->xyz * fmax(fresnel, dot3(r->d, n) * 0.5f + 0.5f) * h.m.c;
    }
}

// ---------------------------------------------------------------------------------------------
// Samples

// Angle of the cosine behind the RGB weight of a sample that follows the fraction pc of the
// pixel's samples.
#define WEIGHT_ANGLE(pc) (3.0f * (pc)*M_PI_F)

// RGB weight (xyz) and hue (w = pc) from the cosine of WEIGHT_ANGLE(pc): three thirds over pc,
// (c, 1 - c, c^2), then (0, 1 - c, c^2), then (1 - c, 0, c^2), with c = cos * 0.5 + 0.5.
float4 weightOf(float cosW, float pc) {
    float c = cosW * 0.5f + 0.5f;
    float q = 3.0f * pc;
    float s1 = step1(1.0f, q);
    float s2 = step1(2.0f, q);
    return (float4)(c * (1.0f - s1) + (1.0f - c) * s2, (1.0f - c) * (1.0f - s2), c * c, pc);
}

// What one sample sees that follows from its time and random triple alone: computed once per
// sample, not at every bounce.
typedef struct {
    float3 campos, camtarget; // camera before the lens offset, and its target
    float3 hxy, hyz;          // lS's sphere points for the pairs k.xy and k.yz
    float4 weight;            // RGB weight and hue
    Scene scene;
} Sample;

// A sample's sines and cosines are taken together, eight to a vector: the angles whose sines it
// needs lie in the lanes SIN_*, those whose cosines it needs in the lanes COS_*, each numbered
// from 0 across as many vectors as they fill (lane i is lane i % 8 of vector i / 8), the
// motion's between the camera's and the lens's. Lanes past the last hold 0.
#define SIN_LANE_sin(field) SIN_##field,
#define SIN_LANE_cos(field)
#define COS_LANE_sin(field)
#define COS_LANE_cos(field) COS_##field,
#define SIN_LANE(field, f, rate, at) SIN_LANE_##f(field)
#define COS_LANE(field, f, rate, at) COS_LANE_##f(field)
enum {
    SIN_CAM,      // t * CAM_RATE
    SIN_TARGET_X, // t * TARGET_X_RATE
    SIN_TARGET_Y, // t * TARGET_Y_RATE
    SIN_TARGET_Z, // t * TARGET_Z_RATE
    // SIN_field: t * rate, for each row of SCENE_MOTION with sin
    SCENE_MOTION(SIN_LANE)
    SIN_LS_XY,    // lsAngle(k.xy)
    SIN_LS_YZ,    // lsAngle(k.yz)
    SIN_LANES
};
enum {
    COS_CAM,    // t * CAM_RATE
    // COS_field: t * rate, for each row of SCENE_MOTION with cos
    SCENE_MOTION(COS_LANE)
    COS_WEIGHT, // WEIGHT_ANGLE(pc)
    COS_LS_XY,  // lsAngle(k.xy)
    COS_LS_YZ,  // lsAngle(k.yz)
    COS_LANES
};
#define VECTORS_OF(lanes) (((lanes) + 7) / 8)

// The angles of one sample in their lanes, and after trigOf their sines and cosines.
typedef struct {
    float8 sn[VECTORS_OF(SIN_LANES)];
    float8 cs[VECTORS_OF(COS_LANES)];
} Trig;
#define SIN_OF(a, lane) ((a).sn[(lane) / 8][(lane) % 8])
#define COS_OF(a, lane) ((a).cs[(lane) / 8][(lane) % 8])
// The lane of the motion's field.
#define TRIG_sin(a, field) SIN_OF(a, SIN_##field)
#define TRIG_cos(a, field) COS_OF(a, COS_##field)

// The angles of the sample at sample time t with random triple k, following the fraction pc of
// the pixel's samples.
#define MOTION_ANGLE(field, f, rate, at) TRIG_##f(a, field) = t * (rate);
Trig anglesOf(float t, float3 k, float pc) {
    Trig a;
    for (int i = 0; i < VECTORS_OF(SIN_LANES); i++)
        a.sn[i] = (float8)(0.0f);
    for (int i = 0; i < VECTORS_OF(COS_LANES); i++)
        a.cs[i] = (float8)(0.0f);
    SIN_OF(a, SIN_CAM) = t * CAM_RATE;
    SIN_OF(a, SIN_TARGET_X) = t * TARGET_X_RATE;
    SIN_OF(a, SIN_TARGET_Y) = t * TARGET_Y_RATE;
    SIN_OF(a, SIN_TARGET_Z) = t * TARGET_Z_RATE;
    SIN_OF(a, SIN_LS_XY) = lsAngle(k.xy);
    SIN_OF(a, SIN_LS_YZ) = lsAngle(k.yz);
    COS_OF(a, COS_CAM) = t * CAM_RATE;
    COS_OF(a, COS_WEIGHT) = WEIGHT_ANGLE(pc);
    COS_OF(a, COS_LS_XY) = lsAngle(k.xy);
    COS_OF(a, COS_LS_YZ) = lsAngle(k.yz);
    SCENE_MOTION(MOTION_ANGLE)
    return a;
}

// The sines and cosines of the angles of a, in place.
void trigOf(Trig* a) {
    for (int i = 0; i < VECTORS_OF(SIN_LANES); i++)
        a->sn[i] = sin8(a->sn[i]);
    for (int i = 0; i < VECTORS_OF(COS_LANES); i++)
        a->cs[i] = cos8(a->cs[i]);
}

// trigOf for two samples, each pair of their vectors in one 16-wide call.
void trigOfPair(Trig* a, Trig* b) {
    for (int i = 0; i < VECTORS_OF(SIN_LANES); i++) {
        float16 v = sin16((float16)(a->sn[i], b->sn[i]));
        a->sn[i] = v.lo;
        b->sn[i] = v.hi;
    }
    for (int i = 0; i < VECTORS_OF(COS_LANES); i++) {
        float16 v = cos16((float16)(a->cs[i], b->cs[i]));
        a->cs[i] = v.lo;
        b->cs[i] = v.hi;
    }
}

// The motion from the sines and cosines of a sample.
#define MOTION_OF_TRIG(field, f, rate, at) m.field = at(TRIG_##f(*tr, field));
Motion motionOf(const Trig* tr) {
    Motion m;
    SCENE_MOTION(MOTION_OF_TRIG)
    return m;
}

// The motion at sample time t, one angle at a time.
#define MOTION_AT(field, f, rate, at) m.field = at(f##1(t * (rate)));
Motion motionAt(float t) {
    Motion m;
    SCENE_MOTION(MOTION_AT)
    return m;
}

// The sample with random triple k and fraction pc from the sines and cosines tr of its angles.
Sample sampleOf(float3 k, float pc, const Trig* tr) {
    Sample s;
    s.campos = CAMPOS_AT(SIN_OF(*tr, SIN_CAM), COS_OF(*tr, COS_CAM));
    s.camtarget = CAMTARGET_AT(SIN_OF(*tr, SIN_TARGET_X), SIN_OF(*tr, SIN_TARGET_Y),
                               SIN_OF(*tr, SIN_TARGET_Z));
    s.hxy = spherePoint(COS_OF(*tr, COS_LS_XY), SIN_OF(*tr, SIN_LS_XY), k.xy);
    s.hyz = spherePoint(COS_OF(*tr, COS_LS_YZ), SIN_OF(*tr, SIN_LS_YZ), k.yz);
    s.weight = weightOf(COS_OF(*tr, COS_WEIGHT), pc);
    s.scene = sceneOf(motionOf(tr));
    return s;
}

// The sample at sample time t with random triple k, following the fraction pc of the pixel's
// samples.
Sample sampleAtTime(float t, float3 k, float pc) {
#if VECTOR_TRIG
    Trig tr = anglesOf(t, k, pc);
    trigOf(&tr);
    return sampleOf(k, pc, &tr);
#else
    // One angle at a time, each result used at once, with the angles of anglesOf: the same
    // bits as above, but a GPU holds one angle's reduction and few results at a time instead of
    // all the results.
    Sample s;
    s.weight = weightOf(cos1(WEIGHT_ANGLE(pc)), pc);
    float c;
    float sn = sincos1(lsAngle(k.yz), &c);
    s.hyz = spherePoint(c, sn, k.yz);
    s.scene = sceneOf(motionAt(t));
    sn = sincos1(lsAngle(k.xy), &c);
    s.hxy = spherePoint(c, sn, k.xy);
    s.campos = CAMPOS(t);
    s.camtarget = CAMTARGET(t);
    return s;
#endif
}

// The sample time of the sample with random triple k in the exposure that opens at animation
// time tt.
float sampleTime(float tt, float3 k) {
    return tt + EXPOSURE * k.x;
}

// The samples of animation time tt for the random triples ka and kb (fractions pca and pcb),
// their sines and cosines taken together.
void samplePairAt(float tt, float3 ka, float pca, float3 kb, float pcb, Sample* a, Sample* b) {
    Trig ta = anglesOf(sampleTime(tt, ka), ka, pca);
    Trig tb = anglesOf(sampleTime(tt, kb), kb, pcb);
    trigOfPair(&ta, &tb);
    *a = sampleOf(ka, pca, &ta);
    *b = sampleOf(kb, pcb, &tb);
}

// ---------------------------------------------------------------------------------------------
// Path loop

// How a bounce leaves its path.
#define GOES_ON 0   // the path goes on
#define ENDS_DARK 1 // the path ends adding nothing
#define ENDS_LIT 2  // the path ends adding the light it reached

// One path being followed.
typedef struct {
    Ray r;
    float4 i;    // RGB weight and hue
    bool inside; // inside glass
    int end;     // GOES_ON until the path ends
    float3 add;  // path2: what the path adds to the pixel when it ENDS_LIT
} Path;

Path pathFrom(Ray r, float4 i) {
    Path p;
    p.r = r;
    p.i = i;
    p.inside = false;
    p.end = GOES_ON;
    p.add = (float3)(0.0f);
    return p;
}

// One bounce of path p of sample s with random triple k, unless it has ended: queries the scene
// along the ray and applies the response of what is hit; the light the path reaches is added
// to *lit.
HOT_INLINE void bounce(Path* p, const Sample* s, float3 k, float3* lit) {
    if (p->end != GOES_ON)
        return;
    Hit h = query(p->r, &s->scene);
    // A NaN normal: the ray stays put, so every remaining query would repeat this one and add
    // nothing.
    if (isnan(h.r.x + h.r.y + h.r.z)) {
        p->end = ENDS_DARK;
        return;
    }
    p->r.o = p->r.o + p->r.d * h.r.w + h.r.xyz * E;
    // A path adds light once, as it ends: path adds it to the pixel sum at once, path2 collects
    // it in p->add (0 + x) to add in sample order at the end. The pixel sum is never -0, so
    // adding 0 + x gives the same bits as adding x.
    if (h.m.id == Sky) {
        sky(p->r, p->i, lit, h.m);
        p->end = ENDS_LIT;
    } else if (h.m.id == Light) {
        applyLight(p->i, lit, h.m);
        p->end = ENDS_LIT;
    } else if (h.m.id == Glass || h.m.id == Matte) {
        if (h.m.id == Glass)
            glassResponse(&p->r, &p->inside, h, k, s->hxy, s->hyz, &p->i);
        else
            surfaceResponse(&p->r, h, lightOf(s->scene.m), k, s->hxy, &p->i);
        if (fmax(p->i.x, fmax(p->i.y, p->i.z)) < STOP_WEIGHT)
            p->end = ENDS_DARK;
    } else {
        p->end = ENDS_DARK;
    }
}

// Adds what the ended path p reached to *sum.
void addPath(const Path* p, float3* sum) {
    if (p->end == ENDS_LIT)
        *sum = *sum + p->add;
}

// Follows one path from ray r through the sample s with random triple k and weight i, adding
// the light it reaches to *sum.
void path(Ray r, const Sample* s, float3 k, float4 i, float3* sum) {
    Path a = pathFrom(r, i);
    // The light goes straight into *sum: one sum carried through the bounces instead of two
    // (on AMD GPUs about a tenth fewer registers).
    for (int n = 0; n < MAXBOUNCES && a.end == GOES_ON; n++)
        bounce(&a, s, k, sum);
}

// path for two samples, a then b, their bounces interleaved so that the processor can overlap
// their long chains of square roots and divisions. The additions are made at the end in the
// order a, b, as path would make them.
void path2(Ray ra, const Sample* sa, float3 ka, Ray rb, const Sample* sb, float3 kb, float3* sum) {
    Path a = pathFrom(ra, sa->weight);
    Path b = pathFrom(rb, sb->weight);
    for (int n = 0; n < MAXBOUNCES && (a.end == GOES_ON || b.end == GOES_ON); n++) {
        bounce(&a, sa, ka, &a.add);
        bounce(&b, sb, kb, &b.add);
    }
    addPath(&a, sum);
    addPath(&b, sum);
}

// The paths of samples a then b: side by side with PATHS 2, else one after the other; the
// additions are made in the order a, b either way.
void pathPair(Ray ra, const Sample* sa, float3 ka, Ray rb, const Sample* sb, float3 kb,
              float3* sum) {
#if PATHS == 2
    path2(ra, sa, ka, rb, sb, kb, sum);
#else
    path(ra, sa, ka, sa->weight, sum);
    path(rb, sb, kb, sb->weight, sum);
#endif
}

// ---------------------------------------------------------------------------------------------
// Camera

// Three-vectors of four samples, one sample per lane.
typedef struct {
    float4 x, y, z;
} Vec3x4;

Vec3x4 lanes3(float3 a, float3 b, float3 c, float3 d) {
    return (Vec3x4){(float4)(a.x, b.x, c.x, d.x), (float4)(a.y, b.y, c.y, d.y),
                    (float4)(a.z, b.z, c.z, d.z)};
}

// normalize3 in every lane.
Vec3x4 normalize3x4(Vec3x4 v) {
    float4 len = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return (Vec3x4){v.x / len, v.y / len, v.z / len};
}

// cross3 in every lane.
Vec3x4 cross3x4(Vec3x4 a, Vec3x4 b) {
    return (Vec3x4){a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The ray of lane l of the origins o and directions d.
#define RAY_OF_LANE(o, d, l, pc)                                                                   \
    ((Ray){(float3)((o).x.l, (o).y.l, (o).z.l), (float3)((d).x.l, (d).y.l, (d).z.l), (pc)})

// Camera rays through image-plane point uv for the samples s[0..3] with random triples k[0..3]
// and fractions pc[0..3], one sample per lane: from the camera position moved across the lens
// by APERTURE along lS about the view direction, towards the target, jittered by k.xy times ps
// on the image plane at distance 1. The same operations in the same order as one sample at a
// time would take, so the same bits, with a quarter of the instructions and one chain of square
// roots and divisions instead of four.
void cameraRays4(float2 uv, float ps, const Sample* s, const float3* k, const float* pc, Ray* r) {
    Vec3x4 o = lanes3(s[0].campos, s[1].campos, s[2].campos, s[3].campos);
    Vec3x4 target = lanes3(s[0].camtarget, s[1].camtarget, s[2].camtarget, s[3].camtarget);
    Vec3x4 h = lanes3(s[0].hxy, s[1].hxy, s[2].hxy, s[3].hxy);
    // The lens offset: lsAbout(normalize3(target - o), h).
    Vec3x4 n = normalize3x4((Vec3x4){target.x - o.x, target.y - o.y, target.z - o.z});
    Vec3x4 l = normalize3x4((Vec3x4){h.x + n.x, h.y + n.y, h.z + n.z});
    int4 noPoint = isnan(h.x + h.y + h.z);
    o.x = o.x + select(l.x, n.x, noPoint) * APERTURE;
    o.y = o.y + select(l.y, n.y, noPoint) * APERTURE;
    o.z = o.z + select(l.z, n.z, noPoint) * APERTURE;
    Vec3x4 d = normalize3x4((Vec3x4){target.x - o.x, target.y - o.y, target.z - o.z});
    // Right and up on the image plane.
    Vec3x4 up = lanes3(CAM_UP, CAM_UP, CAM_UP, CAM_UP);
    Vec3x4 u = normalize3x4(cross3x4(d, up));
    Vec3x4 v = normalize3x4(cross3x4(u, d));
    float4 ax = uv.x + (float4)(k[0].x, k[1].x, k[2].x, k[3].x) * ps;
    float4 ay = uv.y + (float4)(k[0].y, k[1].y, k[2].y, k[3].y) * ps;
    d = normalize3x4(
        (Vec3x4){ax * u.x + ay * v.x + d.x, ax * u.y + ay * v.y + d.y, ax * u.z + ay * v.z + d.z});
    r[0] = RAY_OF_LANE(o, d, s0, pc[0]);
    r[1] = RAY_OF_LANE(o, d, s1, pc[1]);
    r[2] = RAY_OF_LANE(o, d, s2, pc[2]);
    r[3] = RAY_OF_LANE(o, d, s3, pc[3]);
}

// Camera ray through image-plane point uv of sample s with random triple k and fraction pc:
// cameraRays4 for one sample.
Ray cameraRay(float2 uv, float ps, const Sample* s, float3 k, float pc) {
    Ray r;
    r.p = pc;
    r.o = s->campos;
    float3 target = s->camtarget;
    r.o = r.o + lsAbout(normalize3(target - r.o), s->hxy) * APERTURE;
    r.d = normalize3(target - r.o);
    float3 u = normalize3(cross3(r.d, CAM_UP));
    float3 v = normalize3(cross3(u, r.d));
    float2 a = uv + k.xy * ps;
    r.d = normalize3(a.x * u + a.y * v + r.d);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Pixel

// The random triples and fractions of the next n samples into ks and pcs; advances the running
// triple *k and fraction *pc past them.
void takeSamples(int n, float share, float3* k, float* pc, float3* ks, float* pcs) {
    for (int i = 0; i < n; i++) {
        ks[i] = *k;
        pcs[i] = *pc;
        *k = ra(*k);
        *pc = *pc + share;
    }
}

// Sum of `rays` path samples for image-plane point uv, jitter width ps, animation time tt.
float3 trace(float2 uv, float ps, float tt, int rays) {
    tt = fmodT(tt, 64.0f);
    float3 sum = (float3)(0.0f);
    float3 k = ra((float3)(uv.x + tt, uv.y + tt, tt));
    float percentage = 0.0f;
    if (rays <= 0)
        return sum;
    float share = 1.0f / (float)rays;
    int j = 0;
#if SAMPLE_BATCH >= 2
    float3 ks[SAMPLE_BATCH];
    float pcs[SAMPLE_BATCH];
    Sample s[SAMPLE_BATCH];
#if SAMPLE_BATCH == 4
    // Four samples at a time when there are enough: their camera rays are made side by side.
    for (; j + 3 < rays; j += 4) {
        takeSamples(4, share, &k, &percentage, ks, pcs);
        Ray rs[4];
        samplePairAt(tt, ks[0], pcs[0], ks[1], pcs[1], &s[0], &s[1]);
        samplePairAt(tt, ks[2], pcs[2], ks[3], pcs[3], &s[2], &s[3]);
        cameraRays4(uv, ps, s, ks, pcs, rs);
        pathPair(rs[0], &s[0], ks[0], rs[1], &s[1], ks[1], &sum);
        pathPair(rs[2], &s[2], ks[2], rs[3], &s[3], ks[3], &sum);
    }
#endif
    // Pairs: their set-up shares the sine and cosine calls and their camera rays, long chains
    // of square roots and divisions independent of each other, overlap.
    for (; j + 1 < rays; j += 2) {
        takeSamples(2, share, &k, &percentage, ks, pcs);
        samplePairAt(tt, ks[0], pcs[0], ks[1], pcs[1], &s[0], &s[1]);
        Ray rayA = cameraRay(uv, ps, &s[0], ks[0], pcs[0]);
        Ray rayB = cameraRay(uv, ps, &s[1], ks[1], pcs[1]);
        pathPair(rayA, &s[0], ks[0], rayB, &s[1], ks[1], &sum);
    }
#endif
    // One at a time: every sample with SAMPLE_BATCH 1, else the one left over.
    for (; j < rays; j++) {
        Sample one = sampleAtTime(sampleTime(tt, k), k, percentage);
        path(cameraRay(uv, ps, &one, k, percentage), &one, k, one.weight, &sum);
        k = ra(k);
        percentage = percentage + share;
    }
    return sum;
}

// Image-plane coordinate of the corner of texel g in a W x H image (row 0 at the top).
float2 uvOf(uint2 g, float W, float H) {
    uint2 g2 = g * 2u;
    return (float2)(((float)g2.x - W) / H, ((float)g2.y - H) / -H);
}

// Animation time for host time t.
float animTime(float t) {
    return mod(t * ANIM_RATE, ANIM_PERIOD);
}

// ---------------------------------------------------------------------------------------------
// Packets (PACKET_WIDTH 8 or 16)
//
// One work-item of each group traces the whole group, PACKET_WIDTH texels side by side in the
// lanes of vectors, while the others return: for CPU devices that run a group's work-items one
// after another on one core. Every lane follows its texel's samples and paths with the
// operations of the functions above in the same order, so the bits are the same; lanes whose
// paths have ended, or that hit another kind of material, are masked.

#if PACKET_WIDTH
#define VEC_(T, n) T##n
#define VEC(T, n) VEC_(T, n)
typedef VEC(float, PACKET_WIDTH) floatP;
typedef VEC(int, PACKET_WIDTH) intP;
typedef VEC(uint, PACKET_WIDTH) uintP;
#define convert_floatP VEC(convert_float, PACKET_WIDTH)
#define vstoreP VEC(vstore, PACKET_WIDTH)
#if PACKET_WIDTH == 8
#define LANE_INDEX ((intP)(0, 1, 2, 3, 4, 5, 6, 7))
#else
#define LANE_INDEX ((intP)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15))
#endif

// Masks and rounding in one instruction where the compiler offers it: any through an OR
// reduction (its top bit is set where some lane's is, as any() tests), floor and trunc
// elementwise; elsewhere the built-ins, with the same results.
#if defined(__has_builtin)
#if __has_builtin(__builtin_reduce_or)
#define anyP(mask) (__builtin_reduce_or(mask) < 0)
#endif
#if __has_builtin(__builtin_elementwise_floor) && __has_builtin(__builtin_elementwise_trunc)
#define floorP(x) __builtin_elementwise_floor(x)
#define truncP(x) __builtin_elementwise_trunc(x)
#endif
#endif
#ifndef anyP
#define anyP(mask) any(mask)
#endif
#ifndef floorP
#define floorP(x) floor(x)
#define truncP(x) trunc(x)
#endif

// A 3-vector per lane; a lane mask is -1 where it holds, 0 elsewhere.
typedef struct {
    floatP x, y, z;
} V3;

V3 v3of(float3 a) {
    return (V3){(floatP)(a.x), (floatP)(a.y), (floatP)(a.z)};
}
V3 addV(V3 a, V3 b) {
    return (V3){a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 subV(V3 a, V3 b) {
    return (V3){a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 mulV(V3 a, V3 b) {
    return (V3){a.x * b.x, a.y * b.y, a.z * b.z};
}
V3 scaleV(V3 a, floatP s) {
    return (V3){a.x * s, a.y * s, a.z * s};
}
floatP dotV(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 crossV(V3 a, V3 b) {
    return (V3){a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 normalizeV(V3 v) {
    floatP len = sqrt(dotV(v, v));
    return (V3){v.x / len, v.y / len, v.z / len};
}
V3 mixV(V3 a, V3 b, floatP s) {
    return addV(a, scaleV(subV(b, a), s));
}
V3 reflectV(V3 i, V3 n) {
    return subV(i, scaleV(n, 2.0f * dotV(n, i)));
}
// b where the mask holds, else a.
V3 pickV(V3 a, V3 b, intP mask) {
    return (V3){select(a.x, b.x, mask), select(a.y, b.y, mask), select(a.z, b.z, mask)};
}
floatP fractP(floatP x) {
    floatP f = x - floorP(x);
    return select(f, (floatP)(0x1.fffffep-1f), f >= 1.0f);
}
V3 fractV(V3 x) {
    return (V3){fractP(x.x), fractP(x.y), fractP(x.z)};
}
floatP modP(floatP a, float b) {
    return a - b * floorP(a / b);
}
floatP fmodTP(floatP x, float y) {
    return x - y * truncP(x / y);
}
floatP stepP(floatP edge, floatP x) {
    return select((floatP)(1.0f), (floatP)(0.0f), x < edge);
}
floatP signP(floatP x) {
    return select(select(select((floatP)(0.0f), x, x == 0.0f), (floatP)(-1.0f), x < 0.0f),
                  (floatP)(1.0f), x > 0.0f);
}
V3 lsAboutV(V3 n, V3 h) {
    return pickV(normalizeV(addV(h, n)), n, isnan(h.x + h.y + h.z));
}
V3 raV(V3 p) {
    p = fractV((V3){p.x * RA_SCALE.x, p.y * RA_SCALE.y, p.z * RA_SCALE.z});
    floatP d = dotV(p, (V3){p.y + RA_SHIFT, p.x + RA_SHIFT, p.z + RA_SHIFT});
    p = (V3){p.x + d, p.y + d, p.z + d};
    return fractV((V3){(p.x + p.y) * p.z, (p.x + p.x) * p.y, (p.y + p.x) * p.x});
}

// The kernel's sine, cosine and gamma power at the packet's width (named in full: an
// implementation may define the built-ins' names as macros, which VEC would expand).
#if PACKET_WIDTH == 8
#define sinP sin8
#define cosP cos8
#define sincosP sincos8
#define gammaP gamma8
#else
#define sinP sin16
#define cosP cos16
#define sincosP sincos16
#define gammaP gamma16
#endif

typedef struct {
    V3 o, d;
} RayP;

typedef struct {
    intP id;
    V3 c;
    floatP scale, roughness;
} MatP;

typedef struct {
    V3 n;     // normal
    floatP w; // distance
    MatP m;
} HitP;

// The running hit takes the normal n, distance w and material m in the masked lanes.
void takeHit(HitP* h, intP mask, V3 n, floatP w, Mat m) {
    h->n = pickV(h->n, n, mask);
    h->w = select(h->w, w, mask);
    h->m.id = select(h->m.id, (intP)((int)m.id), mask);
    h->m.c = pickV(h->m.c, v3of(m.c), mask);
    h->m.scale = select(h->m.scale, (floatP)(m.scale), mask);
    h->m.roughness = select(h->m.roughness, (floatP)(m.roughness), mask);
}

// The motion of every lane: what Motion holds.
#define MOTION_FIELD_P(field, f, rate, at) floatP field;
typedef struct {
    SCENE_MOTION(MOTION_FIELD_P)
} MotionP;

// The sample of every lane: what sampleOf gives.
typedef struct {
    V3 campos, camtarget, hxy, hyz;
    float4 weight; // the same in every lane: it follows the fraction of samples alone
    MotionP m;
} SampleP;

#define MOTION_P(field, f, rate, at) s.m.field = at(f##P(t * (rate)));

SampleP sampleP(float tt, V3 k, float pc) {
    floatP t = tt + EXPOSURE * k.x;
    floatP cosC, cxy, cyz;
    floatP sinC = sincosP(t * CAM_RATE, &cosC);
    floatP sxy = sincosP(LS_TURN * k.x, &cxy);
    floatP syz = sincosP(LS_TURN * k.y, &cyz);
    SampleP s;
    s.campos = (V3){CAM_X_AT(sinC), (floatP)(CAM_HEIGHT), CAM_Z_AT(cosC)};
    s.camtarget = (V3){TARGET_X_AT(sinP(t * TARGET_X_RATE)), TARGET_Y_AT(sinP(t * TARGET_Y_RATE)),
                       TARGET_Z_AT(sinP(t * TARGET_Z_RATE))};
    floatP v = 2.0f * k.y - 1.0f;
    floatP w = sqrt(1.0f - v * v);
    s.hxy = (V3){cxy * w, sxy * w, v};
    v = 2.0f * k.z - 1.0f;
    w = sqrt(1.0f - v * v);
    s.hyz = (V3){cyz * w, syz * w, v};
    s.weight = weightOf(cos1(WEIGHT_ANGLE(pc)), pc);
    SCENE_MOTION(MOTION_P)
    return s;
}

// cameraRay in every lane.
RayP cameraRayP(floatP ux, floatP uy, float ps, const SampleP* s, V3 k) {
    V3 o = s->campos;
    V3 target = s->camtarget;
    o = addV(o, scaleV(lsAboutV(normalizeV(subV(target, o)), s->hxy), (floatP)(APERTURE)));
    V3 d = normalizeV(subV(target, o));
    V3 u = normalizeV(crossV(d, v3of(CAM_UP)));
    V3 v = normalizeV(crossV(u, d));
    floatP ax = ux + k.x * ps;
    floatP ay = uy + k.y * ps;
    d = normalizeV(addV(addV(scaleV(u, ax), scaleV(v, ay)), d));
    return (RayP){o, d};
}

// The sphere a lane hits nearest so far: its centre-relative ray origin oc and the divisor f
// of its normal (r.d * distance + oc) / f, in the lanes where hit holds.
typedef struct {
    V3 oc;
    floatP f;
    intP hit;
} SphereHitP;

// acceptSphere in every lane, for the sphere of radius R whose roots SPHERE_ROOTS gave. The
// normal, three divisions, is worked out once for the nearest sphere (sphereNormalP) rather
// than for every sphere hit on the way: the same operations on the same values.
intP acceptSphereP(V3 oc, floatP R, floatP q, floatP h1, floatP h2, HitP* h, SphereHitP* near,
                   Mat m) {
    floatP d = select(h1, h2, h1 < 0.0f);
    intP ok = ~(q < 0.0f) & ~((d > h->w) | (d < 0.0f));
    near->oc = pickV(near->oc, oc, ok);
    near->f = select(near->f, R * signP(h1), ok);
    near->hit |= ok;
    takeHit(h, ok, h->n, d, m);
    return ok;
}

// The normal of the nearest sphere, in the lanes whose nearest hit is a sphere.
void sphereNormalP(RayP r, const SphereHitP* near, HitP* h) {
    V3 oc = near->oc;
    floatP d = h->w;
    V3 n = {(r.d.x * d + oc.x) / near->f, (r.d.y * d + oc.y) / near->f,
            (r.d.z * d + oc.z) / near->f};
    h->n = pickV(h->n, n, near->hit);
}

// iG in every lane; the lanes where the ground is nearer are returned.
HOT_INLINE intP iGP(RayP r, HitP* h, Mat m) {
    floatP d = -r.o.y / r.d.y;
    intP accepted = (0.0f < d) & (d < h->w);
    takeHit(h, accepted, v3of(EMPTY_HIT.xyz), d, m);
    return accepted;
}

// iC in every lane.
HOT_INLINE intP iCP(RayP r, Box b, HitP* h, Mat m) {
    V3 A = {(b.a.x - r.o.x) / r.d.x, (b.a.y - r.o.y) / r.d.y, (b.a.z - r.o.z) / r.d.z};
    V3 B = {(b.b.x - r.o.x) / r.d.x, (b.b.y - r.o.y) / r.d.y, (b.b.z - r.o.z) / r.d.z};
    V3 nr = {fmin(A.x, B.x), fmin(A.y, B.y), fmin(A.z, B.z)};
    V3 fr = {fmax(A.x, B.x), fmax(A.y, B.y), fmax(A.z, B.z)};
    floatP exitD = fmin(fr.x, fmin(fr.y, fr.z));
    floatP entryD = fmax(nr.x, fmax(nr.y, nr.z));
    floatP chosen = select(entryD, exitD, entryD < 0.0f);
    intP accepted = ~isnan(nr.x) & ~((entryD >= exitD) | (chosen > h->w) | (chosen < 0.0f));
    if (anyP(accepted)) {
        V3 N = {stepP(E, fabs(A.x - chosen)) - stepP(E, fabs(B.x - chosen)),
                stepP(E, fabs(A.y - chosen)) - stepP(E, fabs(B.y - chosen)),
                stepP(E, fabs(A.z - chosen)) - stepP(E, fabs(B.z - chosen))};
        takeHit(h, accepted, scaleV(normalizeV(N), signP(entryD)), chosen, m);
    }
    return accepted;
}

// query in every lane: the rows of SCENE, each marking the lanes where it is nearer with its
// rank.
#define QUERY_PLANE_P(name, mat, rank) nearest = select(nearest, (intP)(rank), iGP(r, &h, mat));
#define QUERY_BOX_P(name, box, mat, rank)                                                          \
    nearest = select(nearest, (intP)(rank), iCP(r, box, &h, mat));
#define QUERY_SPHERE_P(name, c, R, mat, rank)                                                      \
    {                                                                                              \
        SPHERE_ROOTS(floatP, r, CX(c), CY(c), CZ(c), R);                                           \
        intP accepted = acceptSphereP((V3){ox, oy, oz}, (floatP)(R), q, h1, h2, &h, &near, mat);   \
        nearest = select(nearest, (intP)(rank), accepted);                                         \
    }

HOT_INLINE HitP queryP(RayP r, const SampleP* s) {
    HitP h;
    float4 e = EMPTY_HIT;
    h.n = v3of(e.xyz);
    h.w = (floatP)(e.w);
    h.m.id = (intP)((int)Null);
    takeHit(&h, (intP)(-1), h.n, h.w, EMPTY_MAT);
    intP nearest = (intP)(0);
    SphereHitP near = {v3of((float3)(0.0f)), (floatP)(1.0f), (intP)(0)};
    SCENE(QUERY_PLANE_P, QUERY_BOX_P, QUERY_SPHERE_P, s->m)
    sphereNormalP(r, &near, &h);

    // check, where the nearest rank is at most CHECKED.
    V3 p = addV(r.o, scaleV(r.d, h.w));
    intP checked = nearest <= CHECKED;
    if (anyP(checked)) {
        h.m.c = pickV(h.m.c, scaleV(h.m.c, CHECKER_AT(floorP, modP, fmodTP, p.x, p.z)), checked);
    }
    // paint, where the nearest rank is at most PAINTED.
    p = addV(r.o, scaleV(r.d, h.w));
    intP painted = (nearest <= PAINTED) & (p.y > E);
    intP panel = painted & (fabs(p.z - PANEL_MID_Z) < PANEL_BAND);
    if (anyP(panel)) {
        V3 c = {PANEL_RED_AT(p.y), PANEL_GREEN_AT(p.x), (floatP)(1.0f)};
        floatP dx = DISC_DX_AT(fmodTP, p.x);
        floatP dy = DISC_DY_AT(fmodTP, p.y);
        h.m.c = pickV(h.m.c, c, panel);
        h.m.roughness = select(h.m.roughness, DISC_ROUGHNESS_AT(stepP, dx, dy), panel);
    }
    intP cells = painted & ~panel;
    if (anyP(cells))
        h.m.roughness =
            select(h.m.roughness, raV((V3){floorP(p.x), floorP(p.y), floorP(p.z)}).x, cells);
    return h;
}

// One path per lane.
typedef struct {
    RayP r;
    V3 i;        // RGB weight
    intP inside; // inside glass
    intP end;    // GOES_ON until the path ends
} PathP;

// glassResponse in every lane; hue is the weight's hue, the same in every lane.
HOT_INLINE void glassP(PathP* p, const HitP* h, V3 k, const SampleP* s, float hue) {
    V3 d = normalizeV(p->r.d);
    V3 n = normalizeV(h->n);
    floatP f = 1.0f - fmax(0.0f, -dotV(d, n));
    f = f * f;
    V3 nr = normalizeV(mixV(n, lsAboutV(n, pickV(s->hyz, s->hxy, p->inside)), h->m.roughness));
    intP refracts = k.x >= f;
    // Refraction.
    V3 o = subV(p->r.o, scaleV(nr, (floatP)(GLASS_EXIT)));
    floatP ior = GLASS_IOR - (hue - 0.5f) * h->m.scale;
    ior = select(1.0f / ior, ior, p->inside);
    V3 ri = normalizeV(d);
    V3 rn = normalizeV(nr);
    floatP ni = dotV(rn, ri);
    floatP kk = 1.0f - ior * ior * (1.0f - ni * ni);
    V3 rd = subV(scaleV(ri, ior), scaleV(rn, ior * ni + sqrt(kk)));
    rd = pickV(rd, v3of((float3)(0.0f)), kk < 0.0f);
    V3 c = h->m.c;
    V3 absorbed = {fmax(0.0f, c.x - c.x * h->w * (1.0f - c.x)),
                   fmax(0.0f, c.y - c.y * h->w * (1.0f - c.y)),
                   fmax(0.0f, c.z - c.z * h->w * (1.0f - c.z))};
    p->i = pickV(p->i, mulV(p->i, absorbed), refracts & p->inside);
    p->inside = select(p->inside, ~p->inside, refracts);
    p->r.o = pickV(p->r.o, o, refracts);
    p->r.d = pickV(reflectV(d, nr), rd, refracts);
}

// surfaceResponse in every lane; pc is the fraction of the sample, the same in every lane.
void surfaceP(PathP* p, const HitP* h, V3 k, const SampleP* s, float pc) {
    V3 n = h->n;
    V3 aim = {CX(LIGHT_CENTRE(s->m)) + (2.0f * k.x - 1.0f) * LIGHT_RADIUS,
              CY(LIGHT_CENTRE(s->m)) + (2.0f * k.y - 1.0f) * LIGHT_RADIUS,
              CZ(LIGHT_CENTRE(s->m)) + (2.0f * k.z - 1.0f) * LIGHT_RADIUS};
    V3 y = normalizeV(subV(aim, p->r.o));
    floatP e = dotV(n, y);
    intP aims = (k.z > 0.5f - pc * 0.5f) & (e > k.x);
    V3 ref = reflectV(p->r.d, n);
    V3 mte = lsAboutV(n, s->hxy);
    floatP fresnel = 1.0f - fmax(0.0f, -dotV(p->r.d, n));
    fresnel = stepP(k.y, fresnel * fresnel * h->m.scale);
    V3 d = mixV(mixV(ref, mte, h->m.roughness), ref, fresnel);
    V3 scattered = mulV(scaleV(p->i, fmax(fresnel, dotV(d, n) * 0.5f + 0.5f)), h->m.c);
    V3 aimed = scaleV(scaleV(mulV(p->i, h->m.c), e), k.x);
    p->i = pickV(scattered, aimed, aims);
    p->r.d = pickV(d, y, aims);
}

// bounce in every lane whose path goes on; the light a lane's path reaches goes straight into
// its pixel sum *sum (a lane's path adds once, as it ends: the same sum as adding 0 + x after
// the bounces, as the sum is never -0), so no second sum is carried through the bounces.
HOT_INLINE void bounceP(PathP* p, const SampleP* s, V3 k, float pc, V3* sum) {
    intP on = p->end == GOES_ON;
    HitP h = queryP(p->r, s);
    intP bad = on & isnan(h.n.x + h.n.y + h.n.z);
    p->end = select(p->end, (intP)(ENDS_DARK), bad);
    on = on & ~bad;
    p->r.o = pickV(p->r.o, addV(addV(p->r.o, scaleV(p->r.d, h.w)), scaleV(h.n, (floatP)(E))), on);
    intP sky = on & (h.m.id == (int)Sky);
    intP light = on & (h.m.id == (int)Light);
    intP glass = on & (h.m.id == (int)Glass);
    intP matte = on & (h.m.id == (int)Matte);
    if (anyP(sky)) {
        V3 seen = scaleV(mulV(mixV(v3of(SKY_LEVEL), v3of(SKY_UP), p->r.d.y), p->i), h.m.scale);
        *sum = pickV(*sum, addV(*sum, seen), sky);
    }
    if (anyP(light))
        *sum = pickV(*sum, addV(*sum, mulV(scaleV(h.m.c, h.m.scale), p->i)), light);
    p->end = select(p->end, (intP)(ENDS_LIT), sky | light);
    if (anyP(glass)) {
        PathP q = *p;
        glassP(&q, &h, k, s, pc);
        p->r = (RayP){pickV(p->r.o, q.r.o, glass), pickV(p->r.d, q.r.d, glass)};
        p->i = pickV(p->i, q.i, glass);
        p->inside = select(p->inside, q.inside, glass);
    }
    if (anyP(matte)) {
        PathP q = *p;
        surfaceP(&q, &h, k, s, pc);
        p->r.d = pickV(p->r.d, q.r.d, matte);
        p->i = pickV(p->i, q.i, matte);
    }
    intP dim = (glass | matte) & (fmax(p->i.x, fmax(p->i.y, p->i.z)) < STOP_WEIGHT);
    intP other = on & ~(sky | light | glass | matte);
    p->end = select(p->end, (intP)(ENDS_DARK), dim | other);
}

// trace in every lane, for the image-plane points (ux, uy).
V3 traceP(floatP ux, floatP uy, float ps, float tt, int rays) {
    tt = fmodT(tt, 64.0f);
    V3 sum = v3of((float3)(0.0f));
    V3 k = raV((V3){ux + tt, uy + tt, (floatP)(tt)});
    float pc = 0.0f;
    if (rays <= 0)
        return sum;
    float share = 1.0f / (float)rays;
    for (int j = 0; j < rays; j++) {
        SampleP s = sampleP(tt, k, pc);
        PathP p;
        p.r = cameraRayP(ux, uy, ps, &s, k);
        p.i = v3of(s.weight.xyz);
        p.inside = (intP)(0);
        p.end = (intP)(GOES_ON);
        for (int n = 0; n < MAXBOUNCES && anyP(p.end == GOES_ON); n++)
            bounceP(&p, &s, k, pc, &sum);
        k = raV(k);
        pc = pc + share;
    }
    return sum;
}

// The whole work-group of the calling work-item, PACKET_WIDTH texels at a time.
void traceGroup(write_only image2d_t image, float time, int n) {
    float W = (float)get_image_width(image);
    float H = (float)get_image_height(image);
    int lw = (int)get_local_size(0);
    int count = lw * (int)get_local_size(1);
    int x0 = (int)get_global_id(0);
    int y0 = (int)get_global_id(1);
    float tt = animTime(time);
    for (int first = 0; first < count; first += PACKET_WIDTH) {
        // Lanes past the group's end repeat its last texel and are not written.
        intP texel = min((intP)(first) + LANE_INDEX, (intP)(count - 1));
        intP gx = (intP)(x0) + texel % lw;
        intP gy = (intP)(y0) + texel / lw;
        floatP ux = (convert_floatP(VEC(as_uint, PACKET_WIDTH)(gx) * 2u) - W) / H;
        floatP uy = (convert_floatP(VEC(as_uint, PACKET_WIDTH)(gy) * 2u) - H) / -H;
        V3 sum = traceP(ux, uy, 4.0f / W, tt, n);
        float r[PACKET_WIDTH], gr[PACKET_WIDTH], b[PACKET_WIDTH];
        vstoreP(gammaP(sum.x / (float)n), 0, r);
        vstoreP(gammaP(sum.y / (float)n), 0, gr);
        vstoreP(gammaP(sum.z / (float)n), 0, b);
        int xs[PACKET_WIDTH], ys[PACKET_WIDTH];
        VEC(vstore, PACKET_WIDTH)(gx, 0, xs);
        VEC(vstore, PACKET_WIDTH)(gy, 0, ys);
        for (int i = 0; i < PACKET_WIDTH && first + i < count; i++)
            write_imagef(image, (int2)(xs[i], ys[i]), (float4)(r[i], gr[i], b[i], 1.0f));
    }
}
#endif

__kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {
#if PACKET_WIDTH
    if (get_local_id(0) == 0 && get_local_id(1) == 0)
        traceGroup(o, t[0], rays[0]);
    return;
#endif
    uint2 g = (uint2)((uint)get_global_id(0), (uint)get_global_id(1));
    float W = (float)get_image_width(o);
    float H = (float)get_image_height(o);
    int n = rays[0];
    float3 sum = trace(uvOf(g, W, H), 4.0f / W, animTime(t[0]), n);
    float3 res = sum / (float)n;
    write_imagef(o, (int2)((int)g.x, (int)g.y), (float4)(gamma3(res), 1.0f));
}
