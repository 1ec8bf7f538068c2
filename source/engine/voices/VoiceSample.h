#pragma once

#include "DrawbarLevels.h"
#include "OscillatorLayout.h"
#include "RandomSource.h"
#include "SineKernel.h"

// One sample of the sounding voices, as an organ model shapes their waveforms:
// the oscillators' phases side by side, oscillator o of sounding voice s at
// o x n + s, already a sample on.
struct VoiceSample
{
    const double* phase = nullptr;  // cycles, 0 to 1
    int n = 0;                      // sounding voices
    float* sine = nullptr;          // room for the waveform sines: 3 x ChurchRotationBank::maxLanes values
    int stride = 0;                 // between the church organ's three blocks of partials in sine
    bool partialsCarried = false;   // the church partials are in sine already (carried by rotation)
    const float* modSine = nullptr; // each voice's mod-wheel sine, -1 to 1; only with modWheelOn
    bool modWheelOn = false;
    float modWheel = 0.0f;          // 0 to 1
    const OscillatorLayout* layout = nullptr;
    const DrawbarLevels* drawbars = nullptr; // 0 to 1 each
    RandomSource* random = nullptr;
    MathMode mathMode = MathMode::fast;
};
