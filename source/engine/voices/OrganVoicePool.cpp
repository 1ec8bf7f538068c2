// The voice organs. A block (VoiceBlock) is compiled once per instruction
// set, with each organ model; the SIMD library picks the widest this
// processor runs.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "OrganVoicePool.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "ChurchModel-inl.h"
#include "FarfisaModel-inl.h"
#include "OrganVoicePool.h"
#include "VoiceBlock-inl.h"
#include "VoxModel-inl.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();

template <>
void OrganVoicePool::renderWith (hwy::HWY_NAMESPACE::ScalableTag<double>, std::span<float> out, const Settings& settings) noexcept
{
    namespace here = voicepool::HWY_NAMESPACE;
    // Builds the block's Parts for whichever model it is handed. The model argument only picks the
    // template, so every model shares the pool's allocator, rotation bank, random source, rate and
    // math mode.
    const auto parts = [this]<class Model> (Model) {
        return typename here::VoiceBlock<Model>::Parts { .allocator = allocator,
                                                         .bank = rotationBank,
                                                         .random = *random,
                                                         .sampleRate = sampleRate,
                                                         .settingsStepsApply = settingsStepsApply,
                                                         .mathMode = mathMode };
    };

    // Each case builds a VoiceBlock that lays out the model's oscillators from the drawbars,
    // renders the whole block and writes the phases back to the voices. The default clears the
    // output, though process already returns earlier for any other type.
    switch (settings.organType)
    {
        case OrganType::farfisa:
            here::VoiceBlock<here::FarfisaModel> (parts (here::FarfisaModel()), settings).render (out);
            break;
        case OrganType::vox:
            here::VoiceBlock<here::VoxModel> (parts (here::VoxModel()), settings).render (out);
            break;
        case OrganType::church:
            here::VoiceBlock<here::ChurchModel> (parts (here::ChurchModel()), settings).render (out);
            break;
        default:
            std::fill (out.begin(), out.end(), 0.0f);
            break;
    }
}

namespace voicepool
{
namespace HWY_NAMESPACE
{
void render (OrganVoicePool& pool, std::span<float> out, const OrganVoicePool::Settings& settings)
{
    // The tag only selects the renderWith specialisation compiled for this target.
    pool.renderWith (hn::ScalableTag<double>(), out, settings);
}
} // namespace HWY_NAMESPACE
} // namespace voicepool
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace voicepool
{
// Compiled once, under HWY_ONCE. It builds the table of per-target render functions that
// HWY_DYNAMIC_DISPATCH chooses from.
HWY_EXPORT (render);
} // namespace voicepool

void OrganVoicePool::prepare (double newSampleRate) noexcept
{
    sampleRate = usableSampleRate (newSampleRate);
    // The envelope steps in Settings are used only when they came from the rate the pool actually
    // plays at. When the rate was replaced, the block derives its steps from the usable rate.
    settingsStepsApply = sampleRate == newSampleRate;
    // Deactivates every voice, so no note started at the old rate keeps sounding.
    reset();
}

void OrganVoicePool::startVoice (int note, float velocity, bool percussionOn)
{
    // The percussion length in samples, truncated toward zero from the usable rate.
    allocator.start (note, velocity, percussionOn, static_cast<int> (sampleRate * OrganVoice::percussionSeconds), *random);
}

void OrganVoicePool::releaseVoices (int note) noexcept
{
    allocator.release (note, static_cast<int> (sampleRate * OrganVoice::clickSeconds));
}

void OrganVoicePool::process (std::span<float> out, const Settings& settings) noexcept
{
    // Other types leave the voices untouched, on every instruction set alike.
    if (settings.organType != OrganType::farfisa && settings.organType != OrganType::vox && settings.organType != OrganType::church)
    {
        std::fill (out.begin(), out.end(), 0.0f);
        return;
    }

    // Calls the render compiled for the widest instruction set this processor supports.
    HWY_DYNAMIC_DISPATCH (voicepool::render) (*this, out, settings);
}
#endif
