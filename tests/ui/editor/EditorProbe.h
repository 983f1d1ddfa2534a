// Test access to the editor's frames, state and steps, which the editor keeps to itself: what a test reaches
// through the probe is what the editor would otherwise show or do only in answer to its link and its user.
#pragma once

#include "ui/editor/TessaloomEditor.h"

#include <string>
#include <utility>
#include <vector>

// Opens the editor's private fields and functions to tests by forwarding, adding no behaviour of
// its own. The accessors return references to the fields themselves, so what a test reads is the
// live state and what it assigns lands in the editor, for as long as that editor exists. The step
// functions take the editor first, pass the remaining arguments on unchanged and hand back exactly
// what the editor's function returns. Nothing is stored here and no order of calls is enforced, so
// a test that sets a field directly must itself call whichever refresh or update step should
// follow.
struct EditorProbe
{
  using Editor = TessaloomUI::TessaloomEditor;

  // State and frames.
  static auto& alwaysShownFrames(Editor& e) { return e.alwaysShownFrames; }
  // Bind the result with auto& in a test: plain auto would copy the field where its type allows
  // it, and later changes in the editor would not show in the copy.
  static auto& background(Editor& e) { return e.background; }
  static auto& bannerMessage(Editor& e) { return e.bannerMessage; }
  static auto& bannerPrefix(Editor& e) { return e.bannerPrefix; }
  // Being a reference, this lets a test put the field at a chosen value as well as read it.
  static auto& clockMs(Editor& e) { return e.clockMs; }
  static auto& filterPanel(Editor& e) { return e.filterPanel; }
  static auto& flowStrip(Editor& e) { return e.flowStrip; }
  static auto& modulationAmounts(Editor& e) { return e.modulationAmounts; }
  static auto& modulationReady(Editor& e) { return e.modulationReady; }
  static auto& onCautionDismissed(Editor& e) { return e.onCautionDismissed; }
  static auto& onLearn(Editor& e) { return e.onLearn; }
  static auto& pageFrames(Editor& e) { return e.pageFrames; }
  static auto& pageIndex(Editor& e) { return e.pageIndex; }
  static auto& paramBindings(Editor& e) { return e.paramBindings; }
  static auto& presetStrip(Editor& e) { return e.presetStrip; }
  static auto& puckFrames(Editor& e) { return e.puckFrames; }
  // Assigning here changes the field alone and does not go through setSelectedLayer, so a test
  // that wants the effects of a selection calls that step instead.
  static auto& selectedLayer(Editor& e) { return e.selectedLayer; }
  static auto& silverFrames(Editor& e) { return e.silverFrames; }
  static auto& spectralLayer(Editor& e) { return e.spectralLayer; }
  static auto& spectralOn(Editor& e) { return e.spectralOn; }
  static auto& spectralSynced(Editor& e) { return e.spectralSynced; }
  static auto& standalone(Editor& e) { return e.standalone; }
  static auto& tempo(Editor& e) { return e.tempo; }
  static auto& topPanel(Editor& e) { return e.topPanel; }

  // Steps.
  template <class... A> static decltype(auto) assignLearnTargets(Editor& e, A&&... a)
  {
    // Forwarding keeps each argument as the caller gave it: a named object arrives as an lvalue,
    // so a function taking a reference can write back to it, and a temporary or moved object may
    // be emptied by the call.
    return e.assignLearnTargets(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) closeAllPopups(Editor& e, A&&... a)
  {
    return e.closeAllPopups(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) findBinding(Editor& e, A&&... a)
  {
    // The decltype(auto) return keeps a reference as a reference; plain auto would turn it into a
    // copy, and a test comparing addresses or changing the result would then work on the wrong
    // object.
    return e.findBinding(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) findBindingByParam(Editor& e, A&&... a)
  {
    return e.findBindingByParam(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) findGlobalBinding(Editor& e, A&&... a)
  {
    return e.findGlobalBinding(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) firstControl(A&&... a)
  {
    // Called on the class because the function is static, which is why this step takes no editor;
    // the first argument given here already belongs to firstControl.
    return Editor::firstControl(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) layoutAltFxPage(Editor& e, A&&... a)
  {
    return e.layoutAltFxPage(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) layoutGrainTexturePage(Editor& e, A&&... a)
  {
    return e.layoutGrainTexturePage(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) layoutSynthFxPage(Editor& e, A&&... a)
  {
    return e.layoutSynthFxPage(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) makeButton(Editor& e, A&&... a)
  {
    // The editor's function name is looked up when this header is compiled, so a rename shows at
    // once, but the arguments are checked only where a test calls the step. A changed parameter
    // list therefore breaks just the tests that use it.
    return e.makeButton(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) makeLayerDropdown(Editor& e, A&&... a)
  {
    return e.makeLayerDropdown(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) makeLayerKnob(Editor& e, A&&... a)
  {
    return e.makeLayerKnob(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) makeLayerSegmented(Editor& e, A&&... a)
  {
    return e.makeLayerSegmented(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) makeLayerToggle(Editor& e, A&&... a)
  {
    return e.makeLayerToggle(std::forward<A>(a)...);
  }
  // Spelled out where a caller passes a braced list.
  static TessaloomUI::Dropdown* makeParamDropdown(Editor& e, int rel, int layerOffset, std::vector<std::string> items)
  {
    // A braced list has no type from which a parameter pack could be deduced, so a call ending in
    // {"A", "B"} would not compile in the forwarding form. The named vector parameter gives the
    // list its type, and the move saves a second copy of the strings. A new parameter in the
    // editor's function has to be added here by hand.
    return e.makeParamDropdown(rel, layerOffset, std::move(items));
  }
  template <class... A> static decltype(auto) makeParamKnob(Editor& e, A&&... a)
  {
    return e.makeParamKnob(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) makeParamToggle(Editor& e, A&&... a)
  {
    return e.makeParamToggle(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) openLiveFeedbackPopup(Editor& e, A&&... a)
  {
    return e.openLiveFeedbackPopup(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) openLiveLengthPopup(Editor& e, A&&... a)
  {
    return e.openLiveLengthPopup(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) pageOfBinding(Editor& e, A&&... a)
  {
    return e.pageOfBinding(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) refreshAll(Editor& e, A&&... a)
  {
    // A function returning void can be forwarded with return as well, so steps with and without a
    // result share one form. Arguments left out stay left out, and default values declared by the
    // editor's function still apply.
    return e.refreshAll(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) refreshEngineState(Editor& e, A&&... a)
  {
    return e.refreshEngineState(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) refreshModulationRings(Editor& e, A&&... a)
  {
    return e.refreshModulationRings(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) refreshSectionPanelColours(Editor& e, A&&... a)
  {
    return e.refreshSectionPanelColours(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) setEitherParameterFromUI(Editor& e, A&&... a)
  {
    // Values pass through without clamping or scaling. A literal 0 is deduced as int and no longer
    // converts to a pointer once forwarded, so pass nullptr where a pointer is meant.
    return e.setEitherParameterFromUI(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) setModulationAmount(Editor& e, A&&... a)
  {
    return e.setModulationAmount(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) setNormalizedParameterFromUI(Editor& e, A&&... a)
  {
    // Nothing here converts between plain and normalized values, so the test must supply the scale
    // the called function expects.
    return e.setNormalizedParameterFromUI(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) setParameterFromUI(Editor& e, A&&... a)
  {
    return e.setParameterFromUI(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) setSelectedLayer(Editor& e, A&&... a)
  {
    return e.setSelectedLayer(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) syncSpectralLayer(Editor& e, A&&... a)
  {
    return e.syncSpectralLayer(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) syncWidgetsForParam(Editor& e, A&&... a)
  {
    return e.syncWidgetsForParam(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) updateKnobValueText(Editor& e, A&&... a)
  {
    return e.updateKnobValueText(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) updatePageVisibility(Editor& e, A&&... a)
  {
    return e.updatePageVisibility(std::forward<A>(a)...);
  }
  template <class... A> static decltype(auto) updateSliderValueText(Editor& e, A&&... a)
  {
    return e.updateSliderValueText(std::forward<A>(a)...);
  }
};
