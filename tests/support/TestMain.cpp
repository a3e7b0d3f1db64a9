// The main of every test program: the tests, or a child role when the program was started for one.
#include "tests/support/ChildRole.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int exitCode = 0;
    if (testsupport::RunRequestedChildRole(argc, argv, exitCode)) {
        // A role ends as the process it stands for would: what it holds (kernel object handles,
        // a held lock) goes with the process, not through destructors and exit-time leak checks.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
