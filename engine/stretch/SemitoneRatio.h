// Table-driven 2^(semitones/12) for the stretch heads, cheap enough to run at every segment start.
#pragma once

// The ratio of a pitch in semitones, from a coarse table of whole semitones and a fine one of 1/256 semitone.
// Inputs are held to -128..128 semitones; a value that is not a number counts as 0.
float SemitoneRatio(float semitones);
