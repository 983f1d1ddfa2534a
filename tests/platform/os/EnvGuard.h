// Test helper: sets or unsets environment variables for one test and restores them afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Changes environment variables of the whole process and puts them back when the guard is
// destroyed. Set saves the old value before each change, and the destructor undoes the saved
// entries from last to first.
class EnvGuard
{
public:
  ~EnvGuard()
  {
    // Newest first, so a variable set twice ends at its first value: from 1, setting 2 and then 3
    // saves 1 and 2, and undoing writes 2, then 1.
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it)
    {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  void Set(const char* name, const char* value)
  {
    Save(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

private:
  void Save(const char* name)
  {
    // Copied into a string at once, because a later setenv may invalidate the pointer getenv
    // returned.
    const char* old = std::getenv(name);
    mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};
