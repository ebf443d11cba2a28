/*
 * Checks how LocationState probes the platform for location and compass services, starts and stops
 * updates, and copies the fix and heading into its getters on Update. Each test saves the shared
 * PlatformEnvironment singleton in SetUp, clears the manager and running flags, and puts the saved
 * copy back in TearDown, so one test's edits never reach the next. Probing happens on the first
 * availability query, not on construction or Update. Until a fix arrives, and again once updates
 * are switched off, the getters report zero coordinates and -1 headings.
 */
#include "ClientCore/Engine/LocationState.h"

#include <gtest/gtest.h>

#include <memory>

#include "ClientCore/Engine/PlatformEnvironment.h"

namespace {

using Mirovia::ClientCore::LocationState;
using Mirovia::ClientCore::PlatformEnvironment;

// The location provider of these tests is the platform environment: it says
// whether the services exist and holds the fix and heading they report.
class LocationStateTest : public testing::Test {
 protected:
  // The whole singleton is copied before anything changes. The three flags are cleared because
  // LocationState itself writes them, and an earlier test or state could have left them set.
  void SetUp() override {
    saved_ = std::make_unique<PlatformEnvironment>(PlatformEnvironment::Get());
    Environment().locationManagerExists = false;
    Environment().locationUpdatesRunning = false;
    Environment().headingUpdatesRunning = false;
  }
  // Assigning the saved copy back undoes every field changed during the test, including the ones
  // LocationState set.
  void TearDown() override { PlatformEnvironment::Get() = *saved_; }

  static PlatformEnvironment& Environment() { return PlatformEnvironment::Get(); }

  // Turns location services on, and reports a compass only when heading is true.
  static void EnableServices(bool heading) {
    Environment().locationServicesEnabled = true;
    Environment().headingSupported = heading;
  }
  // Stores a fix the way the provider would report it. The fix reaches a state only on a later
  // Update while its updates run.
  static void Feed(double latitude, double longitude, double altitude, float magnetic, float trueHeading) {
    Environment().locationKnown = true;
    Environment().latitude = latitude;
    Environment().longitude = longitude;
    Environment().altitude = altitude;
    Environment().lastMagneticHeading = magnetic;
    Environment().lastTrueHeading = trueHeading;
  }
  // Zero coordinates and -1 for both headings are how a state reads when it holds no values.
  static void ExpectUnknown(const LocationState& state) {
    EXPECT_EQ(state.GetLatitude(), 0.0f);
    EXPECT_EQ(state.GetLongitude(), 0.0f);
    EXPECT_EQ(state.GetAltitude(), 0.0f);
    EXPECT_EQ(state.GetMagneticHeading(), -1.0f);
    EXPECT_EQ(state.GetTrueHeading(), -1.0f);
  }

  std::unique_ptr<PlatformEnvironment> saved_;
};

TEST_F(LocationStateTest, DisabledByDefault) {
  // A freshly defaulted environment, separate from the singleton the test edits, shows that
  // services start disabled.
  PlatformEnvironment defaults;
  defaults.SetDefaults();
  EXPECT_FALSE(defaults.locationServicesEnabled);

  Environment().locationServicesEnabled = false;
  Feed(48.85, 2.35, 35.0, 10.0f, 12.0f);
  LocationState state;
  state.Update();  // not probed yet: nothing happens
  // Update does not probe, so the fix fed above is not taken either.
  EXPECT_FALSE(state.IsProbed());
  ExpectUnknown(state);

  // The first availability query performs the probe, which is why IsProbed turns true only after
  // it.
  EXPECT_FALSE(state.IsLocationAvailable());
  EXPECT_TRUE(state.IsProbed());
  EXPECT_FALSE(state.IsHeadingAvailable());
  // With services disabled both enables refuse, and the platform's updates stay stopped.
  EXPECT_FALSE(state.EnableLocation(true));
  EXPECT_FALSE(state.EnableHeading(true));
  EXPECT_FALSE(state.IsLocationUpdatesOn());
  EXPECT_FALSE(Environment().locationUpdatesRunning);
  state.Update();
  ExpectUnknown(state);
}

TEST_F(LocationStateTest, ProviderValuesArriveWhileUpdatesRun) {
  EnableServices(true);
  LocationState state;
  ASSERT_TRUE(state.IsLocationAvailable());
  ASSERT_TRUE(state.IsHeadingAvailable());

  EXPECT_TRUE(state.EnableLocation(true));
  EXPECT_TRUE(state.IsLocationUpdatesOn());
  EXPECT_TRUE(Environment().locationUpdatesRunning);
  state.Update();
  // No fix yet: still zero; the heading is the platform's last one (none: 0).
  EXPECT_EQ(state.GetLatitude(), 0.0f);

  // The next Update copies the fed fix. The doubles are checked with FLOAT_EQ against float
  // values.
  Feed(48.8566, 2.3522, 35.5, 271.5f, 270.25f);
  state.Update();
  EXPECT_FLOAT_EQ(state.GetLatitude(), 48.8566f);
  EXPECT_FLOAT_EQ(state.GetLongitude(), 2.3522f);
  EXPECT_FLOAT_EQ(state.GetAltitude(), 35.5f);
  // Headings are floats end to end, so exact equality holds.
  EXPECT_EQ(state.GetMagneticHeading(), 271.5f);
  EXPECT_EQ(state.GetTrueHeading(), 270.25f);

  EXPECT_TRUE(state.EnableHeading(true));
  EXPECT_TRUE(Environment().headingUpdatesRunning);

  // Switched off, the state says so and forgets the values.
  EXPECT_TRUE(state.EnableLocation(false));
  EXPECT_TRUE(state.EnableHeading(false));
  EXPECT_FALSE(state.IsLocationUpdatesOn());
  EXPECT_FALSE(state.IsHeadingUpdatesOn());
  EXPECT_FALSE(Environment().locationUpdatesRunning);
  EXPECT_FALSE(Environment().headingUpdatesRunning);
  state.Update();
  ExpectUnknown(state);
}

TEST_F(LocationStateTest, HeadingNeedsACompass) {
  // Location services are on but no compass is reported.
  EnableServices(false);
  Feed(1.0, 2.0, 3.0, 90.0f, 91.0f);
  LocationState state;
  EXPECT_TRUE(state.IsLocationAvailable());
  EXPECT_FALSE(state.IsHeadingAvailable());
  EXPECT_FALSE(state.EnableHeading(true));
  EXPECT_FALSE(Environment().headingUpdatesRunning);
  EXPECT_TRUE(state.EnableLocation(true));
  state.Update();
  EXPECT_EQ(state.GetLatitude(), 1.0f);
  // Without a compass both headings stay -1, even though the environment holds 90 and 91.
  EXPECT_EQ(state.GetMagneticHeading(), -1.0f);
  EXPECT_EQ(state.GetTrueHeading(), -1.0f);
}

TEST_F(LocationStateTest, DestructionStopsRunningUpdates) {
  EnableServices(true);
  {
    LocationState state;
    EXPECT_TRUE(state.EnableLocation(true));
    EXPECT_TRUE(state.EnableHeading(true));
  }
  // Leaving the scope destroys the state, which stops both running updates and releases the
  // platform manager.
  EXPECT_FALSE(Environment().locationUpdatesRunning);
  EXPECT_FALSE(Environment().headingUpdatesRunning);
  EXPECT_FALSE(Environment().locationManagerExists);
}

TEST_F(LocationStateTest, ALaterStateStillSeesTheCompass) {
  EnableServices(true);
  {
    LocationState first;
    EXPECT_TRUE(first.IsHeadingAvailable());
  }
  // The platform manager outlived the first state (no updates ran).
  EXPECT_TRUE(Environment().locationManagerExists);
  // A new state probes again and finds the compass through the manager the first one left behind.
  LocationState second;
  EXPECT_TRUE(second.IsLocationAvailable());
  EXPECT_TRUE(second.IsHeadingAvailable());
}

}  // namespace
