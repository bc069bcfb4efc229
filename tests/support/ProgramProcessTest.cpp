/*
 * Runs small system programs through ProgramProcess to check the child's environment, its merged
 * output, and how exit statuses and signals are told apart.
 */
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

constexpr int kLimitMs = 30000;

TEST(ProgramProcess, ChildEnvironmentOverridesTheTestsOwnAndKeepsTheRest) {
    setenv("PROGRAM_PROCESS_PROBE", "from-the-test", 1);
    // printenv, not a shell: a shell would hide a duplicate entry by taking the last one.
    test::ProgramProcess print({"printenv", "PROGRAM_PROCESS_PROBE", "HOME"}, {"PROGRAM_PROCESS_PROBE=from-the-child"});
    EXPECT_EQ(print.WaitExit(kLimitMs), 0);
    // printenv prints the names in the order asked for, so a parent entry left beside the new one
    // would show up here.
    EXPECT_EQ(print.Output(), std::string("from-the-child\n") + std::getenv("HOME") + "\n");
    unsetenv("PROGRAM_PROCESS_PROBE");
}

TEST(ProgramProcess, KeepsOutputAndTheExitStatus) {
    test::ProgramProcess shell({"sh", "-c", "echo to-out; echo to-err >&2; exit 3"});
    EXPECT_TRUE(shell.WaitFor("to-err", kLimitMs)) << shell.Output();
    EXPECT_EQ(shell.WaitExit(kLimitMs), 3);
    EXPECT_EQ(shell.Output(), "to-out\nto-err\n");
    EXPECT_FALSE(shell.WaitFor("never written", kLimitMs));  // returns at once: it has ended
}

TEST(ProgramProcess, AProgramEndedByASignalHasNoExitStatus) {
    // exec puts sleep in the shell's own process, so the signal reaches it and no orphan is left.
    test::ProgramProcess sleeper({"sh", "-c", "echo up; exec sleep 600"});
    ASSERT_TRUE(sleeper.WaitFor("up", kLimitMs));
    EXPECT_FALSE(sleeper.Exited());
    sleeper.Signal(SIGTERM);
    EXPECT_EQ(sleeper.WaitExit(kLimitMs), -1);
    EXPECT_TRUE(sleeper.Exited());
}

}  // namespace
