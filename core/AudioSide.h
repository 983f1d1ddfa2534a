// Who owns one instance's audio side (the engine state and the sample memory the audio block writes) right now: the
// audio block while it runs, or another thread that stands in for it while the host is not processing; the saves
// that keep in-place writers out meanwhile; and what a stand-in would have told the host, kept for later.
//
// The block gate decides between the block and a stand-in (BlockGate). A Hold takes the gate and marks the calling
// thread as the owner together, and lets go of both on every exit. An OwnerScope marks the thread as the owner
// without the gate, for the wrapper's thread between a block's slices (host automation) and the sample-rate
// preparation, where no block can run.
//
// A stand-in never calls out to the host while it holds the gate: a host that answers a notification by asking for
// the state would wait for the gate on its own thread. It keeps the notices of the parameters it set instead
// (KeepHostNotice), and the idle tick tells the host of them once nothing is held (TakeKeptHostNotices).
#pragma once

#include "core/BlockGate.h"
#include "params/EParams.h"
#include "platform/iplug/IPlug.h"
#include "platform/iplug/ParamFlags.h"

#include <atomic>
#include <cstdint>

class AudioSide
{
public:
  // The creating thread; the plug-in's rate and block size decide how long a pause in processing must last.
  explicit AudioSide(const iplug::IPlug& plug) : mPlug(plug) {}
  AudioSide(const AudioSide&) = delete;
  AudioSide& operator=(const AudioSide&) = delete;

  // Takes the audio side for the enclosing scope, never waiting, and marks the calling thread as its owner while
  // held; Held() tells whether it was taken.
  class Hold
  {
  public:
    enum class Kind
    {
      // Audio thread, for one block: held unless a stand-in holds the gate (the block then stays silent).
      Block,
      // Audio thread, between a block's slices (MIDI): held unless a stand-in holds the gate, as a block; its end
      // does not count as a block's (a host's flush without audio is no sign that it processes).
      BetweenSlices,
      // Any other thread: held only while the host is not processing (no block for a while); no block runs until
      // the hold ends (a block that comes meanwhile stays silent).
      StandIn,
      // The same, for a thread that writes the sample buffers in place: also not held while a save pins them.
      StandInToWriteSamples,
    };
    Hold(AudioSide& side, Kind kind);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Held() const { return mHeld; }

  private:
    AudioSide& mSide;
    const Kind mKind;
    bool mHeld = false;
    const AudioSide* mPreviousOwner = nullptr;
    const AudioSide* mPreviousStandIn = nullptr;
  };

  // Marks the calling thread as the owner of the engine state without the gate, for the enclosing scope.
  class OwnerScope
  {
  public:
    explicit OwnerScope(const AudioSide& side);
    ~OwnerScope();
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

  private:
    const AudioSide* mPrevious;
  };

  // Any thread: the calling thread owns the engine state right now (a Hold or an OwnerScope).
  bool OwnedByCaller() const;
  // Any thread: the calling thread stands in for the audio block right now.
  bool StandsInOnCaller() const;
  // Any thread: when the last block ended (see BlockGate).
  const BlockGate& Gate() const { return mGate; }

  // Off the audio thread, for a save that reads the sample memory: counts the save, then waits until no stand-in
  // holds the gate (one that took it before the count may be writing the buffers in place). Never on a thread that
  // stands in itself. Unpin when the save is done.
  void PinForSave();
  // The same, never waiting: false, with nothing counted, while a stand-in holds the gate.
  bool TryPinForRead();
  void Unpin() { mSaveReaders.fetch_sub(1); }

  // Any thread: when the calling thread stands in for the audio block, keeps the notice of the parameter for the
  // host and returns true (the caller then tells the host nothing); false elsewhere.
  bool KeepHostNotice(int paramIdx);
  // Any thread that holds a lock the host must not be called under: keeps the notice for the idle tick, as a
  // stand-in does.
  void DeferHostNotice(int paramIdx);
  // UI thread, holding nothing: hands each parameter whose notice was kept since the last call to tell(paramIdx),
  // once, in index order.
  template <class Tell> void TakeKeptHostNotices(Tell&& tell) { mKeptNotices.TakeEach(tell); }

private:
  // How long no block must have run before another thread may stand in.
  int64_t QuietNs() const;

  const iplug::IPlug& mPlug;
  BlockGate mGate;
  std::atomic<int> mSaveReaders{0};
  iplug::ParamFlags mKeptNotices{kNumParams};
};
