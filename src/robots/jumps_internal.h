// What the driver and the put-back spots both reckon of a jump on a path or a course.
#pragma once

constexpr double kTableDrop = 1.5;     // feet: under a tabletop's air the ground is no lower than this below its lip
constexpr double kLandingRunOut = 30;  // feet past a jump's air where jumpers come down
