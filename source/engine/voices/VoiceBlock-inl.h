// A block of the voice pool for one organ model, compiled once per
// instruction set inside the pool's per-target region; the include guard
// toggles with the SIMD library's target.

#if defined(BRASSGATE_VOICE_BLOCK_INL_H_) == defined(HWY_TARGET_TOGGLE)
  #ifdef BRASSGATE_VOICE_BLOCK_INL_H_
    #undef BRASSGATE_VOICE_BLOCK_INL_H_
  #else
    #define BRASSGATE_VOICE_BLOCK_INL_H_
  #endif

  #include <hwy/highway.h>

  #include "ChurchRotationBank-inl.h"
  #include "OrganVoicePool.h"
  #include "SineKernel-inl.h"
  #include "TwoPi.h"
  #include "VoiceSample.h"

  #include <algorithm>
  #include <cmath>
  #include <span>

HWY_BEFORE_NAMESPACE();
namespace voicepool
{
namespace HWY_NAMESPACE
{
// The samples of one block, all voices together, for the organ model `Model`
// (FarfisaModel, VoxModel or ChurchModel). The oscillators' phases of the
// sounding voices stay side by side here, oscillator o of sounding voice s at
// o x n + s, from one sample to the next, so that each step runs across the
// voices; they go back to the voices when the sounding voices change and at
// the end of the block.
template <class Model>
class VoiceBlock
{
public:
    // The pool's parts the block works on, and how it is set.
    struct Parts
    {
        VoiceAllocator& allocator;
        ChurchRotationBank& bank;
        RandomSource& random;
        double sampleRate;        // Hz, usable
        bool settingsStepsApply;  // the settings' envelope steps were derived from sampleRate
        MathMode mathMode;
    };

    VoiceBlock (const Parts& parts, const OrganVoicePool::Settings& settings) noexcept
        : allocator (parts.allocator), bank (parts.bank), random (parts.random), drawbars (settings.drawbars),
          mathMode (parts.mathMode), rate (parts.sampleRate), rateF (static_cast<float> (rate)),
          chorusDepth (settings.chorus), modWheel (settings.modWheel),
          attackStep (stepOr (settings.attackStep, parts.settingsStepsApply, 1.0f / (rateF * 0.005f))),
          releaseStep (stepOr (settings.releaseStep, parts.settingsStepsApply, 1.0f / (rateF * 0.025f))),
          percussionLength (static_cast<float> (rate * OrganVoice::percussionSeconds)),
          clickLength (static_cast<float> (rate * OrganVoice::clickSeconds)),
          chorusOn (chorusDepth > 0.01f), modWheelOn (modWheel > 0.05f), modRate (Model::modulationRate (modWheel)),
          clockStep (OrganVoice::chorusVibratoRate / rateF),
          wheelOverClock (static_cast<double> (modRate) / OrganVoice::chorusVibratoRate),
          rotating (Model::carriesPartials && mathMode == MathMode::fast)
    {
        Model::addOscillators (layout, drawbars);
        layout.findScaledIncrements();
    }

    void render (std::span<float> out) noexcept
    {
        for (auto& sample : out)
            sample = nextSample();

        keepPhases();
    }

private:
    static constexpr int numVoices = VoiceAllocator::numVoices;
    static constexpr int maxLanes = ChurchRotationBank::maxLanes;
    static constexpr float clickFrequency = 3000.0f; // Hz
    using Doubles = hn::ScalableTag<double>;

    // A step from the settings, unless it is not finite and positive or the
    // rate it was derived from was unusable; then `derived`.
    static float stepOr (float step, bool stepsApply, float derived) noexcept
    {
        return stepsApply && step > 0.0f && std::isfinite (step) ? step : derived;
    }

    // The sounding voices of one sample, in voice order, and their modulation.
    struct Modulation
    {
        int sounding[numVoices];
        int count = 0;
        alignas (64) float clock[numVoices];      // each voice's modulation clock, cycles of 7 Hz
        alignas (64) float clockWrap[numVoices];  // what its wraps took off the mod-wheel modulation, cycles
        alignas (64) float chorusSine[numVoices]; // sin (2 pi clock), -1 to 1; only with the chorus on
        alignas (64) float modSine[numVoices];    // the mod-wheel modulation's sine, -1 to 1; only with the wheel on
    };

    float nextSample() noexcept
    {
        Modulation m;
        advanceEnvelopesAndClocks (m);
        if (m.count != n || ! std::equal (m.sounding, m.sounding + m.count, held))
            follow (m.sounding, m.count);

        if (m.count == 0)
            return 0.0f;

        modulationSines (m);
        alignas (64) float hz[numVoices];           // note frequency, Hz
        alignas (64) double increment[maxLanes];    // cycles per sample
        incrementsOf (m, hz, increment);

        // The church organ's sines and cosines move on with the phases.
        const int numPhases = n * layout.count;
        alignas (64) float sine[3 * maxLanes];
        const int stride = rotating ? bank.lanes() : numPhases; // between the blocks of sine[]
        if (rotating)
            bank.advance (Doubles(), phase, increment, numPhases, sine);
        else
            advancePhases (phase, increment, numPhases);

        const VoiceSample v { .phase = phase,
                              .n = n,
                              .sine = sine,
                              .stride = stride,
                              .partialsCarried = rotating,
                              .modSine = m.modSine,
                              .modWheelOn = modWheelOn,
                              .modWheel = modWheel,
                              .layout = &layout,
                              .drawbars = &drawbars,
                              .random = &random,
                              .mathMode = mathMode };
        alignas (64) float shaped[numVoices]; // each voice's sample before envelope and velocity
        Model::shape (v, shaped);
        return finishVoices (shaped, hz);
    }

    // Envelopes and modulation clocks, voice by voice; the voices that sound
    // this sample.
    void advanceEnvelopesAndClocks (Modulation& m) noexcept
    {
        auto& voices = allocator.voices();
        for (int i = 0; i < numVoices; ++i)
        {
            auto& voice = voices[(size_t) i];
            if (! voice.active)
                continue;

            // Linear 5 ms attack, linear 25 ms release from full level.
            if (voice.released)
            {
                voice.level -= releaseStep;

                if (voice.level <= 0.0f)
                {
                    voice.active = false;
                    continue;
                }
            }
            else
            {
                voice.level = std::min (voice.level + attackStep, 1.0f);
            }

            // The clock runs only with the chorus on; with it off, the mod-wheel
            // vibrato and tremolo hold the value the clock stopped at.
            if (chorusOn)
                voice.advanceVibrato (clockStep);

            m.clock[m.count] = voice.vibratoTime;
            if (modWheelOn)
                m.clockWrap[m.count] = voice.wrappedModulationCycles (wheelOverClock);
            m.sounding[m.count++] = i;
        }
    }

    // The sounding voices changed: the phases go back to the voices they
    // belong to, and the new ones are taken up.
    void follow (const int* sounding, int count) noexcept
    {
        keepPhases();
        n = count;
        std::copy (sounding, sounding + n, held);
        const auto& voices = allocator.voices();
        for (int o = 0; o < layout.count; ++o)
            for (int s = 0; s < n; ++s)
                phase[o * n + s] = voices[(size_t) held[s]].phase[layout.slot[o]];
        if (rotating)
            bank.take (Doubles(), phase, held, n, layout, allocator, rate);
    }

    void keepPhases() noexcept
    {
        auto& voices = allocator.voices();
        for (int o = 0; o < layout.count; ++o)
            for (int s = 0; s < n; ++s)
                voices[(size_t) held[s]].phase[layout.slot[o]] = phase[o * n + s];
        if (rotating)
            bank.keep (phase, held, n, layout);
    }

    // The modulation sines, only those in use.
    void modulationSines (Modulation& m) const noexcept
    {
        alignas (64) float argument[numVoices]; // radians
        if (chorusOn)
        {
            for (int s = 0; s < m.count; ++s)
                argument[s] = m.clock[s] * twoPiFloat;
            sinekernel::sinesOfFloats (argument, m.chorusSine, m.count, mathMode);
        }
        if (modWheelOn)
        {
            for (int s = 0; s < m.count; ++s)
                argument[s] = (modRate * m.clock[s] / 7.0f + m.clockWrap[s]) * twoPiFloat;
            sinekernel::sinesOfFloats (argument, m.modSine, m.count, mathMode);
        }
    }

    // Each voice's pitch factor (near 1) and note frequency, and every
    // oscillator's phase increment.
    void incrementsOf (const Modulation& m, float* hz, double* increment) const noexcept
    {
        alignas (64) float pitch[numVoices];
        for (int s = 0; s < n; ++s)
        {
            float v = chorusOn ? m.chorusSine[s] * chorusDepth * 0.004f + 1.0f : 1.0f;

            if constexpr (Model::wheelBendsPitch)
                if (modWheelOn)
                    v *= m.modSine[s] * modWheel * Model::wheelPitchDepth + 1.0f;

            pitch[s] = v;
            hz[s] = allocator.noteHz (held[s]);
        }

        for (int o = 0; o < layout.count; ++o)
        {
            double* const into = increment + o * n;
            if (layout.scaledFrom[o] >= 0)
            {
                const double* const from = increment + layout.scaledFrom[o] * n;
                for (int s = 0; s < n; ++s)
                    into[s] = layout.scale[o] * from[s];
            }
            else
            {
                for (int s = 0; s < n; ++s)
                {
                    const float stepHz = hz[s] * layout.multiple[o] * pitch[s];
                    into[s] = static_cast<double> (stepHz) / rate;
                }
            }
        }
    }

    // Oscillator phases (cycles) a sample on, many at a time. A single wrap
    // keeps the phase in 0 to 1 for any frequency up to the sample rate; the
    // second one catches the top notes' high partials at low rates, which
    // step more than a cycle.
    static HWY_INLINE void advancePhases (double* HWY_RESTRICT phases, const double* HWY_RESTRICT increments, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            // Written without branches (each wrap subtracts 0 where it does not
            // apply, which leaves the phase exactly as it is) so that it vectorises.
            double p = phases[i] + increments[i];
            p = p - static_cast<double> (p > 1.0);
            p = p - static_cast<double> (p > 1.0) * sinekernel::floorOf (p);
            phases[i] = p;
        }
    }

    // Percussion, release click, envelope and velocity, in voice order: the
    // sum of the sounding voices.
    float finishVoices (const float* shaped, const float* hz) noexcept
    {
        auto& voices = allocator.voices();
        float sum = 0.0f;

        for (int s = 0; s < n; ++s)
        {
            auto& voice = voices[(size_t) held[s]];
            float x = shaped[s];

            // Percussion: a sine at two or three times the note, 12 ms, from 0.25 down to 0.
            if (voice.percRemaining > 0 && voice.percFrequencyRatio > 0)
            {
                voice.percPhase += hz[s] * static_cast<float> (voice.percFrequencyRatio) / rateF;
                x += std::sin (voice.percPhase * twoPiFloat) * (static_cast<float> (voice.percRemaining) / percussionLength) * 0.25f;
                --voice.percRemaining;
            }

            // Release click: a 3 kHz sine, 4 ms, from 0.08 down to 0.
            if (voice.clickRemaining > 0)
            {
                voice.clickPhase += clickFrequency / rateF;
                x += std::sin (voice.clickPhase * twoPiFloat) * (static_cast<float> (voice.clickRemaining) / clickLength) * 0.08f;
                --voice.clickRemaining;
            }

            sum += x * voice.level * voice.velocity;
        }

        return sum;
    }

    VoiceAllocator& allocator;
    ChurchRotationBank& bank;
    RandomSource& random;
    const DrawbarLevels& drawbars; // 0 to 1 each
    const MathMode mathMode;
    const double rate;             // Hz
    const float rateF;             // Hz
    const float chorusDepth;       // 0 to 1
    const float modWheel;          // 0 to 1
    const float attackStep;        // envelope rise per sample, linear gain
    const float releaseStep;       // envelope fall per sample, linear gain
    const float percussionLength;  // samples
    const float clickLength;       // samples
    const bool chorusOn;
    const bool modWheelOn;
    const float modRate;           // mod-wheel modulation, Hz at a clock of 7 Hz
    const float clockStep;         // modulation clock, cycles per sample
    const double wheelOverClock;   // mod-wheel modulation's rate over the clock's
    const bool rotating;           // the church partials carried by ChurchRotationBank
    OscillatorLayout layout;

    alignas (64) double phase[maxLanes]; // cycles
    int held[numVoices];                 // the sounding voices the lanes hold, in voice order
    int n = 0;                           // how many
};
} // namespace HWY_NAMESPACE
} // namespace voicepool
HWY_AFTER_NAMESPACE();

#endif
