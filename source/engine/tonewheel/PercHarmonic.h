#pragma once

// The harmonic the percussion sounds, in the order of the percHarmonic
// parameter's choices: the key's second harmonic (12 semitones above its 8'
// wheel) or its third (19 semitones above).
enum class PercHarmonic
{
    second, // "2nd"
    third   // "3rd"
};
