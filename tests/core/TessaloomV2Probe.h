// Test access to the plug-in's parts, engine objects and steps that only tests reach directly.
#pragma once

#include "core/TessaloomV2.h"

struct TessaloomV2Probe
{
  static SampleSlots& Samples(TessaloomV2& plug) { return plug.mSamples; }
  static LiveRecorder& Live(TessaloomV2& plug) { return plug.mLive; }
  static ParamRouter& Router(TessaloomV2& plug) { return plug.mRouter; }
  static EngineBlock& Block(TessaloomV2& plug) { return plug.mBlock; }
  static ControllerHost& Host(TessaloomV2& plug) { return plug.mHost; }
  static DisplayPublisher& Publisher(TessaloomV2& plug) { return plug.mPublisher; }
  // Loader threads (audio, preset and project loads) whose job has not finished yet.
  static size_t RunningLoaders(TessaloomV2& plug) { return plug.mLoaders.Running(); }
  // What the routing and the audio block last set (play state, tempo, pitch bend, density targets).
  static const RoutedState& Routed(TessaloomV2& plug) { return plug.mRouter.State(); }
  // Who owns the engine state: the audio block or a thread standing in for it.
  static AudioSide& Side(TessaloomV2& plug) { return plug.mAudioSide; }

  // The MIDI input's note state (audio thread, between blocks in tests).
  static int LastNote(TessaloomV2& plug) { return plug.mLastNote; }
  static bool LayerHasNotes(TessaloomV2& plug, int layer) { return plug.mLayerHasNotes[size_t(layer & 1)]; }

  // The engine objects, read between blocks.
  static const LayerMacro& Macro(TessaloomV2& plug, int layer) { return plug.mMacros[size_t(layer & 1)]; }
  static const VoiceInteraction& Interaction(TessaloomV2& plug) { return plug.mInteraction; }
  static const ModulationEngine& Modulation(TessaloomV2& plug) { return plug.mModulation; }
  static const Compressor& Comp(TessaloomV2& plug) { return plug.mCompressor; }
  static const ReverbSection& Reverb(TessaloomV2& plug) { return plug.mReverb; }
  static const SubOscillator& Sub(TessaloomV2& plug) { return plug.mSubOscillator; }
  static const OutputChain& Output(TessaloomV2& plug) { return plug.mOutputChain; }
  static const StereoDelay& Delay(TessaloomV2& plug) { return plug.mDelay; }

  // Steps the plug-in takes itself.
  static void ResetToInitPatch(TessaloomV2& plug) { plug.ResetToInitPatch(); }
  static void ReapplyAllParams(TessaloomV2& plug, bool includeInputMode) { plug.ReapplyAllParams(includeInputMode); }
  static void RefreshPresetStripLabel(TessaloomV2& plug) { plug.RefreshPresetStripLabel(); }
  static std::shared_ptr<UiInbox> Inbox(TessaloomV2& plug) { return plug.mUiInbox; }
  // The pedal's and the toggle's steps as the UI thread runs them, standing in for the audio block.
  static void ToggleLiveRecording(TessaloomV2& plug, int layer)
  {
    GestureParamWriter writer(plug);
    plug.mLive.ToggleLiveRecording(layer, writer);
  }
  static void ServePedalEvents(TessaloomV2& plug)
  {
    GestureParamWriter writer(plug);
    plug.mHost.ServePedalEvents(writer);
  }
};
