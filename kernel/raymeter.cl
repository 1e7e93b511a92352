// raymeter path-tracing kernel (OpenCL C 1.2).
//
// One work-item per texel: an animated procedural scene (ground, a glass panel, four glass
// spheres, a moving light sphere and a sky sphere) is path traced with `rays` samples per pixel
// and the gamma-encoded average is written to the output image.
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

// Marks the large functions of the bounce loop that the CPU compiler would otherwise keep out of
// line; inlining them keeps the hit and the ray in registers.
#ifdef __clang__
#define HOT_INLINE __attribute__((always_inline))
#else
#define HOT_INLINE
#endif

// Camera position and the point it looks at (also the point in focus), at sample time t; the
// _AT forms take the sines and cosines they need.
#define CAMPOS_AT(sinT, cosT) ((float3)((sinT)*20.0f, 20.0f, (cosT)*20.0f))
#define CAMPOS(t) CAMPOS_AT(sin(t), cos(t))
#define CAMTARGET_AT(sinA, sinB, sinC) ((float3)((sinA)*10.0f, (sinB)*10.0f + 10.1f, (sinC)*10.0f))
#define CAMTARGET(t) CAMTARGET_AT(sin((t)*0.8458611f), sin((t)*0.915615f), sin((t)*0.7156156f))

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
float length2(float2 v) {
    return sqrt(v.x * v.x + v.y * v.y);
}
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

// Sine and cosine of every component, exactly as the scalar built-ins give them. The vector
// built-ins compute the same per component and cost about as much as one scalar call; they are
// used where that agreement has been checked bit for bit (|x| <= 256, which holds for every
// angle the kernel takes at any sensible time), the scalar ones elsewhere.
float8 sinEach(float8 x) {
    if (all(fabs(x) <= 256.0f))
        return sin(x);
    return (float8)(sin(x.s0), sin(x.s1), sin(x.s2), sin(x.s3), sin(x.s4), sin(x.s5), sin(x.s6),
                    sin(x.s7));
}
float8 cosEach(float8 x) {
    if (all(fabs(x) <= 256.0f))
        return cos(x);
    return (float8)(cos(x.s0), cos(x.s1), cos(x.s2), cos(x.s3), cos(x.s4), cos(x.s5), cos(x.s6),
                    cos(x.s7));
}

// The same for two such vectors side by side, in one 16-wide call instead of two 8-wide ones.
// The 16-wide built-ins too give the scalar bits for |x| <= 256 and for infinities and NaN
// (checked for every such float on the CPU device).
float16 sinEach16(float16 x) {
    if (all(fabs(x) <= 256.0f))
        return sin(x);
    return (float16)(sinEach(x.lo), sinEach(x.hi));
}
float16 cosEach16(float16 x) {
    if (all(fabs(x) <= 256.0f))
        return cos(x);
    return (float16)(cosEach(x.lo), cosEach(x.hi));
}

// ---------------------------------------------------------------------------------------------
// Sampling helpers

// Stateless hash of a 3-vector to three numbers in [0, 1).
float3 ra(float3 p) {
    p = fract3(p * (float3)(443.897f, 441.423f, 437.195f));
    p = p + dot3(p, p.yxz + 19.19f);
    return fract3((p.xxy + p.yxx) * p.zyx);
}

// Angle of the sphere point that lS draws from the pair r.
float lsAngle(float2 r) {
    return 6.283185f * r.x;
}

// The point on the unit sphere that lS draws from the pair r, given cos and sin of its angle.
float3 spherePoint(float cosU, float sinU, float2 r) {
    float v = 2.0f * r.y - 1.0f;
    float s = sqrt(1.0f - v * v);
    return (float3)(cosU * s, sinU * s, v);
}

// lS for the sphere point h.
float3 lsAbout(float3 n, float3 h) {
    if (isnan(h.x + h.y + h.z))
        return n;
    return normalize3(h + n);
}

// Cosine-weighted random direction about the unit vector n, from r in [0, 1)^2.
float3 lS(float3 n, float2 r) {
    float u = lsAngle(r);
    return lsAbout(n, spherePoint(cos(u), sin(u), r));
}

// The light sphere from sin(t * 1.3) and cos(t * 2.6).
float4 roiAt(float sinA, float cosB) {
    return (float4)(-sinA * 80.0f, 160.0f, -cosB * 80.0f, 10.0f);
}

// The moving light sphere at sample time t: centre xyz, radius w.
float4 ROI(float t) {
    return roiAt(sin(t * 1.3f), cos(t * 2.6f));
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

// Second half of the sphere test, from the quadratic's discriminant q and roots h1 <= h2 for a
// sphere of radius R and the ray origin relative to its centre oc.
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

// Sphere s (centre xyz, radius w); the roots are those of t^2 + b t + c = 0 for a unit r.d.
bool iB(Ray r, float4 s, Hit* h, Mat m) {
    float3 oc = r.o - s.xyz;
    float b = dot3(r.d, oc) * 2.0f;
    float c = dot3(oc, oc) - s.w * s.w;
    float q = b * b - 4.0f * c;
    float z = sqrt(q);
    return acceptSphere(r, oc, s.w, q, (-z - b) / 2.0f, (z - b) / 2.0f, h, m);
}

// Checkerboard with cells of side 1/s: blackens the running hit where both cell numbers have
// the same parity.
void check(Ray r, Hit* h, float s) {
    float3 p = r.o + r.d * h->r.w;
    float i = mod(floor(p.x * s), 2.0f);
    float j = mod(floor(p.z * s), 2.0f);
    h->m.c = h->m.c * fmodT(i + j, 2.0f);
}

// Panel pattern and frosted cells, applied to the running hit h at point p.
void paint(float3 p, Hit* h) {
    if (fabs(p.z + 2.5f) < 0.5f && p.y > E) {
        // Glass panel: colour ramps, smooth discs on a grid of 4.
        h->m.c = (float3)(p.y / 20.0f, (p.x - 2.0f) / 12.0f, 1.0f);
        float2 cell = (float2)(fmodT(p.x + 2.0f, 4.0f) - 2.0f, fmodT(p.y, 4.0f) - 2.0f);
        h->m.roughness = step1(1.5f, length2(cell)) * 0.3f;
    } else if (p.y > E) {
        // One roughness per unit cube of space.
        h->m.roughness = ra(floor(p)).x;
    }
}

// Centre and radius of the bouncing sphere from sin(t * 2).
float4 bouncerAt(float sinT2) {
    return (float4)(-5.0f, 5.0f + fabs(sinT2) * 15.0f, -10.0f, 5.0f);
}

// The scene's spheres at one sample time, in query order (frosted, clear, light, bouncing, sky)
// in lanes 0 to 4 of each vector, so that one query tests them side by side.
typedef struct {
    float8 x, y, z, r; // centres and radii
    float4 roi;        // the light sphere, also the target of matte surfaces
} Scene;

// The spheres given the light sphere and the bouncing sphere of the sample time.
Scene sceneOf(float4 roi, float4 b) {
    Scene s;
    s.roi = roi;
    s.x = (float8)(8.0f, -10.0f, s.roi.x, b.x, 0.0f, 0.0f, 0.0f, 0.0f);
    s.y = (float8)(6.0f, 8.1f, s.roi.y, b.y, 0.0f, 0.0f, 0.0f, 0.0f);
    s.z = (float8)(8.0f, 4.0f, s.roi.z, b.z, 0.0f, 0.0f, 0.0f, 0.0f);
    s.r = (float8)(6.0f, 8.0f, s.roi.w, b.w, 1000.0f, 1000.0f, 1000.0f, 1000.0f);
    return s;
}

Scene sceneAt(float t) {
    return sceneOf(ROI(t), bouncerAt(sin(t * 2.0f)));
}

// Nearest hit of the scene s for ray r.
//
// Order: ground, checkerboard, glass panel, frosted sphere, panel pattern and frosted cells,
// clear sphere, light sphere, bouncing sphere, sky sphere. The checkerboard and the paint act
// on whatever the running hit holds at their moment, and any later accepted object replaces
// the whole material; so they only show when the object they saw is still the result, at the
// same distance, and are applied then.
HOT_INLINE Hit query(Ray r, const Scene* s) {
    const Mat ground = {Matte, (float3)(1.0f), 1.0f, 1.0f};
    const Mat frostedGlass = {Glass, (float3)(1.0f), 0.0f, 0.3f};
    Hit h;
    h.r = (float4)(0.0f, 1.0f, 0.0f, NOHIT);
    h.m = (Mat){Null, (float3)(1.0f), 0.5f, 0.02f};
    int nearest = 0; // 0 none, 1 ground, 2 panel, 3 frosted sphere, 4 a later sphere

    if (iG(r, &h, ground))
        nearest = 1;
    if (iC(r, (Box){(float3)(2.0f, 0.01f, -2.75f), (float3)(14.0f, 20.0f, -2.25f)}, &h,
           frostedGlass))
        nearest = 2;

    // All five sphere equations at once; acceptance below stays in query order.
    float8 ox = r.o.x - s->x;
    float8 oy = r.o.y - s->y;
    float8 oz = r.o.z - s->z;
    float8 b = (r.d.x * ox + r.d.y * oy + r.d.z * oz) * 2.0f;
    float8 c = (ox * ox + oy * oy + oz * oz) - s->r * s->r;
    float8 q = b * b - 4.0f * c;
    float8 z = sqrt(q);
    float8 h1 = (-z - b) / 2.0f;
    float8 h2 = (z - b) / 2.0f;

    if (acceptSphere(r, (float3)(ox.s0, oy.s0, oz.s0), s->r.s0, q.s0, h1.s0, h2.s0, &h,
                     frostedGlass))
        nearest = 3;
    if (acceptSphere(r, (float3)(ox.s1, oy.s1, oz.s1), s->r.s1, q.s1, h1.s1, h2.s1, &h,
                     (Mat){Glass, (float3)(1.0f), 0.2f, 0.0f}))
        nearest = 4;
    if (acceptSphere(r, (float3)(ox.s2, oy.s2, oz.s2), s->r.s2, q.s2, h1.s2, h2.s2, &h,
                     (Mat){Light, (float3)(1.0f), 15.0f, 0.0f}))
        nearest = 4;
    if (acceptSphere(r, (float3)(ox.s3, oy.s3, oz.s3), s->r.s3, q.s3, h1.s3, h2.s3, &h,
                     (Mat){Glass, (float3)(1.0f, 0.7f, 0.5f), 0.0f, 0.0f}))
        nearest = 4;
    if (acceptSphere(r, (float3)(ox.s4, oy.s4, oz.s4), s->r.s4, q.s4, h1.s4, h2.s4, &h,
                     (Mat){Sky, (float3)(0.0f), 3.0f, 0.0f}))
        nearest = 4;

    if (nearest <= 1)
        check(r, &h, 0.2f);
    if (nearest <= 3)
        paint(r.o + r.d * h.r.w, &h);
    return h;
}

// Nearest hit of the scene for ray r at sample time t.
Hit iS(Ray r, float t) {
    Scene s = sceneAt(t);
    return query(r, &s);
}

// ---------------------------------------------------------------------------------------------
// Material responses

// Sky light: blends from (1, 1, 0.7) level to (0.6, 0.7, 1) straight up, extrapolated beyond.
void sky(Ray r, float4 i, float3* sum, Mat m) {
    *sum = *sum +
           mix3((float3)(1.0f, 1.0f, 0.7f), (float3)(0.6f, 0.7f, 1.0f), r.d.y) * i.xyz * m.scale;
}

void applyLight(float4 i, float3* sum, Mat m) {
    *sum = *sum + m.c * m.scale * i.xyz;
}

// applyGlass with the sphere points of lS for the pairs k.xy and k.yz already drawn.
HOT_INLINE void glassResponse(Ray* r, bool* inside, Hit h, float3 k, float3 hxy, float3 hyz,
                              float4* i) {
    r->d = normalize3(r->d);
    float3 n = normalize3(h.r.xyz);
    float f = 1.0f - fmax(0.0f, -dot3(r->d, n));
    f = f * f;
    float3 nr = normalize3(mix3(n, lsAbout(n, *inside ? hxy : hyz), h.m.roughness));
    if (k.x >= f) {
        r->o = r->o - 0.02f * nr;
        float ior = 1.5f - (i->w - 0.5f) * h.m.scale;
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

// lS's sphere point for the pair r.
float3 spherePointOf(float2 r) {
    float u = lsAngle(r);
    return spherePoint(cos(u), sin(u), r);
}

void applyGlass(Ray* r, bool* inside, Hit h, float3 k, float4* i) {
    glassResponse(r, inside, h, k, spherePointOf(k.xy), spherePointOf(k.yz), i);
}

// applySurface with the light sphere l of the sample time and lS's sphere point for k.xy
// already known.
void surfaceResponse(Ray* r, Hit h, float4 l, float3 k, float3 hxy, float4* i) {
    float3 n = h.r.xyz;
    if (k.z > 0.5f - r->p * 0.5f) {
        // Aim at a random point of the cube around the light sphere.
        float3 aim = l.xyz + (2.0f * k - 1.0f) * l.w;
        float3 y = normalize3(aim - r->o);
        float e = dot3(n, y);
        if (e > k.x) {
            i->xyz = i->xyz * h.m.c * e * k.x;
            r->d = y;
            return;
        }
    }
    float3 ref = reflect3(r->d, n);
    float3 mte = lsAbout(n, hxy);
    float fresnel = 1.0f - fmax(0.0f, -dot3(r->d, n));
    fresnel = step1(k.y, fresnel * fresnel * h.m.scale);
    r->d = mix3(mix3(ref, mte, h.m.roughness), ref, fresnel);
    i->xyz = i->xyz * fmax(fresnel, dot3(r->d, n) * 0.5f + 0.5f) * h.m.c;
}

void applySurface(Ray* r, Hit h, float t, float3 k, float4* i) {
    surfaceResponse(r, h, ROI(t), k, spherePointOf(k.xy), i);
}

// ---------------------------------------------------------------------------------------------
// Path loop

// RGB weight from c = cos(3 pc pi) * 0.5 + 0.5.
float4 weightOf(float c, float pc) {
    float q = 3.0f * pc;
    float s1 = step1(1.0f, q);
    float s2 = step1(2.0f, q);
    return (float4)(c * (1.0f - s1) + (1.0f - c) * s2, (1.0f - c) * (1.0f - s2), c * c, pc);
}

// RGB weight (xyz) and hue (w) of a sample that follows the fraction pc of the pixel's samples.
float4 rgbWeight(float pc) {
    return weightOf(cos(3.0f * pc * M_PI_F) * 0.5f + 0.5f, pc);
}

// What one sample sees that follows from its time and random triple alone: computed once per
// sample, not at every bounce.
typedef struct {
    float3 campos, camtarget; // camera before the lens offset, and its target
    float3 hxy, hyz;          // lS's sphere points for the pairs k.xy and k.yz
    float4 weight;            // RGB weight and hue
    Scene scene;
} Sample;

// The angles whose sines (sinArgs) and cosines (cosArgs) the sample at sample time t with random
// triple k, following the fraction pc of the pixel's samples, needs.
float8 sinArgs(float t, float3 k) {
    return (float8)(t, t * 0.8458611f, t * 0.915615f, t * 0.7156156f, t * 1.3f, t * 2.0f,
                    lsAngle(k.xy), lsAngle(k.yz));
}
float8 cosArgs(float t, float3 k, float pc) {
    return (float8)(t, t * 2.6f, 3.0f * pc * M_PI_F, lsAngle(k.xy), lsAngle(k.yz), 0.0f, 0.0f,
                    0.0f);
}

// The sample with random triple k and fraction pc from the sines sn of sinArgs and the cosines
// cs of cosArgs.
Sample sampleOf(float3 k, float pc, float8 sn, float8 cs) {
    Sample s;
    s.campos = CAMPOS_AT(sn.s0, cs.s0);
    s.camtarget = CAMTARGET_AT(sn.s1, sn.s2, sn.s3);
    s.hxy = spherePoint(cs.s3, sn.s6, k.xy);
    s.hyz = spherePoint(cs.s4, sn.s7, k.yz);
    s.weight = weightOf(cs.s2 * 0.5f + 0.5f, pc);
    s.scene = sceneOf(roiAt(sn.s4, cs.s1), bouncerAt(sn.s5));
    return s;
}

// The sample at sample time t with random triple k, following the fraction pc of the pixel's
// samples. The sines and cosines are taken side by side, in two vectors.
Sample sampleAtTime(float t, float3 k, float pc) {
    return sampleOf(k, pc, sinEach(sinArgs(t, k)), cosEach(cosArgs(t, k, pc)));
}

// The sample of animation time tt: the shutter opens at tt and k.x picks the moment.
Sample sampleAt(float tt, float3 k, float pc) {
    return sampleAtTime(tt + EXPOSURE * k.x, k, pc);
}

// The samples of animation time tt for the random triples ka and kb (fractions pca and pcb),
// their sines and cosines taken together.
void samplePairAt(float tt, float3 ka, float pca, float3 kb, float pcb, Sample* a, Sample* b) {
    float ta = tt + EXPOSURE * ka.x;
    float tb = tt + EXPOSURE * kb.x;
    float16 sn = sinEach16((float16)(sinArgs(ta, ka), sinArgs(tb, kb)));
    float16 cs = cosEach16((float16)(cosArgs(ta, ka, pca), cosArgs(tb, kb, pcb)));
    *a = sampleOf(ka, pca, sn.lo, cs.lo);
    *b = sampleOf(kb, pcb, sn.hi, cs.hi);
}

// One bounce of the path of sample s with random triple k: queries the scene along *r and
// applies what is hit to the ray, the weight *i and the glass state *inside. Returns 0 when the
// path goes on, 1 when it ends with nothing to add, and 2 when it ends adding *add to the pixel.
HOT_INLINE int bounceOnce(Ray* r, const Sample* s, float3 k, float4* i, bool* inside, float3* add) {
    Hit h = query(*r, &s->scene);
    // A NaN normal: the ray stays put, so every remaining query would repeat this one and add
    // nothing.
    if (isnan(h.r.x + h.r.y + h.r.z))
        return 1;
    r->o = r->o + r->d * h.r.w + h.r.xyz * E;
    // The light a path reaches is collected in *add and added to the pixel when the path ends;
    // the pixel sum is never -0, so adding 0 + x there gives the same bits as adding x.
    if (h.m.id == Sky) {
        *add = (float3)(0.0f);
        sky(*r, *i, add, h.m);
        return 2;
    } else if (h.m.id == Light) {
        *add = (float3)(0.0f);
        applyLight(*i, add, h.m);
        return 2;
    } else if (h.m.id == Glass) {
        glassResponse(r, inside, h, k, s->hxy, s->hyz, i);
    } else if (h.m.id == Matte) {
        surfaceResponse(r, h, s->scene.roi, k, s->hxy, i);
    } else {
        return 1;
    }
    return fmax(i->x, fmax(i->y, i->z)) < 0.1f ? 1 : 0;
}

// Follows one path from ray r through the sample s with random triple k and weight i, adding
// the light it reaches to *sum.
void path(Ray r, const Sample* s, float3 k, float4 i, float3* sum) {
    bool inside = false;
    float3 add;
    for (int bounce = 0; bounce < MAXBOUNCES; bounce++) {
        int end = bounceOnce(&r, s, k, &i, &inside, &add);
        if (end == 2)
            *sum = *sum + add;
        if (end != 0)
            break;
    }
}

// path for two samples, a then b, their bounces interleaved so that the processor can overlap
// their long chains of square roots and divisions. Each path adds to the pixel at most once, at
// its end; the additions are made afterwards in the order a, b, as path would make them.
void path2(Ray ra, const Sample* sa, float3 ka, Ray rb, const Sample* sb, float3 kb, float3* sum) {
    float4 ia = sa->weight, ib = sb->weight;
    bool insideA = false, insideB = false;
    float3 addA = (float3)(0.0f), addB = (float3)(0.0f);
    int endA = 0, endB = 0;
    for (int bounce = 0; bounce < MAXBOUNCES && (endA == 0 || endB == 0); bounce++) {
        if (endA == 0)
            endA = bounceOnce(&ra, sa, ka, &ia, &insideA, &addA);
        if (endB == 0)
            endB = bounceOnce(&rb, sb, kb, &ib, &insideB, &addB);
    }
    if (endA == 2)
        *sum = *sum + addA;
    if (endB == 2)
        *sum = *sum + addB;
}

// Camera ray through image-plane point uv of sample s, jittered by k.xy times ps and moved
// across the lens by APERTURE.
Ray cameraRay(float2 uv, float ps, const Sample* s, float3 k, float pc) {
    Ray r;
    r.p = pc;
    r.o = s->campos;
    float3 target = s->camtarget;
    r.o = r.o + lsAbout(normalize3(target - r.o), s->hxy) * APERTURE;
    r.d = normalize3(target - r.o);
    float3 u = normalize3(cross3(r.d, (float3)(0.0f, 1.0f, 0.0f)));
    float3 v = normalize3(cross3(u, r.d));
    float2 a = uv + k.xy * ps;
    r.d = normalize3(a.x * u + a.y * v + r.d);
    return r;
}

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

// The ray in lane 0 of the origin and direction components.
Ray rayOfLane(float4 ox, float4 oy, float4 oz, float4 dx, float4 dy, float4 dz, float p) {
    Ray r;
    r.o = (float3)(ox.x, oy.x, oz.x);
    r.d = (float3)(dx.x, dy.x, dz.x);
    r.p = p;
    return r;
}

// cameraRay for the four samples s[0..3] with random triples k[0..3] and fractions pc[0..3],
// one sample per vector lane: the same operations in the same order, so the same bits, with a
// quarter of the instructions and one chain of square roots and divisions instead of four.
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
    // cross3(d, (0, 1, 0)), then cross3(u, d).
    Vec3x4 u = normalize3x4(
        (Vec3x4){d.y * 0.0f - d.z * 1.0f, d.z * 0.0f - d.x * 0.0f, d.x * 1.0f - d.y * 0.0f});
    Vec3x4 v =
        normalize3x4((Vec3x4){u.y * d.z - u.z * d.y, u.z * d.x - u.x * d.z, u.x * d.y - u.y * d.x});
    float4 ax = uv.x + (float4)(k[0].x, k[1].x, k[2].x, k[3].x) * ps;
    float4 ay = uv.y + (float4)(k[0].y, k[1].y, k[2].y, k[3].y) * ps;
    d = normalize3x4(
        (Vec3x4){ax * u.x + ay * v.x + d.x, ax * u.y + ay * v.y + d.y, ax * u.z + ay * v.z + d.z});
    r[0] = rayOfLane(o.x, o.y, o.z, d.x, d.y, d.z, pc[0]);
    r[1] = rayOfLane(o.x.yzwx, o.y.yzwx, o.z.yzwx, d.x.yzwx, d.y.yzwx, d.z.yzwx, pc[1]);
    r[2] = rayOfLane(o.x.zwxy, o.y.zwxy, o.z.zwxy, d.x.zwxy, d.y.zwxy, d.z.zwxy, pc[2]);
    r[3] = rayOfLane(o.x.wxyz, o.y.wxyz, o.z.wxyz, d.x.wxyz, d.y.wxyz, d.z.wxyz, pc[3]);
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
    // Four samples at a time when there are enough: their camera rays are made side by side.
    for (; j + 3 < rays; j += 4) {
        float3 ks[4];
        float pcs[4];
        ks[0] = k;
        pcs[0] = percentage;
        for (int i = 1; i < 4; i++) {
            ks[i] = ra(ks[i - 1]);
            pcs[i] = pcs[i - 1] + share;
        }
        Sample s[4];
        Ray rs[4];
        samplePairAt(tt, ks[0], pcs[0], ks[1], pcs[1], &s[0], &s[1]);
        samplePairAt(tt, ks[2], pcs[2], ks[3], pcs[3], &s[2], &s[3]);
        cameraRays4(uv, ps, s, ks, pcs, rs);
        path2(rs[0], &s[0], ks[0], rs[1], &s[1], ks[1], &sum);
        path2(rs[2], &s[2], ks[2], rs[3], &s[3], ks[3], &sum);
        k = ra(ks[3]);
        percentage = pcs[3] + share;
    }
    // Two or three left: a pair, whose set-up shares the sine and cosine calls and whose camera
    // rays, long chains of square roots and divisions independent of each other, overlap.
    for (; j + 1 < rays; j += 2) {
        float3 kb = ra(k);
        float pcb = percentage + share;
        Sample a, b;
        samplePairAt(tt, k, percentage, kb, pcb, &a, &b);
        Ray ray = cameraRay(uv, ps, &a, k, percentage);
        Ray rb = cameraRay(uv, ps, &b, kb, pcb);
        path2(ray, &a, k, rb, &b, kb, &sum);
        k = ra(kb);
        percentage = pcb + share;
    }
    if (j < rays) {
        Sample s = sampleAt(tt, k, percentage);
        path(cameraRay(uv, ps, &s, k, percentage), &s, k, s.weight, &sum);
    }
    return sum;
}

// Image-plane coordinate of the corner of texel g in a W x H image (row 0 at the top).
float2 uvOf(uint2 g, float W, float H) {
    uint2 g2 = g * 2u;
    return (float2)(((float)g2.x - W) / H, ((float)g2.y - H) / -H);
}

// Animation time for host time t: half speed, back to 0 every 30 animation seconds.
float animTime(float t) {
    return mod(t * 0.5f, 30.0f);
}

__kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {
    uint2 g = (uint2)((uint)get_global_id(0), (uint)get_global_id(1));
    float W = (float)get_image_width(o);
    float H = (float)get_image_height(o);
    int n = rays[0];
    float3 sum = trace(uvOf(g, W, H), 4.0f / W, animTime(t[0]), n);
    float3 res = sum / (float)n;
    // The vector pow gives, component by component, the bits of the scalar one (checked for
    // every float on the CPU device) at a third of the cost.
    write_imagef(o, (int2)((int)g.x, (int)g.y), (float4)(pow(res, (float3)(1.0f / 2.2f)), 1.0f));
}
