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
    {160, 96, 0.0f, 1, "440851048a5694f66d7e0426762ee465e42ece0940a6ea61ff2db8a8ccdcd4e3"},
    {160, 96, 0.0f, 2, "ad98bb15897b97dfa193eb2fba5dae5bbb49bb56bbcf2f2caf37e9359973a23d"},
    {160, 96, 0.0f, 3, "3e44023b4ccc8cf8939859c5dc0f26dcd045b24144edfca24107a1bd5b886b10"},
    {160, 96, 0.0f, 4, "58f0b68494311063b4f4773321225c7f00ce33e7305e1dbd77337ebea3e4be59"},
    {160, 96, 0.0f, 5, "7805d394564c6f50ead3317ba343d3dc78296b6b26db48c4ec6055c625fcb327"},
    {160, 96, 0.0f, 6, "8ab8f94946a3210987853f7ea6f70a437cf6ebad7600a1af0cbcaaf9fe65c29d"},
    {160, 96, 0.0f, 7, "d182166cf324037c0dd155b0f8a66b7fec34e10af05410c1a198fed11afb9acf"},
    {160, 96, 0.0f, 8, "7470a4721bc0c178a38831b8079a8369301618b1bdc9e16d917b056cf7bb469b"},
    {160, 96, 0.0f, 9, "b8c7cf3ae5c4292672c8b0c6b781dba0bb31d8b7ec448ea90b6333cc8f327cda"},
    {160, 96, 0.0f, 13, "ddf47c4f873f79e9ca55206cc1270632596f964eb1e64d02f8a4bcc3e6332486"},
    {160, 96, 7.3f, 1, "336e8dba90a6f7d3ae86358ca065bb015920b9e6f22938bbf9c39369f1444fc9"},
    {160, 96, 7.3f, 2, "a0c110fbad8b165b256a468965020e244912998d7623670820c0db11a8508324"},
    {160, 96, 7.3f, 3, "3edbf37b68fbc6be6aa0b224d2860ff12028989202967bf36669a7e115a7b007"},
    {160, 96, 7.3f, 4, "60220d0b785f0e2293958a9069971bc087979e357faccc552a39dc84b348b8a5"},
    {160, 96, 7.3f, 5, "3c8270c951c2b82be3cde55fb7577812f63da1b7a9fec27acfc9b2a94998920a"},
    {160, 96, 7.3f, 6, "86737cccab37cc950baf10096eeea3e8f29a34e830c84e89f9501ec255321a5f"},
    {160, 96, 7.3f, 7, "22f5657929227cf4f4586e52ed6e7f6503497b4a432586ca90fcca2dd77e6f8d"},
    {160, 96, 7.3f, 8, "8d0d8560725e1cf9d1412f97ed3ca7e81fbfb73bf659519ec4984f32d223573c"},
    {160, 96, 7.3f, 9, "2ff400f2d3acdec0c6e4be119ba7604fa6174495c37b3e27c03e2500ed2e3cc7"},
    {160, 96, 7.3f, 13, "d36ecd60adb899753665981929b6451ba342887cf660b061a3313597f92b7211"},
    {160, 96, 41.9f, 1, "1b75d1370bfce11d1d10f7e338e2ac53bc5cf0fb910e01705112129011fccab4"},
    {160, 96, 41.9f, 2, "b922f70abb188c8ba5fa41d937de45bae2634be10642ff5e3bd3220e1fab895f"},
    {160, 96, 41.9f, 3, "e6ba09aac0ad549dc69afcf2fa0d464e23d5e1205e754c765e73d59787675ecd"},
    {160, 96, 41.9f, 4, "568e87bbbcb74a99352849e06c074adff4ce9738b9dbfd11b07c6cab140e2a17"},
    {160, 96, 41.9f, 5, "2a8b341c5b31b49ec883384f26e86efaed5606e3847befe6973c0e327a9a6277"},
    {160, 96, 41.9f, 6, "c09fd44895348ddf24684e763c7d869997a8a278d1893b7250aa0974d674803b"},
    {160, 96, 41.9f, 7, "08fb99d14ff77c6eaf3bdc8614680ed7e500be6f36b50553c8a61ea403934e10"},
    {160, 96, 41.9f, 8, "215413f514a0b972e57413a3b898f84d06a2e8a70d27d44f398aeea539e63f67"},
    {160, 96, 41.9f, 9, "ba54b1ff1c3d9a3931492b0e4d565642d340b6a9fec1d64a6d51a7e62f868fb2"},
    {160, 96, 41.9f, 13, "b0030c4f319e7421d3058735f2a543ce1a87e83e29432094e5d06d5aac395363"},
    {160, 96, 61.5f, 1, "53723f080a3b9b5a90f17662cc974c094cecdf729819af5c709750aa0d6e7dc1"},
    {160, 96, 61.5f, 2, "de69f7a78d48f8312f44abaf812287dff623c01e084197292fa3e6c12d9c43e9"},
    {160, 96, 61.5f, 3, "00876051fe3512236a0b49877db162be32b526854619a6361c2932f6d924af45"},
    {160, 96, 61.5f, 4, "39878f7e9363906117191d6d6eca7d5b25bc889959d9b51556afb200a314c952"},
    {160, 96, 61.5f, 5, "545e137d96b4cc969893b7eaa663ad39f952ab64b1bf85ce3368e49e35c227eb"},
    {160, 96, 61.5f, 6, "b132543d2eb15128a50f44387660a35755ea0802e9f2d35a4cbe24ed1a331b98"},
    {160, 96, 61.5f, 7, "3f3cefa130b3c935c2a255e5958df4c164f6eef215c6ee8e621823b8bd5037b5"},
    {160, 96, 61.5f, 8, "783b024909c35b3475d74cbb9caecaecb0e1704da6cd0b6cab90e8b73298af2c"},
    {160, 96, 61.5f, 9, "4eb510183f07f6095311cbb3591930129c6b0a38100e0f1bcabe468d693e7e85"},
    {160, 96, 61.5f, 13, "14679a7149ba730435fe18b8fc42e329ad7834f47c0c5250b562bda04b726e90"},
    {37, 23, 7.3f, 1, "bd858a6298e7da15d4d9f6a5d7b2c4cfba6fd9c6f2d5a3ee83259a13f4799212"},
    {37, 23, 7.3f, 2, "4fbe16bfe498f1b66d24f6b68c4886374b0e400b544d08eeefe458174cebd3d2"},
    {37, 23, 7.3f, 3, "20d0065ab940a5c2aaaf4bad25104377695cce48d0fe55d70ddaaea343ee1e32"},
    {37, 23, 7.3f, 4, "0c6bc88dcc023268cc3dba8bfd2a8b153e9c2e7d05f6dfd758c67ca2c28d6f42"},
    {37, 23, -2.5f, 5, "56dd2486d98761e6c101aa3e02963f752c34c8dd6d907e785914f6a3a9b3b5ad"},
    {37, 23, 29.99f, 7, "b5991c2039ba49656efc2818907626289850d4470e0b3a493037f0fb9dedb8aa"},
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
