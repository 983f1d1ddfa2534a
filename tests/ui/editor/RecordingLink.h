// A plug-in link that passes everything to the real plug-in's link and records the messages the editor sends;
// chosen parameters can be made to read a fixed value (values a real parameter could never hold), and the display
// snapshot can be one the test fills in.
#pragma once

#include "ui/editor/PluginLink.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace TessaloomTest
{
struct SentMessage
{
  int tag = 0;
  int ctrlTag = 0;
  std::vector<unsigned char> bytes;
  bool operator==(const SentMessage&) const = default;
};

// Little-endian payload bytes, built the way the plug-in reads them.
class Bytes
{
public:
  Bytes& i32(int32_t v)
  {
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
      out.push_back(static_cast<unsigned char>(u >> (8 * k)));
    return *this;
  }
  Bytes& f32(float v)
  {
    int32_t i = 0;
    std::memcpy(&i, &v, 4);
    return i32(i);
  }
  Bytes& cstr(const std::string& s)
  {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    return *this;
  }
  std::vector<unsigned char> out;
};

class RecordingLink final : public TessaloomUI::PluginLink
{
public:
  explicit RecordingLink(TessaloomUI::PluginLink& inner) : inner_(inner) {}

  bool hasParam(int index) const override { return inner_.hasParam(index); }
  double paramValue(int index) const override
  {
    const auto it = overrides.find(index);
    return it != overrides.end() ? it->second : inner_.paramValue(index);
  }
  double paramDefault(int index) const override { return inner_.paramDefault(index); }
  double paramMin(int index) const override { return inner_.paramMin(index); }
  double paramMax(int index) const override { return inner_.paramMax(index); }
  double toNormalized(int index, double plainValue) const override { return inner_.toNormalized(index, plainValue); }
  std::string displayText(int index, double plainValue) const override { return inner_.displayText(index, plainValue); }
  std::string paramStringId(int index) const override { return inner_.paramStringId(index); }
  void beginParamChange(int index) override { inner_.beginParamChange(index); }
  void sendParamValue(int index, double normalizedValue) override { inner_.sendParamValue(index, normalizedValue); }
  void endParamChange(int index) override { inner_.endParamChange(index); }
  float quantizePitchToScale(float semitones, int mode, int scale) const override
  {
    return inner_.quantizePitchToScale(semitones, mode, scale);
  }
  const DisplaySnapshot& display() const override { return shown != nullptr ? *shown : inner_.display(); }
  bool sendMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
  {
    SentMessage m{msgTag, ctrlTag, {}};
    if (data != nullptr && dataSize > 0)
      m.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + dataSize);
    messages.push_back(std::move(m));
    return true;
  }

  std::vector<SentMessage> messages;
  std::map<int, double> overrides;
  const DisplaySnapshot* shown = nullptr;

private:
  TessaloomUI::PluginLink& inner_;
};
}  // namespace TessaloomTest
