/*
 * Mirrors the shared PlatformEnvironment's location services for the kernel. The first query or
 * switch probes the environment once and caches whether location and heading exist. The Enable
 * calls set the environment's running flags. Update, called each frame, copies the latest fix and
 * heading into floats. The destructor clears the running flags and the manager.
 */
#include "ClientCore/Engine/LocationState.h"

#include "ClientCore/Engine/PlatformEnvironment.h"

namespace Mirovia {
namespace ClientCore {

LocationState::~LocationState() {
  // Only a state that had updates on releases the manager; otherwise the manager stays for the
  // next state.
  if (locationUpdatesOn_ || headingUpdatesOn_) {
    PlatformEnvironment& environment = PlatformEnvironment::Get();
    environment.locationUpdatesRunning = false;
    environment.headingUpdatesRunning = false;
    environment.locationManagerExists = false;
  }
}

void LocationState::ProbeOnce() {
  if (probed_) return;
  PlatformEnvironment& environment = PlatformEnvironment::Get();
  // The manager appears only while services are enabled, and once made it outlives later changes
  // to that flag.
  if (!environment.locationManagerExists && environment.locationServicesEnabled) {
    environment.locationManagerExists = true;
  }
  // Taken from the manager also when an earlier state made it, so a restarted
  // kernel still sees the compass.
  if (environment.locationManagerExists) headingAvailable_ = environment.headingSupported;
  locationAvailable_ = environment.locationManagerExists;
  probed_ = true;
}

bool LocationState::IsLocationAvailable() {
  ProbeOnce();
  return locationAvailable_;
}

bool LocationState::IsHeadingAvailable() {
  ProbeOnce();
  return headingAvailable_;
}

bool LocationState::EnableLocation(bool enable) {
  ProbeOnce();
  // For example, without a service and with updates off this returns false.
  if (!locationAvailable_) return locationUpdatesOn_;
  PlatformEnvironment::Get().locationUpdatesRunning = enable;
  locationUpdatesOn_ = enable;
  return true;
}

bool LocationState::EnableHeading(bool enable) {
  ProbeOnce();
  if (!headingAvailable_) return headingUpdatesOn_;
  PlatformEnvironment::Get().headingUpdatesRunning = enable;
  headingUpdatesOn_ = enable;
  return true;
}

void LocationState::Update() {
  // Before any probe the values stay at their defaults of 0 and -1.
  if (!probed_) return;
  // With both switches off, values go back to 0 and -1 on every frame.
  if (!locationUpdatesOn_ && !headingUpdatesOn_) {
    ResetValues();
    return;
  }
  const PlatformEnvironment& environment = PlatformEnvironment::Get();
  // Without a known fix the previous coordinates are kept.
  if (environment.locationManagerExists && environment.locationKnown) {
    latitude_ = static_cast<float>(environment.latitude);
    longitude_ = static_cast<float>(environment.longitude);
    altitude_ = static_cast<float>(environment.altitude);
  }
  // Headings are copied when heading is available and either switch is on.
  if (environment.locationManagerExists && headingAvailable_) {
    magneticHeading_ = environment.lastMagneticHeading;
    trueHeading_ = environment.lastTrueHeading;
  }
}

void LocationState::ResetValues() {
  latitude_ = 0.0f;
  longitude_ = 0.0f;
  altitude_ = 0.0f;
  magneticHeading_ = -1.0f;
  trueHeading_ = -1.0f;
}

}  // namespace ClientCore
}  // namespace Mirovia
