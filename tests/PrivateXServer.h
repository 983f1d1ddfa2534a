// A private Xvfb server for window tests: it picks a free display number, points DISPLAY at it, and ends with the
// test process even when a test crashes.
#pragma once

#include <string>
#include <sys/types.h>

class PrivateXServer
{
public:
  ~PrivateXServer() { stop(); }

  // False when no Xvfb binary is installed or the server did not come up; DISPLAY is set only on success.
  bool start(const char* screen = "800x600x24");
  void stop();
  const std::string& display() const { return display_; }

  // The Xvfb binary on PATH, or empty.
  static std::string findXvfb();

private:
  pid_t pid_ = -1;
  std::string display_;
};
