// The private X server of the hosts that tests run in this test process. A standalone host keeps one X
// connection for the life of the process, so every suite that opens a host's window uses this one server, started
// on first use and stopped when the process ends.
#pragma once

#include "tests/PrivateXServer.h"

// Points DISPLAY at the server, where it runs: another suite's server may have taken it meanwhile.
inline PrivateXServer& HostXServer()
{
  static PrivateXServer server;
  static const bool started = server.start("1920x1200x24");
  if (started)
    server.pointDisplayHere();
  return server;
}
