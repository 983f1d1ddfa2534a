// The controllers panel's look and mouse handling. The draw also rebuilds the click zones the mouse handlers test.
#include "ui/panels/ControllersPanel.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace TessaloomUI
{
namespace
{
// Paints a device list beside a binding table and turns presses, drags and wheel turns into calls
// to the owner. Channel and controller edits stay in a drag or a pending wheel edit, appear in the
// cell through shownCellValue, and go out through reportCellValue once the gesture ends. An edit
// doesn't write the bindings map: the owner receives the new source through onSetSource. Because
// the handlers use positions from the last paint, they look the binding up again by parameter id
// before they act on it.
constexpr float kTableX = 184.0f;
// Distance between row tops. It is 3 more than the row height, so the cells of neighbouring rows
// can't overlap.
constexpr float kRowPitch = 23.0f;
constexpr float kRowHeight = 20.0f;
// The warning strip pushes everything below it down by this much.
constexpr float kStripHeight = 22.0f;
constexpr float kPopupWidth = 210.0f;
constexpr float kPopupHeight = 140.0f;
// Takes the place of a number where a row has no channel or controller to show.
constexpr const char* kDash = "\xE2\x80\x94";

using visage::Justification;

// Colour is canvas state that lasts until the next setColour, so each of these helpers sets it
// first and callers needn't care what was drawn before.
void box(visage::Canvas& c, uint32_t colour, float x, float y, float w, float h, float r)
{
  c.setColour(colour);
  c.roundedRectangle(x, y, w, h, r);
}

void fillRect(visage::Canvas& c, uint32_t colour, float x, float y, float w, float h)
{
  c.setColour(colour);
  c.rectangle(x, y, w, h);
}

void label(visage::Canvas& c, const std::string& text, const visage::Font& font, uint32_t colour, Justification j,
           float x, float y, float w, float h)
{
  c.setColour(colour);
  c.text(text, font, j, x, y, w, h);
}

// Channels count from 1, controllers from 0. A channel of 17 becomes 16 and 0 becomes 1, while a
// controller of 130 becomes 127. Any kind other than the channel gets the controller range.
int32_t clampCell(int32_t kind, int32_t v)
{
  return kind == ControllersPanel::kDragChannel ? std::clamp(v, 1, 16) : std::clamp(v, 0, 127);
}
}  // namespace

// Picks what a cell displays: the value of a running drag first, then a pending wheel edit, then
// the stored source. Both the kind and the parameter must match, so editing a row's channel leaves
// its controller cell alone.
int32_t ControllersPanel::shownCellValue(const std::string& paramId, int32_t kind, int32_t sourceValue,
                                         bool& live) const
{
  // Cleared on each call because drawBoundRow passes the same flag for both of its cells.
  live = false;
  if (dragKind_ == kind && dragParamId_ == paramId)
  {
    live = true;
    return dragValue_;
  }
  if (wheelEdit_.kind == kind && wheelEdit_.paramId == paramId)
  {
    live = true;
    return wheelEdit_.value;
  }
  return sourceValue;
}

void ControllersPanel::draw(visage::Canvas& canvas)
{
  // The zones of the last paint stay stored while the panel is closed, so the press, drag, release
  // and wheel handlers test open_ as well.
  if (!open_)
    return;
  const float w = width(), h = height();
  // Two translucent offset shapes form the shadow. They must come before the face, which covers
  // all but their edges.
  box(canvas, 0x50000000, 3, 3, w, h, 6);
  box(canvas, 0x30000000, 1.5f, 1.5f, w + 1, h + 1, 6);
  box(canvas, kColourPanelFace, 0, 0, w, h, 6);
  canvas.setColour(0x408A735E);
  canvas.roundedRectangleBorder(0, 0, w, h, 6, 0.5f);

  const visage::Font main = numberFont(canvas, 9);
  const visage::Font small = numberFont(canvas, 8);
  // Vertical shift for all content under the strip: the first device row starts at 38, or at 60
  // with the warning shown.
  const float s = warningShown_ ? kStripHeight : 0.0f;
  if (warningShown_)
  {
    box(canvas, 0x30D98265, 0, 0, w, kStripHeight, 6);
    fillRect(canvas, 0x60D98265, 0, 21, w, 1);
    // With a suggested port, 170 units at the right stay free of text. On a panel 700 wide the
    // text gets 700 - 12 - 170 = 518 units, against 676 without one.
    const float r = suggestedPort_.empty() ? 12.0f : 170.0f;
    std::string text = suggestedPort_.empty()
                         ? "Ring feedback needs a MIDI output. Set it in Preferences > MIDI Output."
                         : "Ring feedback needs a MIDI output.";
    if (portOpenFailed_)
      text += " Couldn't open the port.";
    label(canvas, text, small, kColourText, Justification::Left, 12, 0, w - 12 - r, kStripHeight);
  }

  fillRect(canvas, 0xCC95490F, 12, s + 14, 2.5f, 14);
  label(canvas, "CONTROLLERS", main, kColourText, Justification::Left, 18.5f, s + 12, 148, 18);
  drawDeviceList(canvas, s);

  // mouseWheel compares the pointer with this edge. It is set before the early return below, so it
  // holds even when no device is selected.
  deviceListRight_ = 172.0f;
  fillRect(canvas, 0x208A735E, 172, s + 12, 1, h - 24 - s);
  if (selectedDevice_.empty())
  {
    label(canvas, "Select a device to view bindings.", main, kColourInk, Justification::Left, kTableX, s + 12, w - 196,
          20);
    return;
  }
  const float y = drawHeader(canvas, s);
  // This device gets its own editor in place of the table. Its bounds are set again on each paint,
  // so it follows the header rows and the panel size.
  if (selectedDevice_ == "monome-arc")
  {
    arcPopup_.setBounds(kTableX, std::trunc(y), std::trunc(w - 196), std::trunc(h - y - 12));
    if (!arcPopup_.isOpen())
      arcPopup_.open();
    return;
  }
  // Reached for every other selected device, so the arc editor can't stay open over the table.
  if (arcPopup_.isOpen())
    arcPopup_.close();
  drawTable(canvas, y);
}

void ControllersPanel::drawDeviceList(visage::Canvas& canvas, float s)
{
  const visage::Font main = numberFont(canvas, 9);
  // Without this the zones would pile up with every paint.
  deviceHitZones_.clear();
  float rowY = s + 38;
  for (const ControllerDeviceEntry& d : devices_)
  {
    const bool selected = d.id == selectedDevice_;
    // A selected device keeps its full text colour even when disconnected; only its dot shows the
    // state.
    const bool dim = !d.connected && !selected;
    if (selected)
      box(canvas, 0x28B65E45, 10, rowY - 1, 152, 20, 3);
    canvas.setColour(d.connected ? 0xFF5A9A6A : dim ? 0x506B5E48 : 0x806B5E48);
    canvas.circle(16 + 3.5f, rowY + 6.5f + 3.5f, 3.5f);
    label(canvas, d.label, main,
          selected ? kColourText
          : dim    ? 0x606B5E48
                   : kColourInk,
          Justification::Left, 28, rowY, 136, 20);
    deviceHitZones_.push_back({{10, rowY - 1, 152, 20}, d.id});
    rowY += 24;
  }
  if (devices_.empty())
    label(canvas, "No devices detected.", main, kColourInk, Justification::Left, 12, s + 38, 148, 20);
}

// Draws the profile buttons and the optional name and mode labels, then returns the y at which the
// content below may start. That is s + 38 plus 26 for each optional row: with no strip and both
// rows shown, 38 + 26 + 26 = 90.
float ControllersPanel::drawHeader(visage::Canvas& canvas, float s)
{
  const visage::Font small = numberFont(canvas, 8);
  const bool hasProfile = !activeProfile_.empty();
  box(canvas, 0x38B65E45, 370, s + 14, 56, 18, 2);
  label(canvas, "Save As", small, kColourInk, Justification::Centre, 370, s + 12, 56, 22);
  box(canvas, hasProfile ? 0x388A735E : 0x188A735E, 432, s + 14, 56, 18, 2);
  label(canvas, "Del", small, hasProfile ? kColourInk : 0x406B5E48, Justification::Centre, 432, s + 12, 56, 22);
  saveAsRect_ = {370, s + 12, 56, 22};
  // Without an active profile the button is drawn faded and its zone is reset, so the place from
  // an earlier paint is not kept.
  deleteRect_ = hasProfile ? PanelRect{432, s + 12, 56, 22} : PanelRect{};

  float y = s + 38;
  if (nameFieldActive_)
  {
    label(canvas, "Name:", small, 0x806B5E48, Justification::Left, kTableX, y, 40, 22);
    y += 26;
  }
  if (!modes_.empty())
  {
    label(canvas, "Mode:", small, 0x806B5E48, Justification::Left, kTableX, y, 44, 22);
    // Stays null for any other mode, and then no status is drawn.
    const char* status = nullptr;
    if (activeMode_ == "sysex-remote")
      status = remoteActive_ ? "Remote: active" : "Remote: waiting for device";
    else if (activeMode_ == "14bit-cc")
      status = "see plan note";
    if (status != nullptr)
      label(canvas, status, small, 0x606B5E48, Justification::Left, 454, y, width() - 196 - 270, 22);
    y += 26;
  }
  return y;
}

void ControllersPanel::drawTable(visage::Canvas& canvas, float y)
{
  // 196 is the table's left edge of 184 plus a margin of 12 at the right.
  const float w = width(), h = height(), tableW = w - 196;
  const visage::Font main = numberFont(canvas, 9);
  const visage::Font small = numberFont(canvas, 8);
  // The button exists for MIDI CC devices alone. The other branch drops the zone left by a device
  // that had it.
  if (isMidiCCDevice(selectedDevice_))
  {
    box(canvas, 0x288A735E, w - 64, y + 1, 52, 18, 2);
    label(canvas, "Rst all", small, kColourInk, Justification::Centre, w - 64, y, 52, 20);
    resetAllRect_ = {w - 64, y, 52, 20};
  }
  else
    resetAllRect_ = {};
  label(canvas, "Param", small, kColourInk, Justification::Left, kTableX, y, 120, 20);
  label(canvas, "Ch", small, kColourInk, Justification::Centre, 310, y, 32, 20);
  label(canvas, "CC", small, kColourInk, Justification::Centre, 348, y, 36, 20);
  label(canvas, "[Lrn]", small, kColourInk, Justification::Centre, 390, y, 38, 20);
  label(canvas, "[Rst]", small, kColourInk, Justification::Centre, 434, y, 28, 20);
  label(canvas, "Type", small, kColourInk, Justification::Centre, 468, y, 38, 20);
  y += 22;
  fillRect(canvas, 0x188A735E, kTableX, y, tableW, 1);
  y += 4;
  const float rowsTop = y;

  // Emptied before the early return, so a table without parameters leaves no old rows to press.
  rows_.clear();
  if (bindableParams_.empty())
  {
    label(canvas, "No bindable params configured.", main, kColourInk, Justification::Left, kTableX, rowsTop, tableW,
          20);
    return;
  }
  // Bound parameters come first and unbound ones after, each group in the order of
  // bindableParams_. The pointers refer into the panel's own containers and are used within this
  // call only. A binding whose parameter isn't in bindableParams_ gets no row.
  std::vector<const ControllerBinding*> bound;
  std::vector<const std::string*> unbound;
  for (const std::string& id : bindableParams_)
  {
    auto it = bindings_.find(id);
    if (it != bindings_.end())
      bound.push_back(&it->second);
    else
      unbound.push_back(&id);
  }
  // The extra 5 is the gap around the divider between the groups. Twenty parameters give 23 * 20 +
  // 5 = 465, so with 300 visible the largest scroll is 165.
  const float contentH = kRowPitch * static_cast<float>(bindableParams_.size()) + 5;
  const float visibleH = h - rowsTop - 12;
  maxScroll_ = std::max(0.0f, contentH - visibleH);
  // Clamped again on each paint, because the list may have shrunk or the panel grown since the
  // last scroll.
  scrollOffset_ = std::clamp(scrollOffset_, 0.0f, maxScroll_);

  canvas.save();
  canvas.setClip(180, rowsTop, tableW + 8, visibleH);
  float rowY = rowsTop - scrollOffset_;
  // Runs on across both groups, so the striping keeps alternating past the divider.
  int index = 0;
  for (const ControllerBinding* b : bound)
  {
    drawBoundRow(canvas, *b, index++, rowY);
    rowY += kRowPitch;
  }
  if (!unbound.empty())
  {
    fillRect(canvas, 0x188A735E, kTableX, rowY + 2, tableW, 1);
    rowY += 5;
    for (const std::string* id : unbound)
    {
      drawUnboundRow(canvas, *id, index++, rowY);
      rowY += kRowPitch;
    }
  }
  // The clip ends at w - 8 while the scroll bar spans w - 9 to w - 6, so the bar has to be drawn
  // after the clip is lifted.
  canvas.restore();

  // The test also keeps the division by maxScroll_ below from dividing by zero.
  if (maxScroll_ > 0)
  {
    fillRect(canvas, 0x188A735E, w - 9, rowsTop, 3, visibleH);
    // The thumb takes the visible share of the track: 300 of 465 gives about 194. The floor of 20
    // keeps it easy to see in long lists, and the thumb's travel is reduced to match.
    const float thumbH = std::max(visibleH / contentH * visibleH, 20.0f);
    const float thumbY = rowsTop + scrollOffset_ / maxScroll_ * (visibleH - thumbH);
    box(canvas, 0x606B5E48, w - 9, thumbY, 3, thumbH, 1.5f);
  }
}

// Draws one bound row and records its zones in panel coordinates with the scroll already applied,
// so the mouse handlers compare the pointer directly. Cells that don't apply to the row keep their
// default zone.
void ControllersPanel::drawBoundRow(visage::Canvas& canvas, const ControllerBinding& b, int index, float rowY)
{
  const float tableW = width() - 196;
  const visage::Font main = numberFont(canvas, 9);
  const visage::Font small = numberFont(canvas, 8);
  BindingRow row;
  row.paramId = b.param;
  row.bound = true;
  // The bar at the left edge marks a binding that differs from the default.
  if (!b.isDefault)
    fillRect(canvas, 0x60B65E45, 180, rowY, 3, kRowHeight);
  if (index % 2 == 0)
    box(canvas, 0x0C8A735E, 182, rowY - 1, tableW + 4, kRowHeight, 2);
  label(canvas, b.param, main, b.isDefault ? kColourInk : kColourText, Justification::Left, kTableX, rowY, 120,
        kRowHeight);
  row.param = {kTableX, rowY, 120, kRowHeight};

  // Null when the binding has another kind of source. The row then shows dashes and gets no
  // channel, controller or type zone.
  const auto* cc = std::get_if<CCSource>(&b.source);
  if (cc != nullptr)
  {
    bool live = false;
    const int32_t channel = shownCellValue(b.param, kDragChannel, cc->channel, live);
    label(canvas, std::to_string(channel), small, live ? kColourAccent : kColourInk, Justification::Centre, 310, rowY,
          32, kRowHeight);
    const int32_t number = shownCellValue(b.param, kDragController, cc->cc, live);
    label(canvas, std::to_string(number), small, live ? kColourAccent : kColourInk, Justification::Centre, 348, rowY,
          36, kRowHeight);
    row.channel = {310, rowY, 32, kRowHeight};
    row.controller = {348, rowY, 36, kRowHeight};
  }
  else
  {
    label(canvas, kDash, small, 0x406B5E48, Justification::Centre, 310, rowY, 32, kRowHeight);
    label(canvas, kDash, small, 0x406B5E48, Justification::Centre, 348, rowY, 36, kRowHeight);
  }

  box(canvas, learnParam_ == b.param ? kColourAccent : 0x60B65E45, 390, rowY + 1, 38, 18, 2);
  label(canvas, "Lrn", small, kColourText, Justification::Centre, 390, rowY, 38, kRowHeight);
  row.learn = {390, rowY, 38, kRowHeight};

  const bool resettable = isMidiCCDevice(selectedDevice_);
  box(canvas, resettable ? 0x308A735E : 0x188A735E, 434, rowY + 1, 28, 18, 2);
  label(canvas, "Rst", small, resettable ? kColourInk : 0x406B5E48, Justification::Centre, 434, rowY, 28, kRowHeight);
  if (resettable)
    row.reset = {434, rowY, 28, kRowHeight};

  if (cc != nullptr)
  {
    // The cell stays lit while its popup is open; pressing it again closes the popup.
    const bool editing = cc14Popup_.isVisible() && cc14Popup_.paramId() == b.param;
    box(canvas, editing ? kColourAccent : 0x50B65E45, 468, rowY + 1, 38, 18, 2);
    label(canvas, b.cc14 ? "CC14" : "7-bit", small, kColourText, Justification::Centre, 468, rowY, 38, kRowHeight);
    row.type = {468, rowY, 38, kRowHeight};
  }
  rows_.push_back(std::move(row));
}

// Only the learn cell gets a zone, since learning is the one action offered for a parameter
// without a binding. The faded Rst is just a picture.
void ControllersPanel::drawUnboundRow(visage::Canvas& canvas, const std::string& paramId, int index, float rowY)
{
  const float tableW = width() - 196;
  const visage::Font main = numberFont(canvas, 9);
  const visage::Font small = numberFont(canvas, 8);
  if (index % 2 == 0)
    box(canvas, 0x088A735E, 182, rowY - 1, tableW + 4, kRowHeight, 2);
  label(canvas, paramId, main, 0x506B5E48, Justification::Left, kTableX, rowY, 120, kRowHeight);
  label(canvas, kDash, small, 0x286B5E48, Justification::Centre, 310, rowY, 32, kRowHeight);
  label(canvas, kDash, small, 0x286B5E48, Justification::Centre, 348, rowY, 36, kRowHeight);
  box(canvas, learnParam_ == paramId ? kColourAccent : 0x38B65E45, 390, rowY + 1, 38, 18, 2);
  label(canvas, "Lrn", small, 0x8030281F, Justification::Centre, 390, rowY, 38, kRowHeight);
  box(canvas, 0x108A735E, 434, rowY + 1, 28, 18, 2);
  label(canvas, "Rst", small, 0x286B5E48, Justification::Centre, 434, rowY, 28, kRowHeight);
  BindingRow row;
  row.paramId = paramId;
  row.bound = false;
  row.learn = {390, rowY, 38, kRowHeight};
  rows_.push_back(std::move(row));
}

void ControllersPanel::mouseDown(const visage::MouseEvent& e)
{
  if (!open_)
    return;
  // Must come first: the edit is reported against the selected device and its bindings, and the
  // press may switch the device and clear both.
  commitPendingWheelEdit();
  const float x = e.x(), y = e.y();

  if (cc14Popup_.isVisible())
  {
    const visage::Bounds& pb = cc14Popup_.bounds();
    // A press on a type cell is left to pressRowCell. Hiding the popup here would make a second
    // press on the same cell open it again instead of closing it.
    bool onTypeCell = false;
    for (const BindingRow& r : rows_)
      onTypeCell = onTypeCell || r.type.contains(x, y);
    if (!pb.contains({x, y}) && !onTypeCell)
      hideCC14Popup();
  }

  if (pressDevice(x, y) || pressHeaderButton(x, y))
    return;
  for (const BindingRow& r : rows_)
    if (pressRowCell(r, x, y))
      return;
}

bool ControllersPanel::pressDevice(float x, float y)
{
  for (const DeviceHitZone& zone : deviceHitZones_)
  {
    if (!zone.rect.contains(x, y))
      continue;
    // Pressing the current device uses up the press without clearing or reloading anything.
    if (zone.deviceId == selectedDevice_)
      return true;
    arcPopup_.close();
    selectedDevice_ = zone.deviceId;
    // The old device's state goes before onSelectDevice runs, because the owner may supply the new
    // bindings and modes during that call and clearing later would wipe them.
    bindings_.clear();
    rows_.clear();
    modes_.clear();
    activeMode_.clear();
    scrollOffset_ = 0;
    modeDropdown_.setBounds(0, 0, 0, 0);
    if (onSelectDevice)
      onSelectDevice(selectedDevice_);
    // Runs after the callback, so the layout reflects whatever the owner has just set.
    layoutHeader();
    redraw();
    return true;
  }
  return false;
}

bool ControllersPanel::pressHeaderButton(float x, float y)
{
  if (resetAllRect_.contains(x, y))
  {
    if (onResetAll)
      onResetAll(selectedDevice_);
    return true;
  }
  if (saveAsRect_.contains(x, y))
  {
    // With the name field already open, a second press resumes editing the typed text rather than
    // replacing it with the active profile's name.
    if (nameFieldActive_)
    {
      nameField_.beginEdit(nameField_.text());
      return true;
    }
    nameFieldActive_ = true;
    nameFieldPurpose_ = kNameSaveAs;
    layoutHeader();
    nameField_.setVisible(true);
    nameField_.beginEdit(activeProfile_);
    redraw();
    return true;
  }
  if (deleteRect_.contains(x, y))
  {
    // Checked again because the profile may have changed since the zone was painted.
    if (!activeProfile_.empty() && onDeleteProfile)
      onDeleteProfile(selectedDevice_, activeProfile_);
    return true;
  }
  return false;
}

bool ControllersPanel::pressRowCell(const BindingRow& r, float x, float y)
{
  auto it = bindings_.find(r.paramId);
  const CCSource* cc = it != bindings_.end() ? std::get_if<CCSource>(&it->second.source) : nullptr;
  if (r.channel.contains(x, y) || r.controller.contains(x, y))
  {
    // The source may have changed since the paint. The press is still used up, but no drag starts.
    if (cc == nullptr)
      return true;
    dragKind_ = r.channel.contains(x, y) ? kDragChannel : kDragController;
    dragParamId_ = r.paramId;
    dragStartY_ = y;
    // Both values start equal, so a press without movement reports nothing on release.
    dragStartValue_ = dragValue_ = dragKind_ == kDragChannel ? cc->channel : cc->cc;
    return true;
  }
  if (r.learn.contains(x, y))
  {
    learnParam_ = r.paramId;
    if (onLearn)
      onLearn(selectedDevice_, r.paramId);
    redraw();
    return true;
  }
  if (r.reset.contains(x, y))
  {
    if (onResetBinding)
      onResetBinding(selectedDevice_, r.paramId);
    return true;
  }
  if (!r.type.contains(x, y))
    return false;
  if (cc14Popup_.isVisible() && cc14Popup_.paramId() == r.paramId)
  {
    hideCC14Popup();
    return true;
  }
  if (it != bindings_.end())
    openCC14Popup(r, it->second, cc);
  return true;
}

// Below the row's type cell, kept inside the panel.
void ControllersPanel::openCC14Popup(const BindingRow& r, const ControllerBinding& b, const CCSource* cc)
{
  // An lsbCC of -1 is passed to the popup as 0.
  const int lsb = b.lsbCC == -1 ? 0 : b.lsbCC;
  cc14Popup_.setBinding(r.paramId, b.cc14, cc != nullptr ? cc->channel : 1, cc != nullptr ? cc->cc : 0, lsb);
  const float w = std::trunc(width()), h = std::trunc(height());
  float px = std::trunc(r.type.x);
  // On a panel 600 wide, a cell at 468 would put the popup's right edge at 678, so it moves left
  // to 390. The floor of 0 covers a panel narrower than the popup.
  if (px + kPopupWidth > w)
    px = std::max(0.0f, w - kPopupWidth);
  float py = std::trunc(r.type.y + r.type.height + 4);
  if (py + kPopupHeight > h)
    py = std::max(0.0f, h - kPopupHeight);
  cc14Popup_.setBounds(px, py, kPopupWidth, kPopupHeight);
  cc14Popup_.setOnTop(true);
  cc14Popup_.setVisible(true);
  redraw();
}

void ControllersPanel::mouseDrag(const visage::MouseEvent& e)
{
  if (!open_ || dragKind_ == kDragNone)
    return;
  // Three units of travel make one step, and upward raises the value: from 64, moving from y 200
  // to 185 gives 5 steps and 69. Measuring from the press point keeps rounding errors from adding
  // up.
  const int32_t steps = static_cast<int32_t>(std::round((dragStartY_ - e.y()) / 3.0f));
  dragValue_ = clampCell(dragKind_, dragStartValue_ + steps);
  redraw();
}

void ControllersPanel::mouseUp(const visage::MouseEvent&)
{
  if (!open_ || dragKind_ == kDragNone)
    return;
  // The drag is taken into locals and ended before the report, so code run by the callback no
  // longer sees it as active.
  const std::string paramId = std::move(dragParamId_);
  const int32_t kind = dragKind_;
  dragKind_ = kDragNone;
  dragParamId_.clear();
  if (dragValue_ != dragStartValue_)
    reportCellValue(paramId, kind, dragValue_);
}

// Copies the stored source and replaces one field, so the other keeps its current value. If the
// binding has gone or no longer has a CC source, the edit is dropped.
void ControllersPanel::reportCellValue(const std::string& paramId, int32_t kind, int32_t value)
{
  auto it = bindings_.find(paramId);
  if (it == bindings_.end())
    return;
  const auto* cc = std::get_if<CCSource>(&it->second.source);
  if (cc == nullptr)
    return;
  CCSource source = *cc;
  (kind == kDragChannel ? source.channel : source.cc) = value;
  if (onSetSource)
    onSetSource(selectedDevice_, paramId, BindingSource{source});
}

bool ControllersPanel::mouseWheel(const visage::MouseEvent& e)
{
  if (!open_ || e.x() <= deviceListRight_)
    return false;
  const float x = e.x(), y = e.y();
  if (!bindings_.empty())
  {
    for (const BindingRow& r : rows_)
    {
      const bool onChannel = r.channel.contains(x, y);
      if (!onChannel && !r.controller.contains(x, y))
        continue;
      auto it = bindings_.find(r.paramId);
      const CCSource* cc = it != bindings_.end() ? std::get_if<CCSource>(&it->second.source) : nullptr;
      // Leaves the loop, so the wheel scrolls the table instead.
      if (cc == nullptr)
        break;
      const int32_t kind = onChannel ? kDragChannel : kDragController;
      // The wheel can reach another cell before mouseMove has ended the previous edit, so that one
      // is sent first.
      if (wheelEdit_.kind != kDragNone && (wheelEdit_.kind != kind || wheelEdit_.paramId != r.paramId))
        commitPendingWheelEdit();
      if (wheelEdit_.kind == kDragNone)
      {
        wheelEdit_.kind = kind;
        wheelEdit_.paramId = r.paramId;
        wheelEdit_.startValue = wheelEdit_.value = onChannel ? cc->channel : cc->cc;
        // Kept so that mouseMove can tell when the pointer leaves the cell.
        wheelEdit_.cell = onChannel ? r.channel : r.controller;
      }
      const int32_t next = clampCell(kind, wheelEdit_.value + static_cast<int32_t>(std::round(e.wheelDeltaY)));
      if (next != wheelEdit_.value)
      {
        wheelEdit_.value = next;
        redraw();
      }
      // Returns even when the value is at its limit, so the table doesn't start to scroll under
      // the pointer.
      return true;
    }
  }
  // Each unit of wheel delta moves 18 units, and a positive delta goes towards the top.
  scrollOffset_ = std::clamp(scrollOffset_ - e.wheelDeltaY * 18.0f, 0.0f, maxScroll_);
  redraw();
  return true;
}

void ControllersPanel::mouseMove(const visage::MouseEvent& e)
{
  if (wheelEdit_.kind != kDragNone && !wheelEdit_.cell.contains(e.x(), e.y()))
    commitPendingWheelEdit();
}

void ControllersPanel::mouseExit(const visage::MouseEvent&) { commitPendingWheelEdit(); }

void ControllersPanel::commitPendingWheelEdit()
{
  if (wheelEdit_.kind == kDragNone)
    return;
  const PendingWheelEdit edit = std::move(wheelEdit_);
  // Reset before reporting, so a nested call from the owner's callback finds nothing pending. The
  // move alone would leave the kind set.
  wheelEdit_ = {};
  redraw();
  if (edit.value != edit.startValue)
    reportCellValue(edit.paramId, edit.kind, edit.value);
}
}  // namespace TessaloomUI
