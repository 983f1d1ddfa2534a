// controllers.json's binding, source and registry objects: reading with validation, writing with the optional
// members left out where they hold their defaults.
#pragma once

#include "controllers/kelvaro/Binding.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kelvaro
{
// The numbers a source may hold; anything outside is a malformed binding that is dropped on reading.
inline constexpr int kMaxArcRing = 7;  // rings 0..3 and their second page 4..7
inline constexpr int kMaxEncoderBank = 15;
inline constexpr int kMaxEncoderIndex = 63;

// Nothing here throws. A source or binding that is missing, of the wrong type or out of range reads as none.
std::optional<BindingSource> ReadBindingSourceJson(const nlohmann::json& source);
// An element without "source" or with an empty "param" reads as none, without a log line; a malformed one is
// dropped with a log line naming what was wrong.
std::optional<Binding> ReadBindingJson(const nlohmann::json& element);
// Each readable element is appended in order, duplicates of a source included.
BindingRegistry::List ReadBindingListJson(const nlohmann::json& array);
// Clears the registry, then adds every readable element of "devices" (an element repeating a source rebinds it).
// False when the root is not an object. problem, when given, names the first part of "devices" whose shape is
// wrong ("devices" missing or not an object, a device's bindings not an array): a part that nothing could be
// read from and that a save would drop.
bool ReadBindingRegistryJson(BindingRegistry& bindings, const nlohmann::json& root, std::string* problem = nullptr);

// Nesting a configuration never needs (it uses 7): deeper text is refused before the parser builds anything.
inline constexpr int kMaxJsonNesting = 32;
// The text as JSON; a discarded value when it does not parse or nests deeper than kMaxJsonNesting. Never throws.
nlohmann::json ParseJsonText(const std::string& text);

nlohmann::json WriteBindingSourceJson(const BindingSource& source);
nlohmann::json WriteBindingJson(const Binding& binding);
nlohmann::json WriteBindingListJson(const BindingRegistry::List& list);
// {"devices": ..., "version": 1}, dumped with an indent of 2; invalid UTF-8 in an id is replaced, never thrown.
std::string WriteBindingRegistryJson(const BindingRegistry& bindings);

const char* CurveName(Curve curve);
}  // namespace kelvaro
