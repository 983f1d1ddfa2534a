// Waveform display input: hover, presses and drags on lanes, edges and heads, the lane menu, and file drops.
#include "ui/controls/WaveformDisplay.h"

#include "platform/visage/PopupMenu.h"
#include "ui/controls/Toggle.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace TessaloomUI
{
namespace
{
// Turns pointer and file-drag events into changes of a lane's view, play range and head positions.
// mouseDown() picks one gesture and records it in interaction_, mouseDrag() updates that gesture,
// and mouseUp() commits it and clears the flags. Edge and selection drags touch only interaction_
// and the overlay until release, while head drags are reported as they happen. The view is the
// visible stretch and the play range is what sounds. Most view changes also reset the play range,
// mark the peak cache dirty and report through onWindowChange_ and notifyWindow().
constexpr float kEdgeZone = 10.0f;
// Distance in pixels on either side of a head's line within which a press grabs it.
constexpr float kHeadReach = 8.0f;
// Smallest width of a view or selection, as a fraction of the whole audio.
constexpr float kMinSpan = 0.01f;
const char* const kCheck = "\xE2\x9C\x93 ";
}  // namespace

// Compares the end of the file name, lower-cased for ASCII letters only, with each extension. At
// least one character must come before the extension, so "a.WAV" passes and a file named just
// ".wav" does not.
bool WaveformDisplay::isLoadableAudioPath(const std::string& path)
{
  std::string name = std::filesystem::path(path).filename().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  for (const char* extension : {".wav", ".flac", ".mp3"})
  {
    const std::size_t n = std::char_traits<char>::length(extension);
    if (name.size() > n && name.compare(name.size() - n, n, extension) == 0)
      return true;
  }
  return false;
}

std::string WaveformDisplay::dragDropFileExtensionRegex()
{
  // Only what the decoders read, in any case, at the end of the name: anything else is refused while dragging
  // rather than taken and then failed by the loader.
  return R"(.\.([wW][aA][vV]|[fF][lL][aA][cC]|[mM][pP]3)$)";
}

// Lanes include their top line but not their bottom one. A point in the divider or outside both
// lanes falls back to the current layer, so the result is always a valid lane index.
int WaveformDisplay::laneAt(float y) const
{
  for (int i = 0; i < kLanes; ++i)
    if (lane(i).top <= y && y < lane(i).top + lane(i).height)
      return i;
  return std::clamp(currentLayer, 0, kLanes - 1);
}

// Returns 0 for no edge, 1 for the start and 2 for the end. Lanes without audio have no edges, and
// the start wins where the two zones overlap on a very narrow display.
int WaveformDisplay::edgeAt(float x, float y) const
{
  const int l = laneAt(y);
  if (!hasAudio(l))
    return 0;
  if (x <= kEdgeZone)
    return 1;
  if (x >= width() - kEdgeZone)
    return 2;
  return 0;
}

// Head 0 uses the displayed position once it is valid and the raw playhead until then. Other heads
// use their reported position, so head must be a valid index into that array.
float WaveformDisplay::headPosition(int index, int head) const
{
  const Lane& l = lane(index);
  if (head == 0)
    return l.displayedPositionValid ? l.displayedPosition : l.play.playhead;
  return l.heads.reported[static_cast<std::size_t>(head)];
}

// Finds the nearest head within reach, or -1. It tests only x, so a head can be grabbed at any
// height in the lane.
int WaveformDisplay::headAt(float x, int index) const
{
  if (!validLane(index))
    return -1;
  int found = -1;
  // Starts just beyond the reach so that the first head within it is always accepted.
  float best = kHeadReach + 1.0f;
  for (int i = 0; i < lane(index).heads.count; ++i)
  {
    const float d = std::fabs(positionToX(index, headPosition(index, i)) - x);
    // Among equal distances the later head wins.
    if (d <= kHeadReach && d <= best)
    {
      best = d;
      found = i;
    }
  }
  return found;
}

visage::MouseCursor WaveformDisplay::cursorAt(float x, float y) const
{
  if (width() <= 0.0f)
    return visage::MouseCursor::Arrow;
  const int l = laneAt(y);
  if (hasAudio(l) || (l == 1 && layer2Linked))
    return edgeAt(x, y) != 0 || headAt(x, l) >= 0 ? visage::MouseCursor::LeftRightResize
                                                  : visage::MouseCursor::TextBeam;
  return visage::MouseCursor::PointingHand;
}

// Inverse of positionToX(). With a view of 0.2 to 0.6 and a width of 400, x = 100 gives 0.3. The
// result is not clamped: a pointer beyond the display gives a position outside the view, which
// lets an edge drag widen the window again.
float WaveformDisplay::pointerPosition(int index, float x) const
{
  const ViewWindow& v = lane(index).view;
  const float w = width();
  if (w <= 0.0f)
    return v.start;
  return v.start + (x / w) * (v.end - v.start);
}

void WaveformDisplay::updateEdgeHover(float x, float y)
{
  const int l = laneAt(y);
  const float w = width();
  bool changed = false;
  // Flags of both lanes are recomputed, so moving to the other lane clears the one just left. The
  // overlay is redrawn only if a flag actually changed.
  for (int i = 0; i < kLanes; ++i)
  {
    const bool here = i == l && hasAudio(i);
    const bool left = here && x <= kEdgeZone;
    // Excludes the left zone so the result agrees with edgeAt(), where the start wins.
    const bool right = here && x > kEdgeZone && x >= w - kEdgeZone;
    auto& flags = interaction_.edgeHover[static_cast<std::size_t>(i)];
    changed = changed || flags[0] != left || flags[1] != right;
    flags = {left, right};
  }
  if (changed)
    overlay_->redraw();
}

void WaveformDisplay::hover(const visage::MouseEvent& e)
{
  interaction_.hoverLane = laneAt(e.y());
  setCursorStyle(cursorAt(e.x(), e.y()));
  updateEdgeHover(e.x(), e.y());
}

void WaveformDisplay::mouseEnter(const visage::MouseEvent& e) { hover(e); }

void WaveformDisplay::mouseMove(const visage::MouseEvent& e) { hover(e); }

// Clears the cursor and edge highlights but keeps hoverLane, which dragFilesEnter() uses as its
// first guess for the drop lane.
void WaveformDisplay::mouseExit(const visage::MouseEvent&)
{
  setCursorStyle(visage::MouseCursor::Arrow);
  bool any = false;
  for (auto& flags : interaction_.edgeHover)
  {
    any = any || flags[0] || flags[1];
    flags = {false, false};
  }
  if (any)
    overlay_->redraw();
}

// Builds the lane's menu as id and text pairs; an id of -1 stands for a separator. Selection
// entries and the width reset appear only when they apply.
std::vector<std::pair<int, std::string>> WaveformDisplay::menuItems(int index) const
{
  std::vector<std::pair<int, std::string>> items = {
    {kWaveformLoadAudio, "Load Audio File..."}, {kWaveformPasteAudio, "Paste Audio"},
    {kWaveformRecordAudio, "Record Audio..."},  {kWaveformSaveAudio, "Save Audio..."},
    {kWaveformCopyAudio, "Copy Audio"},         {-1, ""},
    {kWaveformClearAudio, "Clear Audio"},       {-1, ""}};
  const Lane& l = lane(index);
  if (l.view.selectionShown)
  {
    items.push_back({kWaveformCopySelection, "Copy Selection as Audio"});
    items.push_back({kWaveformTrimSelection, "Trim Selection"});
    items.push_back({-1, ""});
  }
  if (hasCustomWindow(index))
  {
    items.push_back({kWaveformResetWidth, "Reset Width"});
    items.push_back({-1, ""});
  }
  items.push_back({kWaveformFreeze, std::string(l.play.frozen ? kCheck : "  ") + "Freeze"});
  // A lane without an enable toggle counts as enabled.
  const bool enabled = l.enableToggle == nullptr || l.enableToggle->on;
  items.push_back({kWaveformEnableLayer, std::string(enabled ? kCheck : "  ") + "Enable Layer"});
  return items;
}

void WaveformDisplay::showContextMenu(int index, visage::Point position)
{
  visage::PopupMenu menu;
  for (const auto& [id, text] : menuItems(index))
  {
    if (id < 0)
      menu.addSeparator();
    else
      menu.addOption(id, text);
  }
  // The lane index is captured when the menu opens, so the choice acts on the lane that was
  // clicked wherever the pointer is by then.
  menu.setOnSelection([this, index](int id) { onMenuAction(index, id); });
  menu.show(this, position);
}

// Trim and reset change the lane's window here; other ids are passed on with a range.
void WaveformDisplay::onMenuAction(int index, int id)
{
  if (!validLane(index))
    return;
  Lane& l = laneRef(index);
  if (id == kWaveformTrimSelection)
  {
    if (!l.view.selectionShown || l.play.end - l.play.start < kMinSpan)
      return;
    // Trimming narrows the view to the selection and leaves the samples alone here: a selection of
    // 0.25 to 0.5 becomes the whole visible lane, and the peaks must be rebuilt for it.
    l.view = {l.play.start, l.play.end, false};
    l.play.loopActive = true;
    l.cache.dirty = true;
    if (onWindowChange_)
      onWindowChange_(index, l.play.start, l.play.end, true);
    notifyWindow(index);
    redraw();
    return;
  }
  if (id == kWaveformResetWidth)
  {
    l.view = {};
    l.play.start = 0.0f;
    l.play.end = 1.0f;
    l.play.loopActive = false;
    l.cache.dirty = true;
    if (onWindowChange_)
      onWindowChange_(index, 0.0f, 1.0f, true);
    notifyWindow(index);
    redraw();
    return;
  }
  if (onAudioMenuAction_)
  {
    // Audio actions get the selection while one is shown, otherwise the visible window.
    if (l.view.selectionShown)
      onAudioMenuAction_(index, id, l.play.start, l.play.end);
    else
      onAudioMenuAction_(index, id, l.view.start, l.view.end);
  }
}

// Tries the gestures in order of priority: context menu, browsing on an empty lane, double-click
// on an edge or head, edge drag, dismissing a selection, and last a head or selection drag. Each
// earlier case returns, so at most one gesture starts per press.
void WaveformDisplay::mouseDown(const visage::MouseEvent& e)
{
  if (width() <= 0.0f)
    return;
  // The right button, or the UI layer's control-click modifier with the left one.
  const bool context = e.isContextClick() || (e.isLeftButton() && (e.modifiers & visage::kModifierMacCtrl) != 0);
  const int index = laneAt(e.y());
  if (context)
  {
    showContextMenu(index, e.position);
    return;
  }
  Interaction& in = interaction_;
  in.hoverLane = index;
  Lane& l = laneRef(index);
  if (!hasAudio(index))
  {
    if (onBrowse_)
      onBrowse_(index);
    return;
  }

  if (e.repeatClickCount >= 2)
  {
    // Double-clicking an edge opens that side fully and leaves the other side alone. Edges are
    // tested before heads, so a head lying in the edge zone cannot be grabbed there.
    if (const int edge = edgeAt(e.x(), e.y()); edge != 0)
    {
      if (edge == 1)
        l.play.start = l.view.start = 0.0f;
      else
        l.play.end = l.view.end = 1.0f;
      // The small tolerance lets a range that is practically the full length count as not looping.
      l.play.loopActive = l.play.start > 0.001f || l.play.end < 0.999f;
      l.view.selectionShown = false;
      l.cache.dirty = true;
      redraw();
      if (onWindowChange_)
        onWindowChange_(index, l.play.start, l.play.end, true);
      notifyWindow(index);
      return;
    }
    if (headAt(e.x(), index) >= 0)
    {
      // Double-clicking a head gathers all heads at head 0. The target is read once before the
      // loop so that every head receives the same value.
      const float target = headPosition(index, 0);
      for (int i = 0; i < l.heads.count; ++i)
        notifyPositionDrag(index, i, target);
      return;
    }
  }

  if (const int edge = edgeAt(e.x(), e.y()); edge != 0)
  {
    in.edgeDrag = edge;
    in.dragLane = index;
    // Starts from the current edge, not the pointer, so pressing and releasing without moving
    // leaves the window where it was.
    in.edgeDragValue = edge == 1 ? l.view.start : l.view.end;
    return;
  }

  const float p = std::clamp(pointerPosition(index, e.x()), 0.0f, 1.0f);
  // A press outside the shown selection only dismisses it and restores play to the visible window.
  // No drag begins, and this is the one onWindowChange_ call here that passes false.
  if (l.view.selectionShown && (p < l.play.start || p > l.play.end))
  {
    l.play.start = l.view.start;
    l.play.end = l.view.end;
    l.play.loopActive = hasCustomWindow(index);
    l.view.selectionShown = false;
    if (onWindowChange_)
      onWindowChange_(index, l.play.start, l.play.end, false);
    notifyWindow(index);
    redraw();
    return;
  }

  // A head under the pointer starts a head drag, and anything else starts a selection. The two
  // flags are set as opposites, which the branches in mouseDrag() rely on.
  const int h = headAt(e.x(), index);
  in.dragLane = index;
  in.dragHeadLane = index;
  in.dragHead = h;
  in.selectionAnchor = in.selectionCurrent = p;
  in.dragHeadActive = h >= 0;
  in.dragSelection = h < 0;
  in.groupDrag = h >= 0 && e.isAltDown();
  if (in.groupDrag)
  {
    in.groupAnchor = p;
    // Every slot is filled, not just the heads in use, because mouseDrag() reads the head count
    // afresh on each move.
    for (int i = 0; i < kMaxHeads; ++i)
      in.groupStart[static_cast<std::size_t>(i)] = headPosition(index, i);
  }
  if (onLaneClick_)
    onLaneClick_(index);
  if (h >= 0)
  {
    l.heads.selected = h;
    // A single head jumps to the pointer at once. A group stays put until the pointer moves, since
    // its offset is still zero.
    if (!in.groupDrag)
      notifyPositionDrag(index, h, p);
    overlay_->redraw();
  }
}

void WaveformDisplay::mouseDrag(const visage::MouseEvent& e)
{
  if (width() <= 0.0f)
    return;
  Interaction& in = interaction_;
  const int index = std::clamp(in.dragLane, 0, kLanes - 1);
  const float q = pointerPosition(index, e.x());
  const ViewWindow& v = lane(index).view;
  if (in.edgeDrag != 0)
  {
    // Keeps the dragged edge at least kMinSpan from the other one and inside the audio. With a
    // view ending at 0.6, the start can go no further than 0.59. The view itself stays unchanged,
    // so the pointer mapping does not shift during the drag.
    in.edgeDragValue = in.edgeDrag == 1 ? std::max(std::min(q, v.end - kMinSpan), 0.0f)
                                        : std::min(std::max(q, v.start + kMinSpan), 1.0f);
    overlay_->redraw();
  }
  else if (in.dragSelection)
  {
    in.selectionCurrent = std::clamp(q, 0.0f, 1.0f);
    overlay_->redraw();
  }
  else if (in.dragHeadActive && validLane(in.dragHeadLane))
  {
    const float p = std::clamp(q, 0.0f, 1.0f);
    if (!in.groupDrag)
      notifyPositionDrag(in.dragHeadLane, in.dragHead, p);
    else
      for (int i = 0; i < lane(in.dragHeadLane).heads.count; ++i)
      {
        // Each head keeps its distance from the others by adding the pointer's travel to its own
        // starting position. Subtracting the floor wraps it round the ends: 1.1 becomes 0.1 and
        // -0.2 becomes 0.8.
        float value = in.groupStart[static_cast<std::size_t>(i)] + (p - in.groupAnchor);
        value -= std::floor(value);
        notifyPositionDrag(in.dragHeadLane, i, value);
      }
  }
}

// Commits whichever drag was active, then returns interaction_ to idle. The lane comes from
// dragLane, so releasing over the other lane still affects the one where the drag began.
void WaveformDisplay::mouseUp(const visage::MouseEvent& e)
{
  Interaction& in = interaction_;
  const int index = std::clamp(in.dragLane, 0, kLanes - 1);
  Lane& l = laneRef(index);
  if (in.edgeDrag != 0)
  {
    if (in.edgeDrag == 1)
      l.view.start = in.edgeDragValue;
    else
      l.view.end = in.edgeDragValue;
    // An edge drag makes the play range follow the new window, which also discards any selection.
    l.play.start = l.view.start;
    l.play.end = l.view.end;
    l.play.loopActive = hasCustomWindow(index);
    l.view.selectionShown = false;
    l.cache.dirty = true;
    if (onWindowChange_)
      onWindowChange_(index, l.play.start, l.play.end, true);
    notifyWindow(index);
    redraw();
  }
  if (in.dragSelection)
  {
    const float a = std::min(in.selectionAnchor, in.selectionCurrent);
    const float b = std::max(in.selectionAnchor, in.selectionCurrent);
    // A wide enough drag becomes the play range while the view stays as it is, so the peaks need
    // no rebuild. Anything shorter counts as a click and reports the pressed position instead.
    if (b - a >= kMinSpan)
    {
      l.play.start = a;
      l.play.end = b;
      l.play.loopActive = true;
      l.view.selectionShown = true;
      if (onWindowChange_)
        onWindowChange_(index, a, b, true);
      notifyWindow(index);
    }
    else if (onPositionDrag_)
      onPositionDrag_(index, in.selectionAnchor);
    redraw();
  }
  in.dragLane = std::clamp(selectedLayer, 0, kLanes - 1);
  in.dragHeadActive = in.dragSelection = in.groupDrag = false;
  in.edgeDrag = 0;
  overlay_->redraw();
  // Drags do not update the edge highlights, so they are brought up to date for the place of
  // release.
  updateEdgeHover(e.x(), e.y());
}

void WaveformDisplay::dragFilesEnter(const std::vector<std::string>&)
{
  interaction_.filesDraggedOver = true;
  // No pointer position arrives with this event, so the last hovered lane is used, or the current
  // layer if there is none. dragFilesMove() corrects it afterwards.
  interaction_.dropLane = interaction_.hoverLane >= 0 ? interaction_.hoverLane : std::clamp(currentLayer, 0, 1);
  redraw();
}

void WaveformDisplay::dragFilesMove(const visage::Point& position)
{
  const int l = laneAt(position.y);
  if (l != interaction_.dropLane)
  {
    interaction_.dropLane = l;
    redraw();
  }
}

void WaveformDisplay::dragFilesExit()
{
  interaction_.filesDraggedOver = false;
  interaction_.dropLane = -1;
  redraw();
}

void WaveformDisplay::dropFiles(const std::vector<std::string>& paths)
{
  Interaction& in = interaction_;
  // The target lane is settled before dropLane is cleared below, using the same fallbacks as
  // dragFilesEnter().
  const int index = in.dropLane >= 0 ? in.dropLane : in.hoverLane >= 0 ? in.hoverLane : std::clamp(currentLayer, 0, 1);
  in.filesDraggedOver = false;
  in.dropLane = -1;
  redraw();
  // An empty drop still ends the drag display but is not reported.
  if (!paths.empty() && onFilesDropped_)
    onFilesDropped_(index, paths);
}
}  // namespace TessaloomUI
