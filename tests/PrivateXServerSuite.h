// The private X server in GoogleTest: the check every window test makes before it opens a display, and a fixture
// base whose suite runs under one server. A test never reaches the user's display: without a private server it
// skips (no Xvfb binary) or fails (the server did not start).
#pragma once

#include "tests/PrivateXServer.h"

#include <gtest/gtest.h>

// In a test's body or its fixture's SetUp, after starting `server`: returns from there, skipping the test where no
// Xvfb binary is installed and failing it where the server is not running.
#define REQUIRE_PRIVATE_X_SERVER(server)                                                                               \
  do                                                                                                                   \
  {                                                                                                                    \
    if ((server).missingXvfb())                                                                                        \
      GTEST_SKIP() << "no Xvfb binary: the test needs a private X server (scripts/setup --tests)";                     \
    ASSERT_TRUE((server).running()) << "Xvfb did not start";                                                           \
  } while (false)

// A suite under one private X server, started before its first test on the screen Derived names as kScreen
// ("WxHxDepth") and stopped after its last. Derived's SetUp begins with REQUIRE_PRIVATE_X_SERVER(server).
template <class Derived, class Base = testing::Test> class PrivateXServerSuite : public Base
{
protected:
  static void SetUpTestSuite() { server.start(Derived::kScreen); }
  static void TearDownTestSuite() { server.stop(); }

  static inline PrivateXServer server;
};
