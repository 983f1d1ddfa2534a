// How an instrument voice takes the layer's sound from voice 0, every block.
#pragma once

class GrainVoice;

// Copies voice 0's sound parameters into a note voice, each limited to its range. Positions, heads, voice level,
// gate, note offsets, root note, tempo sync, the Euclid settings and strict key stay the note voice's own.
void CopyVoiceSound(const GrainVoice& from, GrainVoice& to);
