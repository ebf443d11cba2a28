#pragma once

#include <cstdint>

namespace Mirovia {
namespace ClientCore {

// The device's location and compass heading, owned by the kernel and
// updated once per kernel frame. The platform's location services are asked
// on first use (the probe); values are 0 and headings -1 until known.
class LocationState {
 public:
  LocationState() = default;
  // Stops running updates and forgets the platform manager.
  ~LocationState();
  LocationState(const LocationState&) = delete;
  LocationState& operator=(const LocationState&) = delete;

  bool IsLocationAvailable();
  bool IsHeadingAvailable();
  // Starts or stops the updates. Without the service nothing changes and the
  // current switch is returned; otherwise true (the switch was applied).
  bool EnableLocation(bool enable);
  bool EnableHeading(bool enable);
  // Reads the latest values while updates run, otherwise resets them.
  void Update();

  float GetLatitude() const { return latitude_; }
  float GetLongitude() const { return longitude_; }
  float GetAltitude() const { return altitude_; }
  float GetMagneticHeading() const { return magneticHeading_; }
  float GetTrueHeading() const { return trueHeading_; }
  bool IsProbed() const { return probed_; }
  bool IsLocationUpdatesOn() const { return locationUpdatesOn_; }
  bool IsHeadingUpdatesOn() const { return headingUpdatesOn_; }

 private:
  void ProbeOnce();
  void ResetValues();

  float latitude_ = 0.0f;
  float longitude_ = 0.0f;
  float altitude_ = 0.0f;
  float magneticHeading_ = -1.0f;
  float trueHeading_ = -1.0f;
  bool probed_ = false;
  bool locationAvailable_ = false;
  bool headingAvailable_ = false;
  bool locationUpdatesOn_ = false;
  bool headingUpdatesOn_ = false;
};

}  // namespace ClientCore
}  // namespace Mirovia
