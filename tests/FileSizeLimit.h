// A limit on the size of the files this process writes, as a full disk sets one: a write past it fails (SIGXFSZ is
// ignored meanwhile, so the write returns an error rather than ending the process). Lifted on Lift or destruction.
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    if (getrlimit(RLIMIT_FSIZE, &mSaved) != 0)
      return;
    mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = mSaved;
    small.rlim_cur = bytes;
    mApplied = setrlimit(RLIMIT_FSIZE, &small) == 0;
    mHeld = true;
  }
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit holds; a test asserts it before it writes.
  bool Applied() const { return mApplied; }
  void Lift()
  {
    if (!mHeld)
      return;
    setrlimit(RLIMIT_FSIZE, &mSaved);
    std::signal(SIGXFSZ, mPreviousHandler);
    mHeld = false;
    mApplied = false;
  }

private:
  rlimit mSaved{};
  void (*mPreviousHandler)(int) = SIG_DFL;
  bool mHeld = false;
  bool mApplied = false;
};
