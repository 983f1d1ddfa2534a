// A private Xvfb server for window tests and benchmarks: it picks a free display number, points DISPLAY at it, and
// ends with the process even when a test crashes.
#pragma once

#include <string>
#include <sys/types.h>

class PrivateXServer
{
public:
  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer() { stop(); }

  // False when no Xvfb binary is installed (missingXvfb() tells) or the server did not come up; DISPLAY is set only
  // on success.
  bool start(const char* screen = "800x600x24");
  // Ends the server; DISPLAY, where it still names this server, is unset, so nothing later reaches another one.
  void stop();
  bool running() const { return pid_ > 0; }
  // Stops the server's process (SIGSTOP), as a machine busy enough to starve it would, and lets it run on again.
  // stop() ends a paused server too.
  bool pause() const;
  void resume() const;
  // Whether the last start found no Xvfb binary on PATH: the one reason a window test skips rather than fails.
  bool missingXvfb() const { return missingXvfb_; }
  const std::string& display() const { return display_; }
  // Points DISPLAY at this server again, after another server has taken it; false when it is not running.
  bool pointDisplayHere() const;

  // The Xvfb binary on PATH, or empty.
  static std::string findXvfb() { return findOnPath("Xvfb"); }
  // The program `name` on PATH, or empty.
  static std::string findOnPath(const char* name);

private:
  pid_t pid_ = -1;
  bool missingXvfb_ = false;
  std::string display_;
};
