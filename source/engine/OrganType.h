#pragma once

// The four organs, in the order of the organType parameter's choices: the
// tone-wheel organ and the three organs of the voice pool.
enum class OrganType
{
    b3,      // "B3"
    farfisa, // "FARFISA"
    vox,     // "VOX"
    church   // "CHURCH"
};
