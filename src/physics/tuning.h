// Tuning values shared by more than one of the ride's source files (internal to
// physics). Values used by one file are named at the top of that file.
#pragma once

// Below this frame or wheel speed (ft/s) the bike counts as nearly stopped: the lean
// indicator starts, the stopping assists brake and the dab assist may realign.
constexpr double kAssistSlowSpeed = 5;
// Above this speed (ft/s) the assists treat the bike as riding: the lean indicator is
// fully on and the dab assist acts only on a hard lean.
constexpr double kAssistFastSpeed = 15;

// Every steering torque (balance controller and arcade air steering) is the sum of its
// terms times this.
constexpr double kSteerTorqueGain = 1.5;
// Torque per radian of steering angle that centres the bars while the front wheel is
// off the ground.
constexpr double kBarCentring = 50;

// A new bike's rider body carries this share of the rider's mass; the rest rides on the
// frame (the setup's rider mass distribution changes it).
constexpr double kCreationRiderMassShare = 1.0 / 3;

// A bike whose `active` is at or below this is parked: no contacts, no physics step.
constexpr double kActiveMin = 0.25;
