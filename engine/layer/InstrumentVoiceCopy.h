// How an instrument voice takes the layer's settings from voice 0, every block.
#pragma once

class GrainVoice;

// Copies every setting of voice 0 into a note voice, each limited to its range, with the layer's pitch, envelope
// shapes and filter. What belongs to the note stays the note voice's own: its level (the note's velocity), its
// position and heads' positions, its note offset, glide and envelopes in motion, and its gate.
void CopyLayerSettings(const GrainVoice& from, GrainVoice& to);
