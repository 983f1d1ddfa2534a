// Work that other threads (file dialogs) hand to the plug-in's UI thread, shared with them by shared_ptr.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// A dialog thread never touches the plug-in: it only posts here, and the plug-in runs the posted work from its
// idle tick. The plug-in's destructor closes the inbox first; from then on posts are dropped, so a result that
// arrives during or after destruction is never applied. The mutex makes "closed" and "queued" one decision.
class UiInbox
{
public:
  // Any thread. False, with the task destroyed on the caller's thread, once the inbox is closed.
  bool Post(std::function<void()> task)
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (!mClosed)
      {
        mTasks.push_back(std::move(task));
        return true;
      }
    }
    return false;
  }

  // UI thread, owner alive: runs what was posted before the call, in order, outside the lock (a task may post).
  // Returns how many ran.
  int Drain()
  {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      tasks.swap(mTasks);
    }
    for (auto& task : tasks)
      task();
    return static_cast<int>(tasks.size());
  }

  // The owner's destructor, first thing: drops what is queued and refuses every later post.
  void Close()
  {
    std::vector<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
    dropped.swap(mTasks);
  }

private:
  std::mutex mMutex;
  std::vector<std::function<void()>> mTasks;
  bool mClosed = false;
};
