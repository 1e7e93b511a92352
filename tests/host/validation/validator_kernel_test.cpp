// The tolerance's experiments, on the machine's OpenCL device: the kernel as a GPU with other
// rounding may compute it must pass, the kernel with a small real fault must fail.
#include "host/validation/validator.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace raymeter {
namespace {

// Replaces the one occurrence of `from` in the kernel text; a kernel that no longer holds it
// fails the test instead of silently testing the unchanged kernel.
struct Edit {
    std::string from;
    std::string to;
};

// Moves a value by about -n..n units in the last place, chosen by the value itself so that
// neighbouring values move differently; infinities and NaN stay as they are. Works on scalars
// and vectors alike.
const std::string kWobble = R"(
#define WOB_HASH(v) ((v) * 7.31f - floor((v) * 7.31f))
#define WOB_RAW(v, n) ((v) * (1.0f + (floor(WOB_HASH(v) * (2.0f * (n) + 1.0f)) - (n)) * FLT_EPSILON))
#define WOB(v, n) select((v), WOB_RAW(v, n), isfinite(WOB_RAW(v, n)))
)";

const std::string kPragma = "#pragma OPENCL FP_CONTRACT OFF\n";

// The built-in `name` (of `args` arguments: 1 or 2) replaced by itself off by up to n units in
// the last place, for scalars and vectors. The wrappers are defined before the name is taken
// over, so that they call the device's own built-in (which may itself be a macro).
std::string wobbled(const std::string& name, int args, int n) {
    std::string out;
    for (const char* type : {"float", "float2", "float3", "float4", "float8", "float16"}) {
        const std::string t = type;
        out += t + " __attribute__((overloadable)) wob_" + name + "(" + t + " x" +
               (args == 2 ? ", " + t + " y" : "") + ") { return WOB(" + name + "(x" +
               (args == 2 ? ", y" : "") + "), " + std::to_string(n) + "); }\n";
    }
    out += "#undef " + name + "\n#define " + name + (args == 2 ? "(x, y) wob_" : "(x) wob_") +
           name + (args == 2 ? "(x, y)" : "(x)") + "\n";
    return out;
}

// The built-ins OpenCL 1.2 lets a device compute less exactly, wrapped to be off by up to the
// allowed number of units in the last place.
Edit wobbleAfterPragma(const std::string& defines) {
    return {kPragma, kPragma + kWobble + defines};
}
const Edit kSqrt = wobbleAfterPragma(wobbled("sqrt", 1, 3));
// The kernel's own sine, cosine and power (the same bits on every device that rounds as
// written) off by what OpenCL 1.2 allows its built-ins: 4 and 16 units in the last place, in
// every width they are defined for.
const std::vector<Edit> kSinCos{
    wobbleAfterPragma(""),
    {"*cosOut = select(cs, -cs, ((q + 1) & 2) != 0);",
     "*cosOut = WOB(select(cs, -cs, ((q + 1) & 2) != 0), 4);"},
    {"return select(sn, -sn, (q & 2) != 0);", "return WOB(select(sn, -sn, (q & 2) != 0), 4);"},
};
const std::vector<Edit> kPow{
    wobbleAfterPragma(""),
    {"return select(r, (T)(NAN), isnan(x) | (x < 0.0f));",
     "return WOB(select(r, (T)(NAN), isnan(x) | (x < 0.0f)), 16);"},
};
// Division is an operator: the divisions of the unit vectors, the ray-box and ray-plane
// distances and the pixel average are wrapped one by one.
const std::vector<Edit> kDivisions{
    wobbleAfterPragma(""),
    {"return v / length3(v);", "return WOB(v / length3(v), 2);"},
    {"return (Vec3x4){v.x / len, v.y / len, v.z / len};",
     "return (Vec3x4){WOB(v.x / len, 2), WOB(v.y / len, 2), WOB(v.z / len, 2)};"},
    {"float3 A = (b.a - r.o) / r.d;", "float3 A = WOB((b.a - r.o) / r.d, 2);"},
    {"float3 B = (b.b - r.o) / r.d;", "float3 B = WOB((b.b - r.o) / r.d, 2);"},
    {"float d = -r.o.y / r.d.y;", "float d = WOB(-r.o.y / r.d.y, 2);"},
    {"float3 res = sum / (float)n;", "float3 res = WOB(sum / (float)n, 2);"},
};

struct Variant {
    const char* name;
    std::vector<Edit> edits;
    std::string options;
    bool passes;
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

std::string edited(const std::vector<Edit>& edits) {
    std::string text = src;
    for (const Edit& edit : edits) {
        const auto at = text.find(edit.from);
        EXPECT_NE(at, std::string::npos) << "the kernel no longer holds: " << edit.from;
        EXPECT_EQ(text.find(edit.from, at + 1), std::string::npos)
            << "the kernel holds more than once: " << edit.from;
        if (at != std::string::npos) {
            text.replace(at, edit.from.size(), edit.to);
        }
    }
    return text;
}

std::vector<Edit> concat(std::vector<Edit> a, const std::vector<Edit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Variant> variants() {
    return {
        // What a correct device may do differently.
        {"unchanged", {}, "", true},
        {"mad_enable", {}, "-cl-mad-enable", true},
        {"denorms_are_zero", {}, "-cl-denorms-are-zero", true},
        {"sin_cos_4_ulp", kSinCos, "", true},
        {"pow_16_ulp", kPow, "", true},
        {"sqrt_3_ulp", {kSqrt}, "", true},
        {"division_2_ulp", kDivisions, "", true},
        {"all_builtins_and_division",
         concat({kSqrt, kSinCos[1], kSinCos[2], kPow[1]},
                {kDivisions.begin() + 1, kDivisions.end()}),
         "-cl-mad-enable", true},
        // Relaxed math drops the NaN and infinity rules the kernel relies on (a ray parallel
        // to a box face gives NaN distances, the empty hit is MAXFLOAT): on the CPU device whole
        // rows go wrong, and the validation rightly fails.
        {"fast_relaxed_math", {}, "-cl-fast-relaxed-math", false},
        // Small real faults.
        {"ground_colour_5_percent",
         {{"#define GROUND_MAT ((Mat){Matte, (float3)(1.0f), 1.0f, 1.0f})",
           "#define GROUND_MAT ((Mat){Matte, (float3)(0.95f), 1.0f, 1.0f})"}},
         "",
         false},
        {"bouncer_colour_5_percent",
         {{"(float3)(1.0f, 0.7f, 0.5f)", "(float3)(0.95f, 0.7f, 0.5f)"}},
         "",
         false},
        {"light_colour_5_percent",
         {{"#define LIGHT_MAT ((Mat){Light, (float3)(1.0f), 15.0f, 0.0f})",
           "#define LIGHT_MAT ((Mat){Light, (float3)(0.95f), 15.0f, 0.0f})"}},
         "",
         false},
        {"image_3_percent_darker",
         {{"float3 res = sum / (float)n;", "float3 res = sum / (float)n * 0.97f;"}},
         "",
         false},
        {"one_bounce_fewer", {{"#define MAXBOUNCES 7 ", "#define MAXBOUNCES 6 "}}, "", false},
        {"time_one_display_frame_late",
         {{"animTime(t[0])", "animTime(t[0] + 1.0f / 60.0f)"}},
         "",
         false},
        {"red_green_swapped",
         {{"(float4)(gamma3(res), 1.0f)", "(float4)(gamma3(res.yxz), 1.0f)"}},
         "",
         false},
        {"one_row_missing",
         {{"    write_imagef(o,", "    if (g.y == 45u)\n        return;\n    write_imagef(o,"}},
         "",
         false},
    };
}

class ValidatorKernelTest : public ::testing::TestWithParam<Variant> {
  protected:
    static std::shared_ptr<GpuDevice> device() {
        DeviceCatalog catalog;
        if (catalog.empty()) {
            return nullptr;
        }
        const std::size_t index = *catalog.defaultIndex();
        return GpuDevice::create(catalog.devices()[index], catalog.infos()[index]);
    }
};

TEST_P(ValidatorKernelTest, PassesOrFailsAsExpected) {
    const Variant& variant = GetParam();
    const auto gpu = device();
    if (!gpu) {
        GTEST_SKIP() << "no OpenCL device";
    }
    const ValidationResult result =
        Validator::validate(gpu, edited(variant.edits), variant.options);
    ASSERT_EQ(result.error.substr(0, 2000), "") << variant.name;
    for (const std::string& line : result.summaryLines()) {
        std::cout << "[" << variant.name << "] " << line << "\n";
    }
    EXPECT_EQ(result.passed(), variant.passes) << variant.name;
}

// A kernel that does not build, or builds without the entry point, is an error, not a verdict.
TEST_F(ValidatorKernelTest, AKernelThatCannotRunIsAnError) {
    const auto gpu = device();
    if (!gpu) {
        GTEST_SKIP() << "no OpenCL device";
    }
    const ValidationResult broken = Validator::validate(gpu, "kernel void k( {");
    EXPECT_EQ(broken.error.rfind("the kernel did not build on " + gpu->name() + ":\n", 0), 0u)
        << broken.error;
    EXPECT_EQ(broken.verdict(), "error");
    const ValidationResult empty = Validator::validate(gpu, "kernel void other() {}");
    EXPECT_NE(empty.error.find("no entry function 'k'"), std::string::npos) << empty.error;
    EXPECT_TRUE(empty.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Kernels, ValidatorKernelTest, ::testing::ValuesIn(variants()),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace raymeter
