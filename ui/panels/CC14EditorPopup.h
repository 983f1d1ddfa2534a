// The binding type editor of the controllers panel: 7-bit controller or 14-bit MSB/LSB pair, and its channel.
#pragma once

#include "ui/controls/Dropdown.h"
#include "ui/controls/NumericField.h"

#include "platform/visage/Frame.h"

#include <functional>
#include <string>

namespace TessaloomUI
{
class CC14EditorPopup : public visage::Frame
{
public:
  // A field that tells its owner when a drag gesture ends, so that a drag is reported once, not per step.
  class GestureField : public NumericField
  {
  public:
    std::function<void()> onGestureEnd;
    void mouseUp(const visage::MouseEvent& e) override;
  };

  CC14EditorPopup();
  ~CC14EditorPopup() override;

  // Receives every finished edit (UI thread); unset, edits stay local.
  std::function<void(const std::string& paramId, bool cc14, int channel, int msbCC, int lsbCC)> onChange;

  // Loads a binding, values clamped to the fields' ranges; reports nothing.
  void setBinding(const std::string& paramId, bool cc14, int channel, int msb, int lsb);
  // Reports the current values, truncated to integers.
  void notifyChanged();

  const std::string& paramId() const { return paramId_; }
  bool isCC14() const { return cc14_; }
  Dropdown& typeDropdown() { return typeDropdown_; }
  GestureField& channelField() { return channelField_; }
  GestureField& msbField() { return msbField_; }
  GestureField& lsbField() { return lsbField_; }

  static std::string formatInteger(float v);

  void draw(visage::Canvas& canvas) override;
  void resized() override;

private:
  void onTypeChosen(int index);
  void onFieldChanged(GestureField& field);
  void onFieldGestureEnd();

  std::string paramId_;
  bool cc14_ = false;
  Dropdown typeDropdown_;
  GestureField channelField_;
  GestureField msbField_;
  GestureField lsbField_;
  // Values last reported (or loaded): a drag that ends where it began reports nothing.
  int reported_[3] = {1, 0, 0};
  bool dragPending_ = false;
};
}  // namespace TessaloomUI
