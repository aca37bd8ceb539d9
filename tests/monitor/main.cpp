/*
 * Passes the command line to the shared test runner and returns its exit code.
 */
#include "test_environment.h"

int main(int argc, char** argv) {
    return mv61q::testing::RunGoogleTests(argc, argv);
}
