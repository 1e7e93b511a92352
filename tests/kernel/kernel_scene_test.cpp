// Scene query and primitive tests: nearest hit, normal, distance and material, including the
// checkerboard, the glass panel pattern, the frosted cells and the non-finite directions.
#include "tests/kernel/kernel_test.hpp"

#include <cfloat>
#include <limits>
#include <vector>

namespace raymeter::test {
namespace {

// Quiet NaN used as a ray direction and as the expected normal and distance for such rays.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kQuarterPi = 0.78539819f; // the float nearest pi/4

// Material kinds as the kernel numbers them.
enum Kind { Matte = 0, Light = 1, Glass = 2, Sky = 3, Null = 4 };

// Expected hit: normal, distance, kind, colour, scale, roughness. A field given as kAny is not
// checked.
constexpr float kAny = -98765.0f;

// One query: ray[8] fits both entries' layouts, and t_iS rows use only seven floats, the eighth
// left zero by aggregate initialisation; hit[10] follows the field order printed by checkHits.
struct HitCase {
    const char* what;
    float ray[8]; // t_iS: o.xyz, d.xyz, sample time; t_prim: kind, o.xyz, d.xyz, distance
    float hit[10];
    Match how; // for normal, distance and colour; kind, scale and roughness compare exactly
};

// Copies only inStride floats of each ray, runs the entry once with a fixed output row of 10, and
// checks every expected field not marked kAny.
void checkHits(KernelRig& rig, const char* entry, std::size_t inStride,
               const std::vector<HitCase>& cases) {
    std::vector<float> in;
    for (const auto& c : cases)
        in.insert(in.end(), c.ray, c.ray + inStride);
    const auto out = rig.run(entry, in, cases.size(), 10);
    static const char* const field[] = {"n.x", "n.y", "n.z", "distance", "kind",
                                        "c.r", "c.g", "c.b", "scale",    "roughness"};
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int j = 0; j < 10; ++j) {
            const float want = cases[i].hit[j];
            if (want == kAny)
                continue;
            // Fields 4, 8 and 9 are kind, scale and roughness, compared exactly whatever the
            // case's Match.
            const Match how = (j == 4 || j == 8 || j == 9) ? Match::Exact : cases[i].how;
            EXPECT_TRUE(matches(out[i * 10 + j], want, how)) << cases[i].what << ": " << field[j];
        }
}

using SceneTest = KernelTest;

// The ground cases hit y = 0 at distance 20 and fall in 5-unit cells counted by floor: (22.5,
// 27.5) is cell (4, 5) and white, (27.5, 27.5) is (5, 5) and black, and (-7.5, -22.5) is
// (floor(-1.5), floor(-4.5)) = (-2, -5) and white, so white goes with an odd index sum.
TEST_F(SceneTest, QueryFindsTheWorkedHits) {
    // The sky cases fit a sphere of radius 1000 about the origin with an inward normal: from (0,
    // 20, 20) straight up it is met at y = sqrt(1000² - 20²) ≈ 999.8, distance 979.8, normal (0,
    // -0.9998, -0.02). A zero direction gives distance sqrt(r² - |o - c|²) and normal -(o - c) /
    // r, as 999.91486 = sqrt(1000² - 170.25) for the sky and sqrt(6² - 3²) = 5.1961524 in the
    // frosted sphere of radius 6 about (8, 6, 8).
    checkHits(rig(), "t_iS", 7,
              {
                  {"ground, white cell (4, 5)",
                   {22.5f, 20, 27.5f, 0, -1, 0, 0},
                   {0, 1, 0, 20, Matte, 1, 1, 1, 1, 1},
                   Match::Exact},
                  {"ground, black cell (5, 5)",
                   {27.5f, 20, 27.5f, 0, -1, 0, 0},
                   {0, 1, 0, 20, Matte, 0, 0, 0, 1, 1},
                   Match::Exact},
                  {"ground, negative cells (-2, -5) count by floor",
                   {-7.5f, 20, -22.5f, 0, -1, 0, 0},
                   {0, 1, 0, 20, Matte, 1, 1, 1, 1, 1},
                   Match::Exact},
                  {"glass panel inside a smooth disc",
                   {4, 15, 20, 0, 0, -1, 0},
                   {0, 0, 1, 22.25f, Glass, 0.75f, 0.16666667f, 1, 0, 0},
                   Match::Near},
                  {"glass panel from inside, facing back",
                   {8, 10, -2.5f, 1, 0, 0, 0},
                   {-1, 0, 0, 6, Glass, 0.5f, 1, 1, 0, 0.3f},
                   Match::Exact},
                  {"glass panel edge",
                   {-3, 15, -7.75f, 0.70710677f, 0, 0.70710677f, 0},
                   {-0.70710677f, 0, -0.70710677f, 7.0710678f, Glass, 0.75f, 0, 1, 0, 0.3f},
                   Match::Near},
                  {"frosted sphere from above",
                   {8, 20, 8, 0, -1, 0, 0},
                   {0, 1, 0, 8, Glass, 1, 1, 1, 0, 0.38055419921875f},
                   Match::Exact},
                  {"frosted sphere from its centre",
                   {8, 6, 8, 0, 1, 0, 0},
                   {0, -1, 0, 6, Glass, 1, 1, 1, 0, 0.38055419921875f},
                   Match::Exact},
                  {"clear sphere from above",
                   {-10, 30, 4, 0, -1, 0, 0},
                   {0, 1, 0, 13.9f, Glass, 1, 1, 1, 0.2f, 0},
                   Match::Near},
                  {"light sphere from below at t = 0",
                   {0, 100, -80, 0, 1, 0, 0},
                   {0, -1, 0, 50, Light, 1, 1, 1, 15, 0},
                   Match::Exact},
                  {"bouncing sphere at t = 0",
                   {-5, 40, -10, 0, -1, 0, 0},
                   {0, 1, 0, 30, Glass, 1, 0.7f, 0.5f, 0, 0},
                   Match::Exact},
                  {"bouncing sphere at its top, t = pi/4",
                   {-5, 40, -10, 0, -1, 0, kQuarterPi},
                   {0, 1, 0, 15, Glass, 1, 0.7f, 0.5f, 0, 0},
                   Match::Near},
                  {"sky straight up",
                   {0, 20, 20, 0, 1, 0, 0},
                   {0, -0.9998f, -0.02f, 979.8f, Sky, 0, 0, 0, 3, 0},
                   Match::Near},
                  {"level ray misses the ground",
                   {30, 5, 0, 1, 0, 0, 0},
                   {-0.9999875f, -0.005f, 0, 969.9875f, Sky, 0, 0, 0, 3, kAny},
                   Match::Near},
                  {"outside the sky sphere",
                   {0, 2000, 0, 0, 1, 0, 0},
                   {0, 1, 0, FLT_MAX, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"NaN direction",
                   {1, 2, 3, kNaN, kNaN, kNaN, 0},
                   {kNaN, kNaN, kNaN, kNaN, Sky, 0, 0, 0, 3, 0},
                   Match::Exact},
                  {"zero direction meets the enclosing sphere",
                   {8, 10, -2.5f, 0, 0, 0, 0},
                   {-0.008f, -0.01f, 0.0025f, 999.91486f, Sky, 0, 0, 0, 3, 0},
                   Match::Near},
                  {"zero direction inside the frosted sphere",
                   {8, 9, 8, 0, 0, 0, 0},
                   {0, -0.5f, 0, 5.1961524f, Glass, 1, 1, 1, 0, kAny},
                   Match::Near},
              });
}

// Primitive kinds of the t_prim entry; the running hit starts as a Null marker at the given
// distance, and an accepted object turns it Matte.
enum Prim { Ground = 0, UnitBox = 1, UnitSphere = 2 };

// The untouched running hit has normal (0, 0, 1), colour 0.25, scale 0.5 and roughness 0.5, and an
// accepted hit sets colour, scale and roughness to 1. The ground rejects a hit at the running
// distance or at distance 0, while box and sphere accept one at the running distance, and the box
// one at distance 0 with a zero normal. Distances count multiples of d: (-1, -1) + 1 · (1, 1)
// reaches the box corner (0, 0) at distance 1 though |d| = √2.
TEST_F(SceneTest, PrimitivesDecideTiesAndZeroDistances) {
    // Inside a box or sphere the normal faces back along -d; the ground keeps (0, 1, 0) even when
    // met from below; a NaN direction is accepted by the sphere with NaN results but rejected by
    // the box, and a ray sliding in a face's plane or grazing an edge misses.
    checkHits(rig(), "t_prim", 8,
              {
                  {"ground nearer",
                   {Ground, 0.5f, 3, 0.5f, 0, -1, 0, 4},
                   {0, 1, 0, 3, Matte, 1, 1, 1, 1, 1},
                   Match::Exact},
                  {"ground at the running distance",
                   {Ground, 0.5f, 3, 0.5f, 0, -1, 0, 3},
                   {0, 0, 1, 3, Null, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f},
                   Match::Exact},
                  {"ground at distance 0",
                   {Ground, 0.5f, 0, 0.5f, 0, -1, 0, 4},
                   {0, 0, 1, 4, Null, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f},
                   Match::Exact},
                  {"ground parallel ray",
                   {Ground, 0.5f, 3, 0.5f, 1, 0, 0, 4},
                   {0, 0, 1, 4, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"ground seen from below",
                   {Ground, 0.5f, -2, 0.5f, 0, 1, 0, 4},
                   {0, 1, 0, 2, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box at the running distance",
                   {UnitBox, 0.5f, 3, 0.5f, 0, -1, 0, 2},
                   {0, 1, 0, 2, Matte, 1, 1, 1, 1, 1},
                   Match::Exact},
                  {"box beyond the running distance",
                   {UnitBox, 0.5f, 3, 0.5f, 0, -1, 0, 1.5f},
                   {0, 0, 1, 1.5f, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box behind the ray",
                   {UnitBox, 0.5f, 3, 0.5f, 0, 1, 0, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box face through corner a",
                   {UnitBox, -2, 0.5f, 0.5f, 1, 0, 0, 10},
                   {-1, 0, 0, 2, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box missed past an edge",
                   {UnitBox, -1, 3.5f, 0.5f, 1, -1, 0, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box grazed exactly on an edge",
                   {UnitBox, -1, 3, 0.5f, 1, -1, 0, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box corner gives the diagonal",
                   {UnitBox, -1, -1, 0.5f, 1, 1, 0, 10},
                   {-0.70710677f, -0.70710677f, 0, 1, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Near},
                  {"box from inside turns the normal inward",
                   {UnitBox, 0.5f, 0.5f, 0.5f, 0, 0, 1, 10},
                   {0, 0, -1, 0.5f, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box at distance 0 has a zero normal",
                   {UnitBox, 0.5f, 1, 0.5f, 0, -1, 0, 4},
                   {0, 0, 0, 0, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box slid along by a ray in the plane of a face",
                   {UnitBox, 0, 0.5f, 2, 0, 0, -1, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"sphere at the running distance",
                   {UnitSphere, 0, 3, 0, 0, -1, 0, 2},
                   {0, 1, 0, 2, Matte, 1, 1, 1, 1, 1},
                   Match::Exact},
                  {"sphere beyond the running distance",
                   {UnitSphere, 0, 3, 0, 0, -1, 0, 1.9f},
                   {0, 0, 1, 1.9f, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"sphere behind the ray",
                   {UnitSphere, 0, 3, 0, 0, 1, 0, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"sphere missed",
                   {UnitSphere, 2, 3, 0, 0, -1, 0, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"sphere from inside, normal faces back",
                   {UnitSphere, 0, 0, 0, 1, 0, 0, 10},
                   {-1, 0, 0, 1, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"sphere with the origin on it heading in",
                   {UnitSphere, 0, 1, 0, 0, -1, 0, 10},
                   {kNaN, kAny, kNaN, 0, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"sphere takes a NaN direction",
                   {UnitSphere, 0, 3, 0, kNaN, kNaN, kNaN, 10},
                   {kNaN, kNaN, kNaN, kNaN, Matte, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
                  {"box rejects a NaN direction",
                   {UnitBox, 0.5f, 3, 0.5f, kNaN, kNaN, kNaN, 10},
                   {0, 0, 1, 10, Null, kAny, kAny, kAny, kAny, kAny},
                   Match::Exact},
              });
}

// The earlier origin-on-sphere case marks n.y as kAny because it is infinite rather than NaN; this
// checks that value alone.
TEST_F(SceneTest, SphereOnTheRayOriginHasAnInfiniteNormal) {
    const auto out = rig().run("t_prim", {UnitSphere, 0, 1, 0, 0, -1, 0, 10}, 1, 10);
    EXPECT_TRUE(std::isinf(out[1])) << out[1];
}

// Compares two work-items of one dispatch and one of a second dispatch by bit pattern, so any
// dependence on the work-item or the dispatch shows up as a mismatch.
TEST_F(SceneTest, QueryIsAFunctionOfRayAndTime) {
    // Same ray and time twice in one dispatch, and a third time in a second dispatch.
    const std::vector<float> ray = {3.5f, 12, 30, -0.2f, -0.3f, -0.93273791f, 7.25f};
    // The 7-float ray is repeated to make two rows of the t_iS layout.
    std::vector<float> in = ray;
    in.insert(in.end(), ray.begin(), ray.end());
    const auto a = rig().run("t_iS", in, 2, 10);
    const auto b = rig().run("t_iS", ray, 1, 10);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(bitsOf(a[j]), bitsOf(a[10 + j])) << j;
        EXPECT_EQ(bitsOf(a[j]), bitsOf(b[j])) << j;
    }
}

} // namespace
} // namespace raymeter::test
