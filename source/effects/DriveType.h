#pragma once

// The drive stage's saturation characters, in the order of the driveType
// parameter's choices. A value outside them (from a cast of a stored number)
// applies the pre-gain alone.
enum class DriveType
{
    tube,  // "TUBE"
    fuzz,  // "FUZZ"
    crunch // "CRUNCH"
};
