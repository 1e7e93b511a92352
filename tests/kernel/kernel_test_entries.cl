// Test entry points and the by-time forms of the kernel's functions that only the tests call,
// compiled after the kernel text (kernel/raymeter.cl). Each entry reads its case from `in` and
// writes its results to `out`; strides are fixed per entry.

// lS(n, r): cosine-weighted random direction about n for the pair r.
float3 spherePointOf(float2 r) {
    float c;
    float sn = sincos1(lsAngle(r), &c);
    return spherePoint(c, sn, r);
}
float3 lS(float3 n, float2 r) {
    return lsAbout(n, spherePointOf(r));
}

// Nearest hit of the scene for ray r at sample time t.
Hit iS(Ray r, float t) {
    Scene s = sceneOf(motionAt(t));
    return query(r, &s);
}

void applyGlass(Ray* r, bool* inside, Hit h, float3 k, float4* i) {
    glassResponse(r, inside, h, k, spherePointOf(k.xy), spherePointOf(k.yz), i);
}

void applySurface(Ray* r, Hit h, float t, float3 k, float4* i) {
    surfaceResponse(r, h, lightOf(motionAt(t)), k, spherePointOf(k.xy), i);
}

// RGB weight (xyz) and hue (w) of a sample that follows the fraction pc of the pixel's samples.
float4 rgbWeight(float pc) {
    return weightOf(cos1(WEIGHT_ANGLE(pc)), pc);
}

#define IN(n) global const float* a = in + get_global_id(0) * (n)
#define OUT(n) global float* z = out + get_global_id(0) * (n)
#define V3(i) ((float3)(a[i], a[(i) + 1], a[(i) + 2]))
#define PUT3(i, v) (z[i] = (v).x, z[(i) + 1] = (v).y, z[(i) + 2] = (v).z)

void putHit(global float* z, Hit h) {
    z[0] = h.r.x; z[1] = h.r.y; z[2] = h.r.z; z[3] = h.r.w;
    z[4] = (float)h.m.id;
    z[5] = h.m.c.x; z[6] = h.m.c.y; z[7] = h.m.c.z;
    z[8] = h.m.scale; z[9] = h.m.roughness;
}

// in: p.xyz -> out: ra(p)
__kernel void t_ra(global const float* in, global float* out) {
    IN(3); OUT(3);
    PUT3(0, ra(V3(0)));
}

// in: n.xyz, r.xy -> out: lS(n, r)
__kernel void t_lS(global const float* in, global float* out) {
    IN(5); OUT(3);
    PUT3(0, lS(V3(0), (float2)(a[3], a[4])));
}

// in: op, then up to 7 operands -> out: up to 4 results
__kernel void t_op(global const float* in, global float* out) {
    IN(8); OUT(4);
    int op = (int)a[0];
    float4 r = (float4)(0.0f);
    if (op == 0) r.x = fract1(a[1]);
    else if (op == 1) r.x = mod(a[1], a[2]);
    else if (op == 2) r.x = fmodT(a[1], a[2]);
    else if (op == 3) r.x = step1(a[1], a[2]);
    else if (op == 4) r.x = signOf(a[1]);
    else if (op == 5) r.x = fmin(a[1], a[2]);
    else if (op == 6) r.xyz = mix3(V3(1), V3(4), a[7]);
    else if (op == 7) r.xyz = refract3(V3(1), V3(4), a[7]);
    else if (op == 8) r.xyz = normalize3(V3(1));
    else if (op == 9) r = lightOf(motionAt(a[1]));
    else if (op == 10) r.x = animTime(a[1]);
    else if (op == 11) r.xy = uvOf((uint2)((uint)a[1], (uint)a[2]), a[3], a[4]);
    else if (op == 12) r = rgbWeight(a[1]);
    else if (op == 13) r.x = fmax(a[1], a[2]);
    z[0] = r.x; z[1] = r.y; z[2] = r.z; z[3] = r.w;
}

// in: o.xyz, d.xyz, t -> out: iS as putHit
__kernel void t_iS(global const float* in, global float* out) {
    IN(7); OUT(10);
    Ray r;
    r.o = V3(0); r.d = V3(3); r.p = 0.0f;
    putHit(z, iS(r, a[6]));
}

// One primitive test against a running hit at distance a[7] with a marker material.
// in: kind (0 ground, 1 unit box [0,1]^3, 2 unit sphere at the origin), o.xyz, d.xyz, running
// distance -> out: the running hit afterwards
__kernel void t_prim(global const float* in, global float* out) {
    IN(8); OUT(10);
    Ray r;
    r.o = V3(1); r.d = V3(4); r.p = 0.0f;
    Hit h;
    h.r = (float4)(0.0f, 0.0f, 1.0f, a[7]);
    h.m = (Mat){Null, (float3)(0.25f), 0.5f, 0.5f};
    Mat m = {Matte, (float3)(1.0f), 1.0f, 1.0f};
    int kind = (int)a[0];
    if (kind == 0) iG(r, &h, m);
    else if (kind == 1) iC(r, (Box){(float3)(0.0f), (float3)(1.0f)}, &h, m);
    else iB(r, (float4)(0.0f, 0.0f, 0.0f, 1.0f), &h, m);
    putHit(z, h);
}

// in: d.xyz, i.rgb, scale -> out: sky contribution to an empty sum
__kernel void t_sky(global const float* in, global float* out) {
    IN(7); OUT(3);
    Ray r;
    r.o = (float3)(0.0f); r.d = V3(0); r.p = 0.0f;
    float3 sum = (float3)(0.0f);
    Mat m = {Sky, (float3)(0.0f), a[6], 0.0f};
    sky(r, (float4)(V3(3), 0.0f), &sum, m);
    PUT3(0, sum);
}

// in: i.rgb, c.rgb, scale -> out: light contribution to an empty sum
__kernel void t_light(global const float* in, global float* out) {
    IN(7); OUT(3);
    float3 sum = (float3)(0.0f);
    Mat m = {Light, V3(3), a[6], 0.0f};
    applyLight((float4)(V3(0), 0.0f), &sum, m);
    PUT3(0, sum);
}

// in: o.xyz, d.xyz, inside, n.xyz, dist, c.rgb, scale, roughness, k.xyz, i.rgbw (23)
// -> out: o.xyz, d.xyz, inside, i.rgbw (11)
__kernel void t_glass(global const float* in, global float* out) {
    IN(23); OUT(11);
    Ray r;
    r.o = V3(0); r.d = V3(3); r.p = 0.0f;
    bool inside = a[6] != 0.0f;
    Hit h;
    h.r = (float4)(V3(7), a[10]);
    h.m = (Mat){Glass, V3(11), a[14], a[15]};
    float4 i = (float4)(a[19], a[20], a[21], a[22]);
    applyGlass(&r, &inside, h, V3(16), &i);
    PUT3(0, r.o); PUT3(3, r.d);
    z[6] = inside ? 1.0f : 0.0f;
    z[7] = i.x; z[8] = i.y; z[9] = i.z; z[10] = i.w;
}

// in: o.xyz, d.xyz, p, n.xyz, c.rgb, scale, roughness, t, k.xyz, i.rgb (22)
// -> out: d.xyz, i.rgb (6)
__kernel void t_surface(global const float* in, global float* out) {
    IN(22); OUT(6);
    Ray r;
    r.o = V3(0); r.d = V3(3); r.p = a[6];
    Hit h;
    h.r = (float4)(V3(7), 1.0f);
    h.m = (Mat){Matte, V3(10), a[13], a[14]};
    float4 i = (float4)(V3(19), 0.0f);
    applySurface(&r, h, a[15], V3(16), &i);
    PUT3(0, r.d); PUT3(3, i.xyz);
}

// The per-sample values against their definitions, side by side.
// in: t, k.xyz, pc -> out: 19 values from sampleAtTime, then the same 19 from the definitions
void putSample(global float* z, float3 campos, float3 target, float3 hxy, float3 hyz,
               float4 weight, Motion m) {
    PUT3(0, campos); PUT3(3, target); PUT3(6, hxy); PUT3(9, hyz);
    z[12] = weight.x; z[13] = weight.y; z[14] = weight.z; z[15] = weight.w;
    z[16] = m.lightX; z[17] = m.lightZ; z[18] = m.bouncerY;
}
__kernel void t_sample(global const float* in, global float* out) {
    IN(5); OUT(38);
    float t = a[0];
    float3 k = V3(1);
    Sample s = sampleAtTime(t, k, a[4]);
    putSample(z, s.campos, s.camtarget, s.hxy, s.hyz, s.weight, s.scene.m);
    putSample(z + 19, CAMPOS(t), CAMTARGET(t), spherePointOf(k.xy), spherePointOf(k.yz),
              rgbWeight(a[4]), motionAt(t));
}

// in: o.xyz, d.xyz, t, k.xyz, i.rgbw (14) -> out: what the path adds to an empty sum
__kernel void t_path(global const float* in, global float* out) {
    IN(14); OUT(3);
    Ray r;
    r.o = V3(0); r.d = V3(3); r.p = a[13];
    float3 sum = (float3)(0.0f);
    Sample s = sampleAtTime(a[6], V3(7), a[13]);
    path(r, &s, V3(7), (float4)(a[10], a[11], a[12], a[13]), &sum);
    PUT3(0, sum);
}

// The kernel's sine and cosine of 16 consecutive floats per work-item, from the float in[0]
// on: the 16-wide sin and cos, then the number of lanes where another width (scalar sin1, cos1
// and sincos1, 8-wide sincos8, 16-wide sincos16) gives other bits.
// out: sin (16), cos (16), mismatches (1)
__kernel void t_trig_run(global const float* in, global float* out) {
    OUT(33);
    uint first = as_uint(in[0]) + (uint)get_global_id(0) * 16u;
    float16 x = as_float16((uint16)(first) +
                           (uint16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    float16 s = sin16(x);
    float16 c = cos16(x);
    float16 c16;
    float16 s16 = sincos16(x, &c16);
    float8 cLo, cHi;
    float16 s8 = (float16)(sincos8(x.lo, &cLo), sincos8(x.hi, &cHi));
    float16 c8 = (float16)(cLo, cHi);
    vstore16(s, 0, z);
    vstore16(c, 1, z);
    float sv[16], cv[16], xs[16], s16v[16], c16v[16], s8v[16], c8v[16];
    vstore16(s, 0, sv);
    vstore16(c, 0, cv);
    vstore16(x, 0, xs);
    vstore16(s16, 0, s16v);
    vstore16(c16, 0, c16v);
    vstore16(s8, 0, s8v);
    vstore16(c8, 0, c8v);
    int mismatches = 0;
    for (int i = 0; i < 16; i++) {
        float c1;
        float s1 = sincos1(xs[i], &c1);
        uint sb = as_uint(sv[i]), cb = as_uint(cv[i]);
        mismatches += as_uint(sin1(xs[i])) != sb || as_uint(cos1(xs[i])) != cb ||
                      as_uint(s1) != sb || as_uint(c1) != cb || as_uint(s16v[i]) != sb ||
                      as_uint(c16v[i]) != cb || as_uint(s8v[i]) != sb || as_uint(c8v[i]) != cb;
    }
    z[32] = (float)mismatches;
}

// The kernel's gamma power of 16 consecutive floats per work-item, from the float in[0] on:
// gamma16, then the number of lanes where gamma1, gamma3 or gamma8 gives other bits.
// out: gamma (16), mismatches (1)
__kernel void t_gamma_run(global const float* in, global float* out) {
    OUT(17);
    uint first = as_uint(in[0]) + (uint)get_global_id(0) * 16u;
    float16 x = as_float16((uint16)(first) +
                           (uint16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    float16 g = gamma16(x);
    vstore16(g, 0, z);
    float16 g8 = (float16)(gamma8(x.lo), gamma8(x.hi));
    float gv[16], xs[16], g8v[16];
    vstore16(g, 0, gv);
    vstore16(x, 0, xs);
    vstore16(g8, 0, g8v);
    int mismatches = 0;
    for (int i = 0; i < 16; i += 3) {
        float3 g3 = gamma3(vload3(0, xs + min(i, 13)));
        float3 want = vload3(0, gv + min(i, 13));
        mismatches += any(as_uint3(g3) != as_uint3(want));
    }
    for (int i = 0; i < 16; i++)
        mismatches += as_uint(gamma1(xs[i])) != as_uint(gv[i]) || as_uint(g8v[i]) != as_uint(gv[i]);
    z[16] = (float)mismatches;
}
