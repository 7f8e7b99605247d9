// The main function of the end-to-end tests: each test runs as a process of its own (CTest runs
// one test a process), and each such process first moves into a network of its own.
#include <gtest/gtest.h>

#include "support/own_network.hpp"

int main(int argc, char** argv) {
  quarnel::testing::enter_own_network();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
