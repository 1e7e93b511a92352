#include "platform/os/failure.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using raymeter::Failure;

// A failure is one line on standard error, whatever its parts hold; a detail (a compiler log)
// follows it, each line indented, so that none passes for a line of raymeter's own.
TEST(Failure, TheLineIsOneLineAndTheDetailIsIndented) {
    struct Case {
        Failure failure;
        std::string printed;
    };
    const Case cases[] = {
        {Failure("no run named x\nraymeter: forged in /tmp/d\r", raymeter::kExitUsage),
         "raymeter: no run named x\\nraymeter: forged in /tmp/d\\r\n"},
        {Failure("the kernel did not build on pocl:", "line 1: error\nraymeter: forged\x1b[2J\n"),
         "raymeter: the kernel did not build on pocl:\n  line 1: error\n  raymeter: "
         "forged\\x1b[2J\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int status = Failure::report(c.failure);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(status, c.failure.status());
    }
    EXPECT_EQ(std::string(cases[1].failure.what()),
              "the kernel did not build on pocl:\nline 1: error\nraymeter: forged\x1b[2J\n");
}

} // namespace
