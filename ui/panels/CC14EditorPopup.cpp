// The binding type editor: loading, reporting and drawing.
#include "ui/panels/CC14EditorPopup.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cstdio>

namespace TessaloomUI
{
// Edits one controller binding through a type choice and three number fields, and hands finished
// edits to onChange. setBinding loads the controls and records their values as the baseline in
// reported_. After that, onFieldChanged either reports a change at once or, during a drag, leaves
// it for the mouse release to settle. Reports go out through notifyChanged, which renews the
// baseline as it does so.
void CC14EditorPopup::GestureField::mouseUp(const visage::MouseEvent& e)
{
  NumericField::mouseUp(e);
  if (onGestureEnd)
    onGestureEnd();
}

CC14EditorPopup::CC14EditorPopup()
{
  setAcceptsKeystrokes(true);
  typeDropdown_.setItems({"7-bit CC", "CC14 (high res)"});
  typeDropdown_.selectedIndex = 0;
  typeDropdown_.setOnChange([this](int index) { onTypeChosen(index); });

  struct Setup
  {
    GestureField* field;
    const char* label;
    float min, max, def;
  };
  for (const Setup& s : {Setup{&channelField_, "Channel", 1.0f, 16.0f, 1.0f}, Setup{&msbField_, "MSB CC", 0, 127, 0},
                         Setup{&lsbField_, "LSB CC", 0, 127, 0}})
  {
    s.field->setRange(s.min, s.max, s.def);
    s.field->setLabel(s.label);
    s.field->setFormatter(&CC14EditorPopup::formatInteger);
    s.field->refreshText();
    // The lambdas outlive this loop's temporary table, so they need a copy of the pointer;
    // capturing s by reference would dangle.
    GestureField* f = s.field;
    f->setOnValueChange([this, f](float) { onFieldChanged(*f); });
    f->onGestureEnd = [this] { onFieldGestureEnd(); };
  }
  addChild(&typeDropdown_);
  addChild(&channelField_);
  addChild(&msbField_);
  addChild(&lsbField_);
}

// The children are members of this object, so they are detached before their own destructors run.
CC14EditorPopup::~CC14EditorPopup() { removeAllChildren(); }

std::string CC14EditorPopup::formatInteger(float v)
{
  char buffer[8];
  // The cast drops the fraction, so 64.9 shows as "64", the same number a report would carry.
  std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
  return buffer;
}

void CC14EditorPopup::setBinding(const std::string& paramId, bool cc14, int channel, int msb, int lsb)
{
  paramId_ = paramId;
  cc14_ = cc14;
  typeDropdown_.selectedIndex = cc14 ? 1 : 0;
  typeDropdown_.redraw();
  // Out-of-range input is pulled to the nearest limit: channel 0 loads as 1, controller 200 as
  // 127.
  channelField_.setValue(static_cast<float>(std::clamp(channel, 1, 16)));
  msbField_.setValue(static_cast<float>(std::clamp(msb, 0, 127)));
  lsbField_.setValue(static_cast<float>(std::clamp(lsb, 0, 127)));
  for (GestureField* f : {&channelField_, &msbField_, &lsbField_})
  {
    f->refreshText();
    f->redraw();
  }
  msbField_.setVisible(cc14);
  lsbField_.setVisible(cc14);
  // Read back from the fields, not the arguments, so the baseline holds the clamped values that a
  // later drag is compared with.
  reported_[0] = static_cast<int>(channelField_.value());
  reported_[1] = static_cast<int>(msbField_.value());
  reported_[2] = static_cast<int>(lsbField_.value());
  // A change held from before the load is dropped, so that releasing the button does not report it
  // under the new parameter id.
  dragPending_ = false;
  redraw();
}

void CC14EditorPopup::notifyChanged()
{
  reported_[0] = static_cast<int>(channelField_.value());
  reported_[1] = static_cast<int>(msbField_.value());
  reported_[2] = static_cast<int>(lsbField_.value());
  dragPending_ = false;
  // Both controller numbers are passed in 7-bit mode too, although their fields are hidden then;
  // the receiver must go by the cc14 flag.
  if (onChange)
    onChange(paramId_, cc14_, reported_[0], reported_[1], reported_[2]);
}

void CC14EditorPopup::onTypeChosen(int index)
{
  cc14_ = index == 1;
  // Hiding a field keeps its number, so switching to 7-bit and back brings the same pair up again.
  msbField_.setVisible(cc14_);
  lsbField_.setVisible(cc14_);
  redraw();
  notifyChanged();
}

// A drag reports once when it ends (each report rewrites the controller configuration file); typed entries and
// double-click resets report at once.
void CC14EditorPopup::onFieldChanged(GestureField& field)
{
  if (field.isDragging())
  {
    dragPending_ = true;
    return;
  }
  notifyChanged();
}

void CC14EditorPopup::onFieldGestureEnd()
{
  // A release also arrives after a plain click, when there is nothing held to report.
  if (!dragPending_)
    return;
  dragPending_ = false;
  // Compares whole numbers: a drag from 64.0 to 64.7 counts as unchanged.
  const bool changed = reported_[0] != static_cast<int>(channelField_.value()) ||
                       reported_[1] != static_cast<int>(msbField_.value()) ||
                       reported_[2] != static_cast<int>(lsbField_.value());
  if (changed)
    notifyChanged();
}

void CC14EditorPopup::resized()
{
  // 74 is the left edge of 66 plus a right margin of 8; the casts keep whole pixels, so a width of
  // 200.5 gives 126.
  const float w = static_cast<float>(static_cast<int>(width() - 74.0f));
  typeDropdown_.setBounds(66, 26, w, 22);
  channelField_.setBounds(66, 52, w, 22);
  msbField_.setBounds(66, 78, w, 22);
  lsbField_.setBounds(66, 104, w, 22);
}

void CC14EditorPopup::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(0x20000000);
  canvas.roundedRectangle(-1, 1, w + 2, h + 1, 7);
  canvas.setColour(kColourPanelFace);
  canvas.roundedRectangle(0, 0, w, h, 6);
  canvas.setColour(0x30000000);
  canvas.roundedRectangleBorder(0, 0, w, h, 6, 0.5f);
  canvas.setColour(kColourText);
  canvas.text("CC BINDING", numberFont(canvas, 12), visage::Justification::Left, 10, 6, w - 20, 16);
  const visage::Font small = numberFont(canvas, 9);
  canvas.setColour(0xA06B5E48);
  // The label tops repeat the field tops set in resized, so the two must be changed together.
  canvas.text("Type", small, visage::Justification::Left, 8, 26, 52, 22);
  canvas.text("Channel", small, visage::Justification::Left, 8, 52, 52, 22);
  if (cc14_)
  {
    canvas.text("MSB CC", small, visage::Justification::Left, 8, 78, 52, 22);
    canvas.text("LSB CC", small, visage::Justification::Left, 8, 104, 52, 22);
  }
}
}  // namespace TessaloomUI
