// The pitch analysis of one sample buffer: per-hop pitch tracks, notes, stable segments and the key.
#pragma once

#include <cstdint>
#include <vector>

struct PitchAnalysis
{
  static constexpr uint64_t kHopSize = 512;

  std::vector<float> pitch;  // Hz per hop: the median of the hop's note, 0 when unvoiced
  std::vector<float> rawPitch;  // Hz per hop before note medians; may be empty
  std::vector<float> confidence;  // 0..1 per hop; may be empty
  std::vector<int32_t> noteStart;  // first hop of the hop's note, -1 when none
  std::vector<int32_t> noteEnd;  // one past the last hop of that note, -1 when none
  std::vector<int32_t> stableStart;  // bounds of the note's stable part; may be empty
  std::vector<int32_t> stableEnd;
  uint64_t hopSize = kHopSize;
  float sampleRate = 48000.0f;
  int32_t key = -1;  // pitch class 0 = C .. 11 = B, -1 = no key found
  bool isMinor = false;
  PitchAnalysis* next = nullptr;  // links the analysis slot's retired list only

  uint64_t FrameCount() const { return pitch.size(); }

  // True when the hop has a finite pitch above 0 that is confident enough (0.75) to place grains on.
  bool IsFrameVoiced(uint64_t frame) const;

  // Readers of the audio thread. Positions are sample frames of the buffer; notes are fractional MIDI notes.
  // The fine pitch at a position; interpolated between hops of one note when the raw track exists.
  bool PitchAt(float position, float& note) const;
  // The note of the hop that holds the sample index, -1 when that hop has no pitch.
  float NoteAt(uint64_t index) const;
  bool HasPitchAt(uint64_t frame) const;
};

// Converts between frequencies and fractional MIDI notes (69 = 440 Hz).
float NoteOfFrequency(float hz);
float FrequencyOfNote(float note);
