/*
 * Hands each lane's sine and cosine back to its voice's phase slot, tagged with the phase they
 * belong to.
 */
#include "ChurchRotationBank.h"

void ChurchRotationBank::keep (const double* phase, const int* held, int n, const OscillatorLayout& layout) noexcept
{
    for (int o = 0; o < layout.count; ++o)
    {
        for (int s = 0; s < n; ++s)
        {
            const int k = o * n + s;
            kept[(size_t) held[s]][(size_t) layout.slot[o]] = { sineOf[k], cosineOf[k], phase[k] };
        }
    }
}
