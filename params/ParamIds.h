// Stable string ids of parameters, under which controller bindings are stored by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct ParamIdHash
{
  using is_transparent = void;
  size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};

// Exact, case-sensitive keys; lookups may use std::string_view without building a std::string.
using ParamIdMap = std::unordered_map<std::string, int, ParamIdHash, std::equal_to<>>;

// Any thread. Filled once during static initialisation, before any plug-in exists, and never changed.
const ParamIdMap& ParamIdByString();

// Any thread: the EParams index of a stable id, or -1 when the id names no parameter.
int FindParamIdByString(std::string_view id);
