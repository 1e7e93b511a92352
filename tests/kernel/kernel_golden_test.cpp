// Whole frames against the SHA-256 of their float bytes as recorded on one device and driver:
// any change to the kernel that moves a single bit of any of these frames fails here. The
// table covers every remainder of the sample count modulo 4 (the kernel traces samples four,
// two and one at a time), times on both sides of the 60 s wrap, and an image whose size is not
// a multiple of the work-group.
#include "tests/kernel/kernel_test.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter::test {
namespace {

// The devices and driver the hashes below hold on: PoCL's CPU targets (the start of its device
// name; the rest names the processor) on which they were recorded or checked. The bits of sin,
// cos, pow and sqrt are the target's own, so elsewhere the table does not apply.
constexpr std::array<std::string_view, 2> kRecordedTargets = {"pthread-haswell-",
                                                              "pthread-skylake-avx512-"};
constexpr const char* kRecordedDriver = "3.1+debian";

bool isRecordedDevice(const std::string& name, const std::string& driver) {
    return driver == kRecordedDriver &&
           std::any_of(kRecordedTargets.begin(), kRecordedTargets.end(),
                       [&](std::string_view target) { return name.starts_with(target); });
}

struct GoldenFrame {
    int width;
    int height;
    float time;
    int rays;
    const char* sha256; // of the RGBA float texels, rows from the top
};

// clang-format off
const GoldenFrame kFrames[] = {
    {160, 96, 0.0f, 1, "1fba7b109eed1d8c158b1af168c0dd9f4760166acb2f0fcff79059422baa9503"},
    {160, 96, 0.0f, 2, "eea4bc97d9ccd69ecedfcbb56a30abff1022179b4c6b6e4e50289c26165541d9"},
    {160, 96, 0.0f, 3, "c8d8fc83075bf89a259a9f64f6a4335634608f2ee30e6f98c128ee27f589b88e"},
    {160, 96, 0.0f, 4, "d8e3120cf660195aad91a23d7bb4466b789bc4994aa9b21f757588652d16ed8b"},
    {160, 96, 0.0f, 5, "88a808c04e26377268285ca03aad4843842127edf3a84b94f5f4f89013afb580"},
    {160, 96, 0.0f, 6, "85455c384e070ff80717780ec230e37fb7b6880ac3dbe7862f9ca9d2ef4a664d"},
    {160, 96, 0.0f, 7, "8965906bff05a764ee4628e91064768557d87758755a718090057647aeaf2654"},
    {160, 96, 0.0f, 8, "ae92eac3385280ea8454ff903fbca5a4c220484f57c8711d25d7ce7c0daa0503"},
    {160, 96, 0.0f, 9, "041e58447de8da19498b8c09885e05fbf29dd72d0f8abac9ccdec0c55a6283ab"},
    {160, 96, 0.0f, 13, "a00ba3e33dee48ae433e84772ae23cf4ea362354c9dc67e1e87f0b1a5cc59907"},
    {160, 96, 7.3f, 1, "aab27399a433b67d96485a28ab137075d4f5879966c0e1b69348453a438de5e3"},
    {160, 96, 7.3f, 2, "dca8d7e4fc69fd4ab2cad251fbe504ae971929dd1424f71a94b5f0e2d540dae4"},
    {160, 96, 7.3f, 3, "995d13ac476b483d61bf4abf82c7caf6f642646b481101997149ad6120471f67"},
    {160, 96, 7.3f, 4, "38e8ba363cef51ad5dd58c564399ce07e0dce2fa681648da26f5fd58a92767b7"},
    {160, 96, 7.3f, 5, "e106273916b490bc045288fbac8ae31a4c3902549aa726ad3955cd4c86d7a600"},
    {160, 96, 7.3f, 6, "cb287d90d225d6be273eb401422adfaa6289647495069f3184979bfa11e8d7b3"},
    {160, 96, 7.3f, 7, "4ebfbfaabda7f93467e51f8d3aea481c8b44033a47eebd0fbcdb78f4e43e50f3"},
    {160, 96, 7.3f, 8, "2d1f779907ef15b6f0276ef5ac628e104354d69d4067e06b952d6c8cc9fa23b0"},
    {160, 96, 7.3f, 9, "3b9d43bfe5f308d083e67ae8c143cc274def003322356b8d54bdcf937e4f3271"},
    {160, 96, 7.3f, 13, "38844d22de39978a11bff9b9d38837ef55e125f6081a523e97291a59b97e7ce2"},
    {160, 96, 41.9f, 1, "ea734fdcddd296283c44f1a9f1cc5c7f224321a209ed5304c26204792280d1b8"},
    {160, 96, 41.9f, 2, "c99e5b8da09c21855ce3bcbbc3bcefc6e7c37f3772ec7575b41249803b41a6a0"},
    {160, 96, 41.9f, 3, "582c0a4ef39ca60cdab2a49610ebd1cb28d26477eeb6c2479b98362b797aa6ad"},
    {160, 96, 41.9f, 4, "0790da3c2e971190ffdfb502575941cb8a1b49c5df46ed6a78ac3fb1457acb73"},
    {160, 96, 41.9f, 5, "54ef30783809ca042bd1e95cee1f4f47e1a2c8e2449f288e4d49fbf637c0cbe4"},
    {160, 96, 41.9f, 6, "a27fb5bbab0e525cf71f629fd656557e5827a8ad5f02fc2e3256784de1087a87"},
    {160, 96, 41.9f, 7, "7a4186100c29367d8d29a9a0d891c804df0f051243a456be6ac685ba69cafb32"},
    {160, 96, 41.9f, 8, "2a876e9b8ce44d2973f76a199b31b0b4d329ff4cb13f875217a10ea7b0147699"},
    {160, 96, 41.9f, 9, "3e8923a5f4294dd42dfa01f4789474800866c0552e893c4f84d0f49b52888860"},
    {160, 96, 41.9f, 13, "b7b5ddd5703f2870610dd7b63b7ba227f3ae0310767da3c6692acc34986794e8"},
    {160, 96, 61.5f, 1, "9d91af809fb734cbfc8e274cec1745d9f1273dc732c92153a4fe60bde96512db"},
    {160, 96, 61.5f, 2, "ad9d8fb7e9f639ab35784b420d54ae0864836e784fc13941aa4b0c99c408a5ac"},
    {160, 96, 61.5f, 3, "5d5802de3f3ef3c4d62ce606ebe10d9fbaf1978444bf712bb0cf6d96f5d01b3c"},
    {160, 96, 61.5f, 4, "c1f237b382f0d91228f58f87b518a707607df816dfaa35abf6852e6923611f46"},
    {160, 96, 61.5f, 5, "03a42516c3dfe55afd6e5057de3c3f160e2004ec4daabe9e66e80885f31fe867"},
    {160, 96, 61.5f, 6, "ba66b7f397e8095c3091ee6971bc8f81dd8d6307c906a4a54e1a37d3395068a3"},
    {160, 96, 61.5f, 7, "cdd8eba16992cdd258ed04a713c068765f76767f8e2df74f2468b67ea07f3ea6"},
    {160, 96, 61.5f, 8, "3761165c73c931d20c5cd0ae62fd52da519d78ec49d277bdfd33e43bdf0ded77"},
    {160, 96, 61.5f, 9, "d8ba77ac95644188d7c3bb7b0e966dc4ad62d65b15734787135fe83e1e33a7b0"},
    {160, 96, 61.5f, 13, "3d50ab3f91a60033a3cbc9d3c24581266898411bed9e10e70697bffe254e1fe4"},
    {37, 23, 7.3f, 1, "542e8d97dfcf11b3aa57534e7f2be6538279c984aa1e44c95c5638e7846c1990"},
    {37, 23, 7.3f, 2, "45833808105f7b4d0d20e86b21453a5a1f59df83844e29c0ac52f924d0cefe95"},
    {37, 23, 7.3f, 3, "976891c713677bb189a228b1dbb5a6672f294c51cbead97aac79e1a123c9cc3b"},
    {37, 23, 7.3f, 4, "5585795e6ccb14311cdaca51d55330407f1367813ee4cd00786a59cddba6ddff"},
    {37, 23, -2.5f, 5, "77dd647e4aa5dcc4a82c7e977daadc111623383511adffe563d1953daa08a701"},
    {37, 23, 29.99f, 7, "b110f9be46c9718d0316785ed64b869766d998d9d60fe7419044db3594b09081"},
};
// clang-format on

std::string sha256Of(const std::vector<float>& texels) {
    const QByteArray bytes(reinterpret_cast<const char*>(texels.data()),
                           qsizetype(texels.size() * sizeof(float)));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

using GoldenTest = KernelTest;

TEST_F(GoldenTest, FramesKeepTheirRecordedBits) {
    if (!isRecordedDevice(rig().deviceName(), rig().driverVersion())) {
        GTEST_SKIP() << "frames recorded on PoCL's pthread-haswell and pthread-skylake-avx512 "
                        "targets, driver \""
                     << kRecordedDriver << "\"; this device is \"" << rig().deviceName()
                     << "\" driver \"" << rig().driverVersion() << "\"";
    }
    for (const GoldenFrame& f : kFrames) {
        // Sizes that are not a multiple of 8 leave the work-group shape to the runtime.
        const std::size_t local = f.width % 8 == 0 && f.height % 8 == 0 ? 8 : 0;
        EXPECT_EQ(sha256Of(rig().frame(f.width, f.height, f.time, f.rays, local)), f.sha256)
            << f.width << "x" << f.height << " time " << f.time << " rays " << f.rays;
    }
}

} // namespace
} // namespace raymeter::test
