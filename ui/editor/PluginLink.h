// What the editor may ask of the plug-in: parameters by index and value, host gestures, messages, and what the
// plug-in publishes for it to show.
#pragma once

#include "core/DisplaySnapshot.h"

#include <string>

namespace TessaloomUI
{
// The editor never sees the plug-in class itself; the plug-in hands it one of these. UI thread only.
class PluginLink
{
public:
  virtual ~PluginLink() = default;

  // Parameters by EParams index. Every read of an index without a parameter gives 0 (and hasParam false), so a
  // caller that checks nothing still never dereferences a missing parameter.
  virtual bool hasParam(int index) const = 0;
  virtual double paramValue(int index) const = 0;
  virtual double paramDefault(int index) const = 0;
  virtual double paramMin(int index) const = 0;
  virtual double paramMax(int index) const = 0;
  // Plain value to 0..1 through the parameter's shape, clamped.
  virtual double toNormalized(int index, double plainValue) const = 0;
  // The plug-in's text for a plain value of the parameter, with its unit.
  virtual std::string displayText(int index, double plainValue) const = 0;
  // The same text without the unit, and the unit alone (empty when the parameter has none).
  virtual std::string displayValue(int index, double plainValue) const { return displayText(index, plainValue); }
  virtual std::string unitLabel(int index) const
  {
    (void)index;
    return {};
  }
  // The stable id under which controller bindings and MIDI learn name the parameter; empty when it has none.
  virtual std::string paramStringId(int index) const = 0;

  // Semitones snapped to a pitch mode and scale as the engine snaps grain pitch.
  virtual float quantizePitchToScale(float semitones, int mode, int scale) const = 0;

  // The host-gesture triple, in this order, for every edit.
  virtual void beginParamChange(int index) = 0;
  virtual void sendParamValue(int index, double normalizedValue) = 0;
  virtual void endParamChange(int index) = 0;

  // An editor-to-plug-in message (EMsgTag); handled synchronously. False when it was not handled.
  virtual bool sendMessage(int msgTag, int ctrlTag, int dataSize, const void* data) = 0;

  // The plug-in's display snapshot as last published; the parts it names when it asks the editor to show them
  // are current.
  virtual const DisplaySnapshot& display() const = 0;
};
}  // namespace TessaloomUI
